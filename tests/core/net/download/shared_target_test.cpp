// Two downloads of one target at once (two batches of two jobs that complete the same shared game
// files): they take turns, so the file placed is always the one listed, whichever batch ends first.
#include <gtest/gtest.h>

#include <atomic>

#include "fixture.h"
#include "support/temp_dir.h"

namespace dl_test {
namespace {

TEST(DownloadSharedTarget, TwoBatchesOfOneTargetNeverPlaceAWrongFile) {
  Engine e;
  std::string body(3 << 20, 0);
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 23);
  std::atomic<int> n{0};
  // The first request answers sooner and streams faster than the second: without turns the first
  // to finish would move a `.part` the other was still writing.
  e.server.route("/lib.jar", [&](const orvi_test::RecordedRequest&) {
    orvi_test::FakeResponse r;
    r.body = body;
    r.ranges = true;
    r.chunk_size = 65536;
    const bool first = n++ == 0;
    r.delay = std::chrono::milliseconds(first ? 300 : 500);
    r.chunk_delay = std::chrono::milliseconds(first ? 10 : 60);
    return r;
  });
  auto item = e.item("/lib.jar", body);
  Background a(e, {item}, e.context()), b(e, {item}, e.context());
  ASSERT_TRUE(eventually([&] { return a.result || b.result; }));
  auto& first = a.result ? *a.result : *b.result;
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(orvi_test::read_file(item.path), body);
  a.join();
  b.join();
  ASSERT_TRUE(a.result->ok());
  ASSERT_TRUE(b.result->ok());
  EXPECT_EQ(orvi_test::read_file(item.path), body);
  // One transfer; the batch that waited found the file in place.
  EXPECT_EQ(a.result->value().downloaded + b.result->value().downloaded, 1u);
  EXPECT_EQ(a.result->value().skipped + b.result->value().skipped, 1u);
  EXPECT_EQ(e.server.count("/lib.jar"), 1u);
  e.expect_idle_counters();
}

}  // namespace
}  // namespace dl_test
