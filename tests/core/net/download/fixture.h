// A download engine on loopback: a TLS fake of one public download host (reached through the
// client pool's connect-to seam and the test authority), a network state on a manual clock, a
// temporary game folder, and hooks that record the waits the engine asks for without waiting.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/net/download/batch.h"
#include "core/net/download/hooks.h"
#include "core/net/net_state.h"
#include "core/net/telemetry.h"
#include "fakes/download_routes.h"
#include "fakes/http_server.h"
#include "fakes/test_ca.h"
#include "support/temp_dir.h"

namespace dl_test {

using namespace launcher_core;
using namespace launcher_core::net;
using namespace launcher_core::net::download;
namespace stdfs = std::filesystem;

inline constexpr const char* kHost = "files.example.net";

struct Engine {
  explicit Engine(orvi_test::FakeHttpServer::Options server_options = {.tls = true, .names = {kHost}},
                  std::vector<ConnectTo> extra_hosts = {})
      : server(server_options) {
    NetStateOptions options;
    options.base.connect_to = std::move(extra_hosts);
    // The download host and every other name of the certificate reach the fake.
    options.base.connect_to.push_back({kHost, 443, "127.0.0.1", server.port()});
    for (const auto& name : server_options.names)
      if (name != kHost) options.base.connect_to.push_back({name, 443, "127.0.0.1", server.port()});
    options.base.extra_ca_pem = orvi_test::TestCa::shared().ca_pem();
    options.clock = &clock;
    options.metered_probe = [] { return false; };
    options.mountinfo = "/nonexistent";
    auto watch = std::make_shared<ProxyWatch>(SystemProxy{}, clock);
    auto made = NetState::init(watch, {config::ProxyMode::Direct}, tmp.path() / "data", tmp.path() / "game", options);
    EXPECT_TRUE(made.ok());
    net = *made;
    auto h = std::make_shared<EngineHooks>();
    h->wait = [this](std::chrono::milliseconds d) {
      std::lock_guard lock(mutex);
      waits.push_back(d);
      return std::chrono::milliseconds(0);
    };
    hooks = h;
  }

  std::string url(const std::string& path) const { return std::string("https://") + kHost + path; }
  stdfs::path target(const std::string& name) const { return tmp.path() / "game" / name; }

  DownloadItem item(const std::string& path, const std::string& body, bool with_sha1 = true, bool with_size = true) {
    DownloadItem i;
    i.urls = {url(path)};
    i.path = target(path.substr(1));
    if (with_sha1) i.sha1 = orvi_test::sha1_hex(body);
    if (with_size) i.size = body.size();
    return i;
  }

  DownloadContext context(uint32_t concurrency = 8) const {
    DownloadContext c;
    c.net = net;
    c.client = net->client_pool_handles().general;
    c.concurrency = concurrency;
    c.hooks = hooks;
    return c;
  }

  Result<BatchOutcome, DownloadFailure> run(const std::vector<DownloadItem>& items, DownloadContext ctx,
                                            const jobs::CancelToken& cancel = {}) {
    return download_all(items, ctx, cancel, [this](const ProgressSnapshot& s) {
      std::lock_guard lock(mutex);
      snapshots.push_back(s);
    });
  }
  Result<BatchOutcome, DownloadFailure> run(const std::vector<DownloadItem>& items) { return run(items, context()); }

  std::vector<std::chrono::milliseconds> recorded_waits() {
    std::lock_guard lock(mutex);
    return waits;
  }

  // Every running counter of the telemetry is back at zero.
  void expect_idle_counters() const {
    auto& r = net->telemetry();
    EXPECT_EQ(r.in_flight.load(), 0u);
    EXPECT_EQ(r.active_h2_streams.load(), 0u);
    EXPECT_EQ(r.active_h1_segments.load(), 0u);
    EXPECT_EQ(r.disk_writers_active.load(), 0u);
    EXPECT_EQ(r.disk_queue_depth.load(), 0u);
    EXPECT_EQ(r.mem_buffer_used_bytes.load(), 0u);
  }

  orvi_test::TempDir tmp;
  ManualClock clock;
  orvi_test::FakeHttpServer server;
  std::shared_ptr<NetState> net;
  std::shared_ptr<const EngineHooks> hooks;
  std::mutex mutex;
  std::vector<std::chrono::milliseconds> waits;
  std::vector<ProgressSnapshot> snapshots;
};

// Lists the files in a folder tree (names relative to it).
inline std::vector<std::string> files_under(const stdfs::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = stdfs::recursive_directory_iterator(root, ec); !ec && it != stdfs::recursive_directory_iterator(); ++it)
    if (it->is_regular_file()) out.push_back(stdfs::relative(it->path(), root).string());
  std::sort(out.begin(), out.end());
  return out;
}

// Polls `f` until it holds or `limit` has passed; whether it held.
template <class F>
bool eventually(F f, std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return f();
}

// Runs a batch on a thread, so the test can act while it runs.
struct Background {
  std::thread thread;
  std::optional<Result<BatchOutcome, DownloadFailure>> result;
  Background(Engine& e, std::vector<DownloadItem> items, DownloadContext ctx, jobs::CancelToken cancel = {}) {
    thread = std::thread([&e, this, items = std::move(items), ctx = std::move(ctx), cancel] {
      result.emplace(e.run(items, ctx, cancel));
    });
  }
  void join() {
    if (thread.joinable()) thread.join();
  }
  ~Background() { join(); }
};

}  // namespace dl_test
