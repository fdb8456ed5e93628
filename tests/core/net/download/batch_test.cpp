// Batches end to end against a loopback TLS fake: every file fetched and verified, the start order
// and the concurrency cap, files already in place, the summary and the failures.
#include "core/net/download/batch.h"
#include "core/net/download/executor.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "app/log_capture.h"
#include "core/barrier.h"
#include "core/net/download/fixture.h"
#include "base/thread_start.h"
#include "core/net/download/runner.h"

using namespace dl_test;
using orvi_test::file_bytes;
using orvi_test::serve_file;

TEST(DownloadBatch, FetchesSmallAndLargeFilesAndVerifiesThem) {
  Engine e;
  std::vector<DownloadItem> items;
  std::vector<std::string> bodies;
  for (int i = 0; i < 12; ++i) {
    const size_t size = i == 0 ? 3 * 1024 * 1024 : 1000 + i * 7919;
    bodies.push_back(file_bytes(size, i + 1));
    const std::string path = "/lib/f" + std::to_string(i) + ".jar";
    e.server.route(path, serve_file(bodies.back()));
    items.push_back(e.item(path, bodies.back()));
  }
  auto r = e.run(items);
  ASSERT_TRUE(r.ok()) << (r.ok() ? "" : debug_string(r.error().failures.front()));
  EXPECT_EQ(r->downloaded, 12u);
  EXPECT_EQ(r->skipped, 0u);
  uint64_t total = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(orvi_test::read_file(items[i].path), bodies[i]);
    total += bodies[i].size();
  }
  EXPECT_EQ(r->downloaded_bytes, total);
  EXPECT_EQ(files_under(e.target("lib")).size(), 12u);  // no temporary file left
  ASSERT_FALSE(e.snapshots.empty());
  EXPECT_EQ(e.snapshots.back().done_files, 12u);
  EXPECT_EQ(e.snapshots.back().done_bytes, total);
  e.expect_idle_counters();
  EXPECT_EQ(e.net->telemetry().received_bytes.load(), total);
}

TEST(DownloadBatch, StartsLargestFirstAndKeepsToTheConcurrencyCap) {
  EXPECT_EQ(sort_downloads_by_size({{{}, "a", {}, 5}, {{}, "b", {}, {}}, {{}, "c", {}, 9}, {{}, "d", {}, 5}}),
            (std::vector<size_t>{2, 0, 3, 1}));

  Engine e;
  auto settings = e.net->settings_copy();
  settings.concurrency_mode = config::ConcurrencyMode::Manual;
  settings.max_concurrency = 3;
  e.net->replace_settings_copy(settings);
  std::atomic<int> now{0}, peak{0};
  std::vector<DownloadItem> items;
  for (int i = 0; i < 9; ++i) {
    std::string body = file_bytes(2000 + 1000 * ((i * 5) % 9), i);
    std::string path = "/c/" + std::to_string(i) + ".bin";
    e.server.route(path, [&, body](const orvi_test::RecordedRequest&) {
      int n = ++now;
      int p = peak.load();
      while (n > p && !peak.compare_exchange_weak(p, n)) {
      }
      // Kept open until a second request has come (at most 2 s: a busy machine may send them
      // slowly), then a little longer each.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (peak.load() < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      --now;
      orvi_test::FakeResponse r;
      r.body = body;
      return r;
    });
    items.push_back(e.item(path, body));
  }
  auto r = e.run(items, e.context(3));
  ASSERT_TRUE(r.ok());
  settings.max_concurrency = 1;
  e.net->replace_settings_copy(settings);
  EXPECT_LE(peak.load(), 3);
  EXPECT_GE(peak.load(), 2);

  // One at a time, the requests come in order of size, largest first.
  for (auto& i : items) stdfs::remove(i.path);
  e.server.clear_requests();
  ASSERT_TRUE(e.run(items, e.context(1)).ok());
  std::vector<std::string> got, want;
  for (const auto& req : e.server.requests()) got.push_back(req.path);
  for (size_t k : sort_downloads_by_size(items)) want.push_back(items[k].urls[0].substr(25));
  EXPECT_EQ(got, want);
}

