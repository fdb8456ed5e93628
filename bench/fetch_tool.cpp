// orvi-fetch-bench: downloads a list of files with the launcher's download engine, for the
// download benchmark (bench/download/run.sh). Each line of the list: URL, relative path, size,
// SHA-1, separated by tabs. The files go under the output folder; every file is verified (size
// and SHA-1) before it is moved into place. Prints the wall time, the bytes and the outcome.
//
//   orvi-fetch-bench LIST OUT_DIR CA_PEM [concurrency]
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "core/net/download/batch.h"
#include "core/net/download/hooks.h"
#include "core/net/net_state.h"
#include "core/net/telemetry.h"

using namespace launcher_core;
using namespace launcher_core::net;
using namespace launcher_core::net::download;

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: orvi-fetch-bench LIST OUT_DIR CA_PEM [concurrency]\n";
    return 2;
  }
  const std::filesystem::path out = argv[2];
  std::vector<DownloadItem> items;
  std::ifstream list(argv[1]);
  std::string line;
  while (std::getline(list, line)) {
    std::istringstream f(line);
    std::string url, rel, size, sha1;
    if (!std::getline(f, url, '\t') || !std::getline(f, rel, '\t') || !std::getline(f, size, '\t') ||
        !std::getline(f, sha1, '\t'))
      continue;
    items.push_back({{url}, out / rel, sha1, std::stoull(size)});
  }
  std::ifstream ca_file(argv[3]);
  std::stringstream ca;
  ca << ca_file.rdbuf();

  NetStateOptions options;
  if (!ca.str().empty()) options.base.extra_ca_pem = ca.str();
  options.metered_probe = [] { return false; };
  // ORVI_FETCH_ANY_DISK=1: treat every disk as of unknown kind (a virtual disk that reports itself
  // as rotating otherwise keeps large files on one stream).
  if (const char* v = std::getenv("ORVI_FETCH_ANY_DISK"); v && std::string(v) == "1") options.mountinfo = "/nonexistent";
  auto watch = std::make_shared<ProxyWatch>(SystemProxy{}, system_clock());
  auto state = NetState::init(watch, {config::ProxyMode::Direct}, out / ".state", out, options);
  if (!state) {
    std::cerr << "network state: " << state.error().display() << "\n";
    return 1;
  }
  DownloadContext ctx;
  ctx.net = *state;
  ctx.client = (*state)->client_pool_handles().general;
  // ORVI_FETCH_NO_LANE=1: without the small-file lane (every small file takes the stream path).
  if (const char* v = std::getenv("ORVI_FETCH_NO_LANE"); v && std::string(v) == "1") {
    auto hooks = std::make_shared<EngineHooks>(standard_engine_hooks());
    hooks->small_file_lane = nullptr;
    ctx.hooks = hooks;
  }
  ctx.concurrency = argc > 4 ? static_cast<uint32_t>(std::stoul(argv[4])) : 64;

  const auto t0 = std::chrono::steady_clock::now();
  const double wall0 = std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
  auto r = download_all(items, ctx, {}, {});
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!r) {
    std::cerr << r.error().display() << "\n";
    for (size_t i = 0; i < r.error().failures.size() && i < 5; ++i)
      std::cerr << "  " << r.error().failures[i].path << ": " << r.error().failures[i].reason
                << (r.error().failures[i].diagnosis ? " (" + r.error().failures[i].diagnosis->explanation + ")" : "")
                << "\n";
    return 1;
  }
  // ORVI_FETCH_EVENTS=1: the engine's recent decisions (ramp steps, take-overs) on standard error.
  if (const char* v = std::getenv("ORVI_FETCH_EVENTS"); v && std::string(v) == "1")
    for (const auto& e : (*state)->telemetry().recent_events())
      std::fprintf(stderr, "%8.0f ms  %s\n", e.at_ms - wall0, e.message.c_str());
  std::printf("files %llu bytes %llu wall %.3f s\n", static_cast<unsigned long long>(r->downloaded),
              static_cast<unsigned long long>(r->downloaded_bytes), secs);
  return 0;
}
