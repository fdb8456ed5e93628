// Importing a Modrinth pack from the loopback fakes: `read_modrinth_pack` of a `.mrpack` with 200
// files (~150 MB of random bytes) on the pack download host, then the import's download step
// (`download_pack_files`, SHA-1 checked) and its override step (`extract_pack_entries`), against
// `aria2c -i` of the same addresses with SHA-1 checks plus `unzip -q` of the pack's overrides, in
// the same run and from the same TLS fake (aria2c reaches it by address and trusts the test
// authority; the launcher reaches it by host name through the connect-to seam).
//
//   orvi-pack-import-bench [--dir D] [--files N] [--overrides N] [--runs R] [--jobs J] [--keep]
//
// N files (default 200) of 768,000 bytes, N overrides (default 400, 1-4 KiB of text). Both sides
// download J at a time (default 8). Each side runs R times (default 3), alternating, into fresh
// folders; the medians are compared and the spread (max - min) shown. Removed at the end unless
// --keep.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <zip.h>

#include "base/clock.h"
#include "core/config/settings.h"
#include "core/fs/sha1.h"
#include "core/jobs/cancel.h"
#include "core/modpack/import.h"
#include "core/modpack/modrinth_pack.h"
#include "core/net/download/records.h"
#include "core/net/net_state.h"
#include "core/net/services.h"
#include "fakes/http_server.h"
#include "fakes/test_ca.h"
#include "../zip_bench.h"

extern char** environ;

namespace {

namespace stdfs = std::filesystem;
namespace lc = launcher_core;
namespace mp = launcher_core::modpack;

constexpr const char* kHost = "cdn.modrinth.com";

double import_seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string import_sha1(const std::string& bytes) {
  lc::fs::Sha1 h;
  h.update(bytes);
  return h.finish_hex();
}

// Runs argv with its output to /dev/null; its exit status (-1 when it could not start).
int run_quiet(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

using orvi_bench::write_zip;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
double spread(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()) - *std::min_element(v.begin(), v.end()); }

}  // namespace