TEST(DownloadBatch, AcceptsTargetsInPlaceAndReplacesWrongOnes) {
  Engine e;
  const std::string good = file_bytes(5000, 1), other = file_bytes(5000, 2);
  e.server.route("/a.jar", serve_file(good));
  e.server.route("/b.jar", serve_file(good));
  auto a = e.item("/a.jar", good), b = e.item("/b.jar", good);
  orvi_test::write_file(a.path, good);   // in place
  orvi_test::write_file(b.path, other);  // right length, wrong SHA-1
  auto r = e.run({a, b});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->skipped, 1u);
  EXPECT_EQ(r->downloaded, 1u);
  EXPECT_EQ(e.server.count("/a.jar"), 0u);
  EXPECT_EQ(e.server.count("/b.jar"), 1u);
  EXPECT_EQ(orvi_test::read_file(b.path), good);
  EXPECT_EQ(e.snapshots.back().done_bytes, 10000u);

  // An empty list: all zeros, one report at the end.
  Engine empty;
  auto none = empty.run({});
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, BatchOutcome{});
  EXPECT_EQ(empty.snapshots.size(), 1u);
}

// No thread for the present stage (a thread limit reached): every share still runs, on the
// caller's thread, and the batch ends with the files in place counted and the others fetched.
TEST(DownloadBatch, APresentStageWithoutThreadsStillEnds) {
#ifndef ORVI_TEST_SEAMS
  GTEST_SKIP() << "built without the test seams";
#endif
  Engine e;
  orvi_test::LogCapture logs;
  struct Disarm {
    ~Disarm() { launcher_core::barrier::disarm_step_faults(); }
  } disarm;
  launcher_core::barrier::arm_step_fault(launcher_core::thread_start_fault_place("present-check"));
  std::vector<DownloadItem> items;
  for (int i = 0; i < 6; ++i) {
    const std::string body = file_bytes(2000 + i, i + 1), path = "/p" + std::to_string(i) + ".jar";
    e.server.route(path, serve_file(body));
    items.push_back(e.item(path, body));
    if (i % 2 == 0) orvi_test::write_file(items.back().path, body);
  }
  auto r = e.run(items);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->skipped, 3u);
  EXPECT_EQ(r->downloaded, 3u);
  size_t refused = 0;
  for (const auto& rec : logs.records())
    if (rec.message == "无法启动新线程" && rec.field("place") == "present-check") ++refused;
  EXPECT_GE(refused, 2u);
}

// A file in place is hashed at every look: a change since the last batch (even one that keeps its
// size and modification time) is found, and the file fetched again.
TEST(DownloadBatch, ATargetVerifiedOnceIsCheckedAgainWhenItChanges) {
  Engine e;
  // Two contents, so that no file can be filled from the other one's local copy.
  const std::string good = file_bytes(6000, 4), bad = file_bytes(6000, 5), other = file_bytes(7000, 6);
  e.server.route("/c.jar", serve_file(good));
  e.server.route("/d.jar", serve_file(other));
  auto c = e.item("/c.jar", good), d = e.item("/d.jar", other);
  orvi_test::write_file(c.path, good);
  ASSERT_TRUE(e.run({c, d}).ok());
  EXPECT_EQ(e.server.count("/c.jar"), 0u);
  EXPECT_EQ(e.server.count("/d.jar"), 1u);
  auto r = e.run({c, d});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->skipped, 2u);

  // Other bytes of the same length, the modification time set back: fetched again.
  struct stat before {};
  ASSERT_EQ(::stat(c.path.c_str(), &before), 0);
  orvi_test::write_file(c.path, bad);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, c.path.c_str(), times, 0), 0);
  r = e.run({c, d});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->downloaded, 1u);
  EXPECT_EQ(e.server.count("/c.jar"), 1u);
  EXPECT_EQ(orvi_test::read_file(c.path), good);
}

TEST(DownloadBatch, WorksWithoutANetworkState) {
  orvi_test::FakeHttpServer plain;
  const std::string body = file_bytes(70000, 3);
  plain.route("/x.json.bin", serve_file(body));
  orvi_test::TempDir tmp;
  auto client = HttpClient::build(with_user_agent({}));
  ASSERT_TRUE(client.ok());
  DownloadContext ctx;
  ctx.client = *client;
  ctx.concurrency = 2;
  DownloadItem item{{plain.url("/x.json.bin")}, tmp / "x.bin", orvi_test::sha1_hex(body), body.size()};
  auto r = download_all({item}, ctx, {}, {});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(orvi_test::read_file(item.path), body);
}

