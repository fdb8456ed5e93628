// A 50-item Modrinth install through the real launcher (`content_resolve`, then `content_install`:
// resolve, download, verify, commit) against a shell script doing `curl --parallel`, `sha1sum -c`
// and `mv` of the same files from the same loopback fake (bench/modrinth/curl_install.sh), in the
// same run.
//
//   orvi-install-plan-bench [--launcher PATH] [--items N] [--rounds R] [--kib K] [--dir D] [--keep]
//
// The fake (tests/fakes/modrinth_api) serves one requested mod with N-1 required dependencies
// (default 50 items) of 0.5 to 4 MiB (or K KiB each) of random bytes each under api.modrinth.com and
// cdn.modrinth.com over TLS. Each round starts the launcher (default build-bench/bin/orvi-launcher)
// in portable mode in a fresh folder, so nothing is reused from the round before, with its network
// test seams sending both host names to the fake; the launcher's time runs from the resolve to the
// job's end. Then the script fetches the plan's files into a staging folder with curl (as many in
// parallel as the launcher's default of files in flight), checks them with `sha1sum -c` and moves
// them into a mods folder. Every file of both is checked against its SHA-1 after its run.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/net/client_pool.h"
#include "core/net/http_client.h"
#include "fakes/modrinth_api.h"
#include "fakes/test_ca.h"
#include "platform/process.h"

