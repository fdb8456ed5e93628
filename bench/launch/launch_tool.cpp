// The launch benchmark through the real launcher: `launch_start` of a warm instance to the game's
// JVM process, measured from outside, with the launcher's own per-step times beside it. The game
// is the tests' stand-in (a real JVM program) as a version shaped like a real one (57 libraries,
// about 4,000 asset objects), served with the sign-in chain by the loopback fakes. The first
// launch installs the files and is not counted. Then each round signs in and launches at once
// (the sign-in's session, no online check), and a second series launches without a sign-in (each
// launch verifies the account online once: network time, shown on its own line).
//
//   orvi-launch-bench [--runs N] [--libraries N] [--assets N] [--asset-kib N] [--keep-log FILE]
//
// The JVM process counts as started when a child of the launcher runs a program named "java".
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fakes/http_server.h"
#include "fakes/signin_services.h"
#include "support/fake_game_version.h"
#include "support/play_env.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"
#include "support/version_fixtures.h"
#include "support/zip_files.h"

namespace stdfs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

struct Options {
  int runs = 10;
  int libraries = 57;
  int assets = 3995;
  int asset_kib = 48;  // object sizes spread over 1 KiB .. this
  std::string keep_log;  // where the launcher's log is copied at the end (none: not kept)
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--keep-log") {
      o.keep_log = argv[i + 1];
      continue;
    }
    const int value = std::atoi(argv[i + 1]);
    if (flag == "--runs") o.runs = value;
    else if (flag == "--libraries") o.libraries = value;
    else if (flag == "--assets") o.assets = value;
    else if (flag == "--asset-kib") o.asset_kib = std::max(1, value);
    else throw std::runtime_error("unknown flag " + flag);
  }
  return o;
}

// Deterministic bytes that do not compress (so hashing and copying cost what real files cost).
std::string noise(uint64_t seed, size_t n) {
  std::string out(n, '\0');
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    out[i] = static_cast<char>(x);
  }
  return out;
}

// The stand-in game's version with real-sized libraries and assets added, served by `server`
// under the stand-in's id (its document and catalogue entry replaced). The bytes served.
uint64_t serve_big_version(orvi_test::FakeHttpServer& server, const Options& o) {
  const auto& game = orvi_test::fake_game_version();
  json v = json::parse(game->document);
  uint64_t bytes = 0;
  for (int i = 0; i < o.libraries; ++i) {
    const std::string name = "lib" + std::to_string(i);
    const std::string rel = "org/orvi/bench/" + name + "/1.0/" + name + "-1.0.jar";
    const std::string body = orvi_test::zip_bytes({{"org/orvi/bench/" + name + "/A.class", noise(i, 16 * 1024 + (i * 37 % 64) * 16 * 1024)}});
    server.route("libraries.minecraft.net", "/" + rel, orvi_test::FakeResponse::text(body));
    v["libraries"].push_back({{"name", "org.orvi.bench:" + name + ":1.0"},
                              {"downloads", {{"artifact", {{"path", rel}, {"url", "https://libraries.minecraft.net/" + rel},
                                                           {"sha1", orvi_test::sha1_hex(body)}, {"size", body.size()}}}}}});
    bytes += body.size();
  }
  json index = {{"objects", json::object()}};
  for (int i = 0; i < o.assets; ++i) {
    const std::string body = noise(100000 + i, 1024 + (static_cast<size_t>(i) * 7919 % static_cast<size_t>(o.asset_kib)) * 1024);
    const std::string hash = orvi_test::sha1_hex(body);
    index["objects"]["minecraft/bench/" + std::to_string(i) + ".ogg"] = {{"hash", hash}, {"size", body.size()}};
    server.route("resources.download.minecraft.net", "/" + hash.substr(0, 2) + "/" + hash, orvi_test::FakeResponse::text(body));
    bytes += body.size();
  }
  const std::string index_text = index.dump();
  const std::string index_path = "/v1/packages/" + orvi_test::sha1_hex(index_text) + "/bench.json";
  server.route("piston-meta.mojang.com", index_path, orvi_test::FakeResponse::text(index_text));
  v["assets"] = "bench";
  v["assetIndex"] = {{"id", "bench"}, {"url", "https://piston-meta.mojang.com" + index_path},
                     {"sha1", orvi_test::sha1_hex(index_text)}, {"size", index_text.size()}, {"totalSize", bytes}};
  const std::string doc = v.dump(2);
  const std::string doc_path = "/v1/packages/" + orvi_test::sha1_hex(doc) + "/" + orvi_test::kFakeGameId + ".json";
  server.route("piston-meta.mojang.com", doc_path, orvi_test::FakeResponse::text(doc));
  for (const auto& f : game->files) {
    if (f.path != "/mc/game/version_manifest_v2.json") continue;
    json manifest = json::parse(f.body);
    for (auto& entry : manifest["versions"]) {
      if (entry["id"] != orvi_test::kFakeGameId) continue;
      entry["url"] = "https://piston-meta.mojang.com" + doc_path;
      entry["sha1"] = orvi_test::sha1_hex(doc);
    }
    server.route(f.host, f.path, orvi_test::FakeResponse::text(manifest.dump()));
  }
  return bytes;
}