int main(int argc, char** argv) {
  stdfs::path dir;
  int files = 200, overrides = 400, runs = 3, jobs = 8;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--dir") dir = next();
    else if (a == "--files") files = std::atoi(next().c_str());
    else if (a == "--overrides") overrides = std::atoi(next().c_str());
    else if (a == "--runs") runs = std::atoi(next().c_str());
    else if (a == "--jobs") jobs = std::atoi(next().c_str());
    else if (a == "--keep") keep = true;
    else {
      std::fprintf(stderr, "usage: orvi-pack-import-bench [--dir D] [--files N] [--overrides N] [--runs R] [--jobs J] [--keep]\n");
      return 2;
    }
  }
  if (files < 1 || overrides < 0 || runs < 1 || jobs < 1) return 2;
  if (run_quiet({"aria2c", "--version"}) != 0 || run_quiet({"unzip", "-v"}) != 0) {
    std::fprintf(stderr, "aria2c and unzip are needed (scripts/setup installs them)\n");
    return 2;
  }
  if (dir.empty()) dir = stdfs::temp_directory_path() / ("orvi-pack-import-bench-" + std::to_string(::getpid()));
  stdfs::create_directories(dir);

  // The pack: files on the download host, overrides in the archive.
  orvi_test::FakeHttpServer server({.tls = true, .names = {kHost}});
  std::mt19937_64 rng(43);
  nlohmann::json index_files = nlohmann::json::array();
  std::string aria_list;
  uint64_t total = 0;
  for (int i = 0; i < files; ++i) {
    std::string body(768000, '\0');
    for (auto& c : body) c = static_cast<char>(rng());
    const std::string path = "/data/BENCH/versions/V" + std::to_string(i) + "/mod-" + std::to_string(i) + ".jar";
    const std::string sha1 = import_sha1(body);
    index_files.push_back({{"path", "mods/mod-" + std::to_string(i) + ".jar"},
                           {"hashes", {{"sha1", sha1}, {"sha512", std::string(128, '0')}}},
                           {"downloads", {std::string("https://") + kHost + path}},
                           {"fileSize", body.size()}});
    aria_list += server.url(path) + "\n  out=mods/mod-" + std::to_string(i) + ".jar\n  checksum=sha-1=" + sha1 + "\n";
    total += body.size();
    server.route(path, orvi_test::FakeResponse::text(std::move(body)));
  }
  std::vector<std::pair<std::string, std::string>> entries;
  const nlohmann::json index = {{"formatVersion", 1}, {"game", "minecraft"}, {"versionId", "1.0"}, {"name", "Bench Pack"},
                                {"files", index_files}, {"dependencies", {{"minecraft", "1.20.1"}}}};
  entries.push_back({"modrinth.index.json", index.dump()});
  for (int i = 0; i < overrides; ++i) {
    std::string text;
    const size_t size = 1024 + rng() % 3072;
    while (text.size() < size) text += "option" + std::to_string(rng() % 1000) + "=" + std::to_string(rng() % 100000) + "\n";
    entries.push_back({"overrides/config/mod" + std::to_string(i % 40) + "/c" + std::to_string(i) + ".toml", text});
  }
  const stdfs::path pack = dir / "bench.mrpack";
  if (!write_zip(pack, entries)) {
    std::fprintf(stderr, "could not write %s\n", pack.c_str());
    return 1;
  }
  std::ofstream(dir / "aria2.txt") << aria_list;

  // The launcher's download engine, reaching the host name on loopback.
  lc::net::NetStateOptions options;
  options.base.connect_to.push_back({kHost, 443, "127.0.0.1", server.port()});
  options.base.extra_ca_pem = orvi_test::TestCa::shared().ca_pem();
  options.metered_probe = [] { return false; };
  auto watch = std::make_shared<lc::net::ProxyWatch>(lc::net::SystemProxy{}, lc::system_clock());
  auto net = lc::net::NetState::init(watch, {lc::config::ProxyMode::Direct}, dir / "data", dir / "game", options);
  if (!net) {
    std::fprintf(stderr, "network state failed\n");
    return 1;
  }

  auto launcher_run = [&](const stdfs::path& out) -> bool {
    auto plan = mp::read_modrinth_pack(pack);
    if (!plan) {
      std::fprintf(stderr, "pack refused: %s\n", plan.error().to_string().c_str());
      return false;
    }
    mp::PackImportContext ctx;
    ctx.downloads.net = *net;
    ctx.downloads.client = (*net)->client_pool_handles().general;
    ctx.downloads.concurrency = static_cast<uint32_t>(jobs);
    if (auto st = mp::download_pack_files(plan.value(), out, ctx, {}); !st) {
      std::fprintf(stderr, "download failed: %s\n", st.error().to_string().c_str());
      return false;
    }
    if (auto st = mp::extract_pack_entries(plan.value(), out, {}); !st) {
      std::fprintf(stderr, "extraction failed: %s\n", st.error().to_string().c_str());
      return false;
    }
    return true;
  };
  auto peer_run = [&](const stdfs::path& out) -> bool {
    stdfs::create_directories(out);
    const int a = run_quiet({"aria2c", "-q", "-i", (dir / "aria2.txt").string(), "-d", out.string(), "-j", std::to_string(jobs),
                             "--ca-certificate=" + orvi_test::TestCa::shared().ca_file().string(), "--check-integrity=true",
                             "--allow-overwrite=true", "--auto-file-renaming=false", "--file-allocation=none"});
    if (a != 0) {
      std::fprintf(stderr, "aria2c exited with %d\n", a);
      return false;
    }
    const int u = run_quiet({"unzip", "-q", "-o", pack.string(), "overrides/*", "-d", out.string()});
    if (u != 0) {
      std::fprintf(stderr, "unzip exited with %d\n", u);
      return false;
    }
    return true;
  };

  std::vector<double> ours, theirs;
  for (int r = 0; r < runs; ++r) {
    const stdfs::path a = dir / ("launcher-" + std::to_string(r)), b = dir / ("peer-" + std::to_string(r));
    auto start = std::chrono::steady_clock::now();
    if (!launcher_run(a)) return 1;
    ours.push_back(import_seconds_since(start));
    start = std::chrono::steady_clock::now();
    if (!peer_run(b)) return 1;
    theirs.push_back(import_seconds_since(start));
    stdfs::remove_all(a);
    stdfs::remove_all(b);
  }
  const double o = median(ours), t = median(theirs);
  std::printf("pack import: %d files (%.1f MB) from the loopback fake, %d overrides, %d at a time, %d runs\n", files,
              static_cast<double>(total) / 1e6, overrides, jobs, runs);
  std::printf("%-52s %10s %8s %8s\n", "", "median s", "spread", "ratio");
  std::printf("%-52s %10.3f %8.3f %8.2f\n", "launcher (read .mrpack + downloads + overrides)", o, spread(ours), o / t);
  std::printf("%-52s %10.3f %8.3f %8.2f\n", "aria2c -i (SHA-1 checked) + unzip -q overrides", t, spread(theirs), 1.0);
  if (!keep) stdfs::remove_all(dir);
  return 0;
}