TEST(DownloadBatch, SmallFilesOverHttp2AndLargeOnesOverHttp11DoNotMix) {
  // Small files share HTTP/2 connections while large ones use HTTP/1.1 connections of the same
  // host at the same time; no connection may ever serve a transfer of the other kind.
  Engine e({.tls = true, .names = {kHost}, .http2 = true});
  std::vector<DownloadItem> items;
  std::vector<std::string> bodies;
  for (int i = 0; i < 60; ++i) {
    const size_t size = i % 10 == 0 ? 2560 * 1024 + i : 5000 + 977 * i;
    bodies.push_back(file_bytes(size, 100 + i));
    const std::string path = "/m/" + std::to_string(i) + ".bin";
    e.server.route(path, serve_file(bodies.back()));
    items.push_back(e.item(path, bodies.back()));
  }
  auto r = e.run(items, e.context(64));
  ASSERT_TRUE(r.ok()) << debug_string(r.error().failures.front());
  for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(orvi_test::read_file(items[i].path), bodies[i]) << i;
  size_t h2 = 0;
  for (const auto& req : e.server.requests()) h2 += req.http2;
  EXPECT_EQ(h2, 54u);  // every small file, none of the large ones
  e.expect_idle_counters();
}

// A connection that carries a few streams already is not given more: many small files in flight
// at once open further HTTP/2 connections beside the four lanes' first ones, so a route that holds
// each connection to a rate does not hold all of them to four connections' worth.
TEST(DownloadBatch, ManySmallFilesInFlightSpreadOverMoreHttp2Connections) {
  Engine e({.tls = true, .names = {kHost}, .http2 = true});
  std::vector<DownloadItem> items;
  std::vector<std::string> bodies;
  for (int i = 0; i < 48; ++i) {
    bodies.push_back(file_bytes(2000 + 131 * i, 300 + i));
    const std::string path = "/s/" + std::to_string(i) + ".bin";
    // Every answer is still out while the others start.
    e.server.route(path, [handler = serve_file(bodies.back())](const orvi_test::RecordedRequest& req) {
      auto response = handler(req);
      response.delay = std::chrono::milliseconds(40);
      return response;
    });
    items.push_back(e.item(path, bodies.back()));
  }
  auto r = e.run(items, e.context(64));
  ASSERT_TRUE(r.ok()) << debug_string(r.error().failures.front());
  for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(orvi_test::read_file(items[i].path), bodies[i]) << i;
  size_t h2 = 0;
  for (const auto& req : e.server.requests()) h2 += req.http2;
  EXPECT_EQ(h2, items.size());
  EXPECT_GT(e.server.connections(), 4u);
  e.expect_idle_counters();
}

TEST(DownloadBatch, BinaryFilesWithoutSha1AreOnlyFetchedOverHttps) {
  const DownloadItem jar{{}, "libs/a.jar", std::nullopt, 10};
  const std::vector<std::string> urls = {"http://libraries.minecraft.net/a.jar", "http://mirror.example.org/a.jar",
                                         "https://mirror.example.org/a.jar", "HTTP://maven.fabricmc.net/a.jar"};
  EXPECT_EQ(secure_candidates(jar, urls),
            (std::vector<std::string>{"https://libraries.minecraft.net/a.jar", "https://mirror.example.org/a.jar",
                                      "https://maven.fabricmc.net/a.jar"}));
  DownloadItem with_sha1 = jar;
  with_sha1.sha1 = std::string(40, 'a');
  EXPECT_EQ(secure_candidates(with_sha1, urls), urls);
  const DownloadItem json{{}, "a.json", std::nullopt, 10};
  EXPECT_EQ(secure_candidates(json, urls), urls);

  // With only a plain-http address of an unknown host there is nothing to try.
  Engine e;
  DownloadItem only_http{{"http://mirror.example.org/a.jar"}, e.target("a.jar"), std::nullopt, 10};
  auto r = e.run({only_http});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().failures[0].reason, "没有可用的下载地址");
  EXPECT_TRUE(e.server.requests().empty());
}