std::string read_text(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The pid of the launcher copied into `root`.
int launcher_pid(const stdfs::path& root) {
  const stdfs::path exe = root / "app" / "orvi-launcher";
  for (const auto& e : stdfs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    std::error_code ec;
    if (stdfs::read_symlink(e.path() / "exe", ec) == exe) return std::stoi(name);
  }
  throw std::runtime_error("the launcher's process was not found");
}

// True when a child of `pid` runs a program named "java".
bool has_java_child(int pid) {
  DIR* tasks = ::opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
  if (!tasks) return false;
  bool found = false;
  while (dirent* t = ::readdir(tasks)) {
    if (t->d_name[0] == '.') continue;
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + t->d_name + "/children");
    for (int child; !found && (children >> child);) {
      std::ifstream cmd("/proc/" + std::to_string(child) + "/cmdline");
      std::string argv0;
      std::getline(cmd, argv0, '\0');
      found = argv0.size() >= 4 && argv0.compare(argv0.size() - 4, 4, "java") == 0;
    }
    if (found) break;
  }
  ::closedir(tasks);
  return found;
}

// The step times of the launcher's latest launch, from its log ("启动步骤用时" and, at debug,
// "启动准备用时"): "name=ms;..." into name -> ms, prepare's parts prefixed "prepare/".
std::vector<std::pair<std::string, double>> last_step_times(const stdfs::path& root) {
  std::string steps, prepare, total;
  for (const auto& e : stdfs::recursive_directory_iterator(root)) {
    const std::string name = e.path().filename().string();
    if (!name.starts_with("launcher.") || e.path().extension() != ".log") continue;
    std::ifstream in(e.path());
    for (std::string line; std::getline(in, line);) {
      auto field = [&](const std::string& key, bool quoted) {
        const size_t at = line.find(" " + key + "=");
        if (at == std::string::npos) return std::string();
        size_t from = at + key.size() + 2 + (quoted ? 1 : 0);
        const size_t to = line.find(quoted ? '"' : ' ', from);
        return line.substr(from, to == std::string::npos ? std::string::npos : to - from);
      };
      if (line.find("启动步骤用时") != std::string::npos) {
        steps = field("steps", true);
        total = field("total_ms", false);
      } else if (line.find("启动准备用时") != std::string::npos) {
        // The last field, unquoted: the rest of the line.
        const size_t at = line.find(" steps=");
        if (at != std::string::npos) prepare = line.substr(at + 7);
      }
    }
  }
  std::vector<std::pair<std::string, double>> out;
  auto split = [&](const std::string& text, const std::string& prefix) {
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find(';', pos);
      if (end == std::string::npos) end = text.size();
      const std::string part = text.substr(pos, end - pos);
      const size_t eq = part.rfind('=');
      if (eq != std::string::npos) out.emplace_back(prefix + part.substr(0, eq), std::atof(part.c_str() + eq + 1));
      pos = end + 1;
    }
  };
  split(steps, "");
  split(prepare, "prepare/");
  if (!total.empty()) out.emplace_back("(launch_start to spawn, inside)", std::atof(total.c_str()));
  return out;
}

bool session_ended(const std::vector<orvi_test::EventStream::Event>& events, size_t from) {
  bool record = false, ended = false;
  for (size_t i = from; i < events.size(); ++i) {
    if (events[i].name == "launch-record-saved") record = true;
    if (events[i].name != "session-updated") continue;
    const std::string kind = json::parse(events[i].data)["state"]["kind"];
    ended = kind == "exited" || kind == "crashed";
  }
  return record && ended;
}

struct Series {
  std::vector<double> outside;  // ms, launch_start sent to the JVM process seen
  std::vector<double> answer;   // ms, launch_start sent to its answer
  std::map<std::string, std::vector<double>> steps;
  std::vector<std::string> order;
};