namespace {

namespace stdfs = std::filesystem;
namespace proc = launcher_platform::process;
namespace net = launcher_core::net;
using nlohmann::json;
using namespace std::chrono_literals;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

void write_text(const stdfs::path& path, const std::string& text) {
  stdfs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string read_bytes(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct ServedFile {
  std::string url, sha1, name;
};

// The launcher in portable mode in `root`, with the fake's seams; its bridge answers commands.
class Launcher {
 public:
  Launcher(const stdfs::path& exe, const stdfs::path& root, const orvi_test::FakeModrinthApi& api) : root_(root) {
    const stdfs::path app = root / "app";
    stdfs::create_directories(app / "OrviData");
    stdfs::create_directories(root / "home/data");
    stdfs::create_directories(root / "run");
    ::chmod((root / "run").c_str(), 0700);
    stdfs::copy_file(exe, app / "orvi-launcher");
    write_text(app / "Orvi.portable", "");
    write_text(app / "OrviData/minecraft/instances/pack/Orvi/instance.json",
               json{{"format", 2}, {"name", "Pack"}, {"gameVersion", "1.20.1"},
                    {"loader", {{"kind", "fabric"}, {"version", "0.15.0"}}}, {"createdAt", 1}}
                   .dump());
    proc::Command c;
    c.program = (app / "orvi-launcher").string();
    c.env = {{"HOME", (root / "home").string()},
             {"XDG_RUNTIME_DIR", (root / "run").string()},
             {"XDG_DATA_HOME", (root / "home/data").string()},
             {"XDG_STATE_HOME", (root / "home/state").string()},
             {"ORVI_BRIDGE_OPEN", "0"},
             {"ORVI_TEST_CA_FILE", orvi_test::TestCa::shared().ca_file().string()},
             {"ORVI_TEST_CONNECT_TO", api.connect_to_env()}};
    c.cwd = app;
    c.stdin_mode = proc::Stdio::Null;
    c.stdout_mode = proc::Stdio::Pipe;
    c.stderr_mode = proc::Stdio::Null;
    auto child = proc::spawn(c);
    if (!child) fail("cannot start the launcher: " + child.error().to_string());
    child_.emplace(std::move(child).value());

    const std::regex address(R"((http://127\.\d{1,3}\.\d{1,3}\.\d{1,3}:\d+)/#token=([0-9A-Za-z_-]+))");
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    std::string out;
    std::smatch m;
    while (!std::regex_search(out, m, address) && std::chrono::steady_clock::now() < deadline) {
      pollfd p{child_->stdout_fd(), POLLIN, 0};
      if (::poll(&p, 1, 100) > 0) {
        char buf[1024];
        const ssize_t n = ::read(child_->stdout_fd(), buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
      }
    }
    if (m.empty()) fail("the launcher printed no address: " + out);
    base_ = m[1];
    token_ = m[2];
    net::ClientConfig config = net::base_client_builder();
    net::clear_proxies(config);
    client_ = net::HttpClient::build(config).value();
  }
  ~Launcher() {
    ::kill(child_->pid(), SIGTERM);
    auto ended = child_->wait_for(10s);
    if (!ended.ok() || !*ended) child_->kill();
  }

  json call(const std::string& command, const json& args) {
    net::HttpRequest req;
    req.method = "POST";
    req.url = base_ + "/invoke/" + command;
    req.headers = {{"X-Orvi-Token", token_}, {"Content-Type", "application/json"}};
    req.body = args.dump();
    req.total_timeout = 60s;
    auto resp = client_->send(req);
    if (!resp) fail(command + ": " + resp.error().display());
    if (resp->status != 200) fail(command + ": HTTP " + std::to_string(resp->status) + " " + resp->body);
    return json::parse(resp->body, nullptr, false);
  }

  // The job's row once it has left the running state (polled every 20 ms).
  json wait_for_job(const std::string& id) {
    const auto deadline = std::chrono::steady_clock::now() + 600s;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& job : call("jobs_history", json::object()))
        if (job.value("id", "") == id && job.value("state", "") != "running") return job;
      std::this_thread::sleep_for(20ms);
    }
    fail("the install job did not end within 600 s");
  }

  stdfs::path instance() const { return root_ / "app/OrviData/minecraft/instances/pack"; }
  stdfs::path data() const { return root_ / "app/OrviData"; }

 private:
  stdfs::path root_;
  std::optional<proc::Child> child_;
  std::string base_, token_;
  net::ClientHandle client_;
};

// Every served file is in `mods` with its SHA-1; the names of those that are not.
std::vector<std::string> missing_or_wrong(const stdfs::path& mods, const std::vector<ServedFile>& files) {
  std::vector<std::string> bad;
  for (const auto& f : files)
    if (orvi_test::sha1_hex_of(read_bytes(mods / f.name)) != f.sha1) bad.push_back(f.name);
  return bad;
}

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  stdfs::path launcher_exe = "build-bench/bin/orvi-launcher", dir;
  int items = 50, rounds = 3, kib = 0;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--launcher" && i + 1 < argc) launcher_exe = argv[++i];
    else if (a == "--items" && i + 1 < argc) items = std::max(1, std::atoi(argv[++i]));
    else if (a == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    else if (a == "--kib" && i + 1 < argc) kib = std::max(1, std::atoi(argv[++i]));
    else if (a == "--dir" && i + 1 < argc) dir = argv[++i];
    else if (a == "--keep") keep = true;
    else {
      std::fprintf(stderr, "usage: orvi-install-plan-bench [--launcher PATH] [--items N] [--rounds R] [--kib K] [--dir D] [--keep]\n");
      return 2;
    }
  }
  if (!stdfs::exists(launcher_exe)) fail("no launcher at " + launcher_exe.string() + " (use --launcher)");
  launcher_exe = stdfs::absolute(launcher_exe);
  if (dir.empty()) dir = stdfs::temp_directory_path() / ("orvi-install-plan-bench-" + std::to_string(::getpid()));
  stdfs::create_directories(dir);

  // One requested mod and its required dependencies, each with one file of random bytes.
  orvi_test::FakeModrinthApi api;
  std::vector<ServedFile> files;
  std::mt19937_64 rng(0x0c0ffee);
  uint64_t total = 0;
  auto project_id = [](int i) {
    char id[16];
    std::snprintf(id, sizeof id, "BNCH%04d", i);
    return std::string(id);
  };
  for (int i = items - 1; i >= 0; --i) {
    const std::string id = project_id(i);
    char version[16];
    std::snprintf(version, sizeof version, "VBNC%04d", i);
    api.add_project({.id = id, .slug = "bench-mod-" + std::to_string(i), .title = "Bench Mod " + std::to_string(i)});
    auto v = orvi_test::FakeModrinthApi::version(id, version, {"fabric"}, {"1.20.1"});
    if (i == 0)
      for (int d = 1; d < items; ++d) v.dependencies.push_back({std::nullopt, project_id(d), "required"});
    std::string bytes(kib > 0 ? static_cast<size_t>(kib) * 1024 : static_cast<size_t>(512 * 1024) * static_cast<size_t>(1 + i % 8), '\0');
    for (size_t b = 0; b + 8 <= bytes.size(); b += 8) {
      const uint64_t w = rng();
      std::memcpy(bytes.data() + b, &w, 8);
    }
    total += bytes.size();
    const std::string name = id + "-" + version + ".jar";
    files.push_back({"https://cdn.modrinth.com/data/" + id + "/versions/" + version + "/" + name,
                     orvi_test::sha1_hex_of(bytes), name});
    api.add_version(v, bytes);
  }
  const uint16_t port = api.server().port();
  const std::string list = (dir / "files.txt").string();
  {
    std::ofstream out(list);
    for (const auto& f : files) out << f.url << ' ' << f.sha1 << ' ' << f.name << '\n';
  }
  std::printf("%d items, %.1f MiB in all, fake on 127.0.0.1:%u; %d rounds\n", items,
              static_cast<double>(total) / (1 << 20), port, rounds);

  const int parallel = 32;  // the launcher's default number of files in flight
  const stdfs::path script = stdfs::path(ORVI_SOURCE_DIR) / "bench/modrinth/curl_install.sh";
  std::vector<double> ours, resolve, theirs;
  for (int r = 0; r < rounds; ++r) {
    const stdfs::path root = dir / ("launcher-" + std::to_string(r));
    double resolved = 0, ended = 0;
    {
      Launcher launcher(launcher_exe, root, api);
      const auto start = std::chrono::steady_clock::now();
      json plan = launcher.call("content_resolve", {{"instanceId", "pack"}, {"projectId", "bench-mod-0"},
                                                    {"kind", "mod"}, {"source", "modrinth"}});
      resolved = seconds_since(start);
      if (!plan.is_array() || plan.size() != static_cast<size_t>(items)) fail("the plan is not " + std::to_string(items) + " items: " + plan.dump());
      json id = launcher.call("content_install", {{"instanceId", "pack"}, {"plan", plan}});
      json job = launcher.wait_for_job(id.get<std::string>());
      ended = seconds_since(start);
      if (job.value("state", "") != "succeeded") fail("the install job ended " + job.dump());
      const auto bad = missing_or_wrong(launcher.instance() / "mods", files);
      if (!bad.empty()) fail("the launcher's install lacks " + std::to_string(bad.size()) + " files, " + bad.front() + " first");
    }
    if (!keep) stdfs::remove_all(root);
    ours.push_back(ended);
    resolve.push_back(resolved);

    const stdfs::path dest = dir / ("curl-" + std::to_string(r)) / "mods";
    stdfs::create_directories(dest);
    const std::string cmd = "bash '" + script.string() + "' '" + list + "' '" + dest.string() + "' " + std::to_string(port) +
                            " '" + orvi_test::TestCa::shared().ca_file().string() + "' " + std::to_string(parallel);
    const auto start = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) fail("the curl script failed");
    theirs.push_back(seconds_since(start));
    const auto bad = missing_or_wrong(dest, files);
    if (!bad.empty()) fail("the curl script's folder lacks " + std::to_string(bad.size()) + " files");
    if (!keep) stdfs::remove_all(dest.parent_path());
    std::printf("round %d: launcher %.3f s (plan %.3f s), curl + sha1sum -c + mv %.3f s, ratio %.3f\n", r + 1, ended,
                resolved, theirs.back(), ended / theirs.back());
  }
  const auto [lo, hi] = std::minmax_element(ours.begin(), ours.end());
  const auto [tlo, thi] = std::minmax_element(theirs.begin(), theirs.end());
  std::printf("median of %d: launcher %.3f s (%.3f-%.3f; plan %.3f s), curl script %.3f s (%.3f-%.3f), ratio %.3f\n", rounds,
              median_of(ours), *lo, *hi, median_of(resolve), median_of(theirs), *tlo, *thi, median_of(ours) / median_of(theirs));
  if (!keep) stdfs::remove_all(dir);
  return 0;
}