// A file the disk cannot take fails with the disk's error kept, not as a network failure: a file
// name of 300 bytes (small and large bodies), and a folder name as long.
TEST(DownloadBatch, AFileTheDiskRefusesKeepsTheDisksError) {
  Engine e;
  const std::string small = file_bytes(3000, 7), large = file_bytes(600 * 1024, 8);
  const std::string name(300, 'n');
  e.server.route("/s.jar", serve_file(small));
  e.server.route("/l.jar", serve_file(large));
  auto s = e.item("/s.jar", small), l = e.item("/l.jar", large), d = e.item("/s.jar", small);
  s.path = e.target(name + ".jar");
  l.path = e.target("big" + name + ".jar");
  d.path = e.target(name + "/d.jar");
  auto r = e.run({s, l, d});
  ASSERT_FALSE(r.ok());
  ASSERT_EQ(r.error().failures.size(), 3u);
  for (const auto& f : r.error().failures)
    EXPECT_EQ(f.disk_error, std::errc::filename_too_long) << debug_string(f);
}

TEST(DownloadBatch, TheSpeedLimitPacesTransfers) {
  // The bucket runs on the manual clock: the test moves it on while the batch runs, and the
  // bytes can never arrive faster than the limit allows on that clock.
  for (size_t size : {size_t(300 * 1024), size_t(1536 * 1024)}) {  // an HTTP/2 lane, an HTTP/1.1 client
    Engine e({.tls = true, .names = {kHost}, .http2 = true});
    auto settings = e.net->settings_copy();
    settings.speed_limit_kib_per_sec = 256;
    e.net->replace_settings_copy(settings);
    const std::string body = file_bytes(size, 5);
    e.server.route("/slow.bin", serve_file(body));
    std::optional<Result<BatchOutcome, DownloadFailure>> result;
    const auto start = e.clock.now_steady();
    std::thread t([&] { result.emplace(e.run({e.item("/slow.bin", body)})); });
    while (!result) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      e.clock.advance(std::chrono::milliseconds(5));
    }
    t.join();
    ASSERT_TRUE(result->ok());
    EXPECT_EQ(orvi_test::read_file(e.target("slow.bin")), body);
    const double seconds = std::chrono::duration<double>(e.clock.now_steady() - start).count();
    const double floor = (size - 65536.0) / (256.0 * 1024.0);
    EXPECT_GE(seconds, floor * 0.95) << size;
    e.expect_idle_counters();
  }
}

// The look at targets already in place does not queue on the shared blocking pool: another batch
// hashing a large installed tree there does not hold this one up.
TEST(DownloadBatch, TheInPlaceLookDoesNotWaitForTheSharedPool) {
  Engine e;
  const std::string body = file_bytes(5000);
  DownloadItem item = e.item("/p/in_place.jar", body);
  stdfs::create_directories(item.path.parent_path());
  orvi_test::write_file(item.path, body);

  // Every thread of the shared pool busy until the end of the test.
  std::mutex mutex;
  std::condition_variable cv;
  bool release = false;
  size_t busy = 0;
  const size_t threads = std::clamp<unsigned>(std::thread::hardware_concurrency(), 2, 8);
  for (size_t i = 0; i < threads; ++i)
    default_blocking_pool()([&] {
      std::unique_lock lock(mutex);
      ++busy;
      cv.notify_all();
      cv.wait(lock, [&] { return release; });
      --busy;
      cv.notify_all();
    });
  {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return busy == threads; });
  }
  std::optional<Result<BatchOutcome, DownloadFailure>> result;
  std::atomic<bool> done{false};
  std::thread t([&] {
    result.emplace(e.run({item}));
    done = true;
  });
  const bool finished = eventually([&] { return done.load(); }, std::chrono::milliseconds(10000));
  {
    std::unique_lock lock(mutex);
    release = true;
    cv.notify_all();
    cv.wait(lock, [&] { return busy == 0; });
  }
  t.join();
  EXPECT_TRUE(finished);
  ASSERT_TRUE(result && result->ok());
  EXPECT_EQ((*result)->skipped, 1u);
}