// One launch: the clock from the command's sending until the JVM process shows, then the wait for
// the game's end and its record.
void launch_once(orvi_test::RunningLauncher& launcher, orvi_test::EventStream& stream, int pid, Series* into) {
  const size_t from = stream.events().size();
  std::atomic<bool> seen{false};
  Clock::time_point spawned{};
  std::thread watch([&] {
    const auto deadline = Clock::now() + 60s;
    while (Clock::now() < deadline) {
      if (has_java_child(pid)) {
        spawned = Clock::now();
        seen = true;
        return;
      }
      std::this_thread::sleep_for(200us);
    }
  });
  const auto t0 = Clock::now();
  auto [status, body] = launcher.invoke("launch_start", json{{"instanceId", "bench"}}.dump());
  const auto answered = Clock::now();
  watch.join();
  if (status != 200 || !seen) throw std::runtime_error("launch_start: " + std::to_string(status) + " " + body);
  if (!stream.wait_until([&](const auto& e) { return session_ended(e, from); }, 60s))
    throw std::runtime_error("the game did not end");
  if (!into) return;
  into->outside.push_back(std::chrono::duration<double, std::milli>(spawned - t0).count());
  into->answer.push_back(std::chrono::duration<double, std::milli>(answered - t0).count());
  for (const auto& [name, ms] : last_step_times(launcher.root())) {
    if (!into->steps.count(name)) into->order.push_back(name);
    into->steps[name].push_back(ms);
  }
}

void print_row(const std::string& name, std::vector<double> v) {
  if (v.empty()) return;
  std::sort(v.begin(), v.end());
  std::printf("  %-40s %9.2f  %9.2f  %9.2f  (n=%zu)\n", name.c_str(), v[v.size() / 2], v.front(), v.back(), v.size());
}

void print(const char* title, const Series& s) {
  std::printf("\n%s\n  %-40s %9s  %9s  %9s\n", title, "ms", "median", "min", "max");
  print_row("launch_start to the JVM process (outside)", s.outside);
  print_row("launch_start answered", s.answer);
  for (const auto& name : s.order) print_row(name, s.steps.at(name));
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  if (!orvi_test::fake_game_version()) {
    std::fprintf(stderr, "no JDK: the stand-in game cannot be built\n");
    return 1;
  }
  auto versions = orvi_test::version_fixtures().serve();
  orvi_test::serve_fake_game(*versions);
  const uint64_t bytes = serve_big_version(*versions, o);
  orvi_test::FakeSignInServices signin(ORVI_TEST_MSA_CLIENT_ID);
  orvi_test::TempDir bin;
  auto env = orvi_test::play_env(*versions, signin, bin.path());
  env.emplace_back("ORVI_LOG", "info,launcher_core::launch::prepare=debug");
  orvi_test::RunningLauncher launcher(env, [](const stdfs::path& data) {
    const stdfs::path dir = data / "minecraft/instances/bench";
    orvi_test::write_file(dir / "Orvi/instance.json",
                          json{{"format", 2}, {"name", "Bench"}, {"gameVersion", orvi_test::kFakeGameId}, {"createdAt", 1}}.dump());
    orvi_test::write_file(dir / "fake-game-mode.txt", "exit");
    orvi_test::write_file(data / "settings.json", "{}");
  });
  orvi_test::EventStream stream(launcher);
  const int pid = launcher_pid(launcher.root());
  auto sign_in = [&] {
    auto [status, body] = launcher.invoke("accounts_microsoft_login", "{}");
    if (status != 200) throw std::runtime_error("sign-in: " + body);
  };
  (void)launcher.invoke("accounts_finish_onboarding", "{}");

  std::printf("version: %d libraries, %d asset objects, %.1f MB; %d runs a series\n", o.libraries, o.assets,
              static_cast<double>(bytes) / 1e6, o.runs);
  const auto cold = Clock::now();
  sign_in();
  launch_once(launcher, stream, pid, nullptr);  // installs the files
  std::printf("first launch (install, not counted): %.2f s\n", std::chrono::duration<double>(Clock::now() - cold).count());
  launch_once(launcher, stream, pid, nullptr);  // warms the caches

  Series after_sign_in, later;
  for (int i = 0; i < o.runs; ++i) {
    sign_in();
    launch_once(launcher, stream, pid, &after_sign_in);
  }
  for (int i = 0; i < o.runs; ++i) launch_once(launcher, stream, pid, &later);
  print("warm launch right after a sign-in (no online check)", after_sign_in);
  print("warm launch without a sign-in (\"account check\" is the online check: network time)", later);
  if (!o.keep_log.empty()) {
    std::ofstream out(o.keep_log, std::ios::binary);
    for (const auto& e : stdfs::recursive_directory_iterator(launcher.root())) {
      const std::string name = e.path().filename().string();
      if (name.starts_with("launcher.") && e.path().extension() == ".log") out << read_text(e.path());
    }
  }
  return 0;
}
