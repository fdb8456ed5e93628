/*
 * Exercises loading the game version list: the download, the single retry after a network change,
 * the in-memory cache and the copy kept on disk. The fixture routes the manifest on a fake server
 * and hands the catalog two callbacks, one giving the client and one asked for a new client after
 * a failure. Tests swap the route or flip network_changed between loads, then compare request
 * counts, refresh counts and error texts. A copy from disk is answered only when the download
 * fails, and it does not fill the cache.
 */
#include "core/meta/catalog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "fakes/http_server.h"
#include "support/temp_dir.h"
#include "support/version_fixtures.h"

using namespace launcher_core::meta::manifest;
namespace net = launcher_core::net;

namespace {

const std::string kPath = "/mc/game/version_manifest_v2.json";

class Catalog : public ::testing::Test {
 protected:
  std::unique_ptr<orvi_test::FakeHttpServer> server = orvi_test::version_fixtures().serve();
  net::ClientHandle client = orvi_test::fixture_client(*server);
  GameVersionCatalog catalog;
  int refreshes = 0;
  bool network_changed = false;
  // Both callbacks capture this and read the members when called, so a test can change
  // network_changed between two loads. An empty answer from the second means nothing changed and
  // there is no point in trying again.
  CatalogClients clients{[this] { return client; },
                         [this]() -> std::optional<net::ClientHandle> {
                           ++refreshes;
                           if (!network_changed) return std::nullopt;
                           return client;
                         }};
};

TEST_F(Catalog, LoadsOnceAndKeepsBothLists) {
  EXPECT_FALSE(catalog.cached_releases() || catalog.cached_entries());
  auto lists = catalog.load(clients);
  ASSERT_TRUE(lists) << lists.error().to_string();
  // Two releases out of four entries: the releases list is a filtered view, while entries also
  // holds snapshots and ancient versions.
  EXPECT_EQ(lists->releases, (std::vector<std::string>{"1.20.1", "1.5.2"}));
  ASSERT_EQ(lists->entries.size(), 4u);
  EXPECT_EQ(lists->entries[0].category, GameVersionCategory::Snapshot);
  EXPECT_TRUE(lists->entries[0].is_latest_snapshot);
  EXPECT_EQ(lists->entries[3].category, GameVersionCategory::Ancient);
  EXPECT_EQ(catalog.cached_releases(), lists->releases);
  EXPECT_EQ(catalog.cached_entries(), lists->entries);
  EXPECT_EQ(server->count(kPath), 1u);
  // A load that succeeds must not ask for a new client.
  EXPECT_EQ(refreshes, 0);
}

TEST_F(Catalog, TriesOnceMoreOnlyAfterANetworkChange) {
  // The handlers hold this by reference while the server belongs to the fixture and outlives it,
  // so no request may arrive once the test body has ended.
  std::atomic<int> calls{0};
  server->route("piston-meta.mojang.com", kPath, [&](const orvi_test::RecordedRequest&) {
    return ++calls == 1 ? orvi_test::FakeResponse::status_only(503) : orvi_test::FakeResponse::text("not json");
  });
  auto unchanged = catalog.load(clients);
  ASSERT_FALSE(unchanged);
  // One request and one refresh: the catalog did ask, was told nothing changed, and gave up with
  // the first error.
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(refreshes, 1);
  EXPECT_NE(unchanged.error().to_string().find("服务器返回 503"), std::string::npos);
  EXPECT_FALSE(catalog.cached_releases() || catalog.cached_entries());

  // Setting the count back makes the next request the first again, so the handler answers 503 and
  // then the unreadable body.
  calls = 0;
  network_changed = true;
  auto both_failed = catalog.load(clients);
  ASSERT_FALSE(both_failed);
  EXPECT_EQ(calls.load(), 2);
  EXPECT_NE(both_failed.error().to_string().find("返回的数据格式不对"), std::string::npos);  // the second failure

  calls = 0;
  // Replaces the route: still 503 first, but a valid manifest on the retry.
  server->route("piston-meta.mojang.com", kPath, [&](const orvi_test::RecordedRequest&) {
    return ++calls == 1 ? orvi_test::FakeResponse::status_only(503)
                        : orvi_test::FakeResponse::text(orvi_test::version_fixtures().file(kPath).body);
  });
  auto recovered = catalog.load(clients);
  ASSERT_TRUE(recovered) << recovered.error().to_string();
  EXPECT_EQ(calls.load(), 2);
  EXPECT_TRUE(catalog.cached_entries());
}

// The manifest last downloaded is kept in the data folder: a later run that cannot reach the
// network answers it, marked with when it was saved, and still downloads again on the next call.
TEST_F(Catalog, AFailedDownloadAnswersTheListLastDownloadedMarkedAsKept) {
  orvi_test::TempDir data;
  const auto file = data / kKeptCatalogFileName;
  launcher_core::ManualClock clock(1'750'000'000'000ULL);
  {
    // The inner scope ends this catalog before the second is built, so only the file can carry the
    // list over.
    GameVersionCatalog online(file, clock);
    auto lists = online.load(clients);
    ASSERT_TRUE(lists) << lists.error().to_string();
    // A list fresh from the network carries no saved time, which is how a caller tells it from a
    // kept one.
    EXPECT_FALSE(lists->kept_at_ms);
  }
  // Moves the clock on by 108,000,000 ms, so the kept time checked below can only be the moment of
  // saving, not of reading.
  clock.advance(std::chrono::hours(30));
  server->route("piston-meta.mojang.com", kPath, orvi_test::FakeResponse::status_only(503));
  GameVersionCatalog offline(file, clock);
  auto kept = offline.load(clients);
  ASSERT_TRUE(kept) << kept.error().to_string();
  EXPECT_EQ(kept->kept_at_ms, 1'750'000'000'000ULL);
  EXPECT_EQ(kept->releases, (std::vector<std::string>{"1.20.1", "1.5.2"}));
  ASSERT_EQ(kept->entries.size(), 4u);
  EXPECT_TRUE(kept->entries[0].is_latest_snapshot);
  EXPECT_FALSE(offline.cached_entries());  // the next call tries the network again

  server->route("piston-meta.mojang.com", kPath, orvi_test::FakeResponse::text(orvi_test::version_fixtures().file(kPath).body));
  auto back = offline.load(clients);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_FALSE(back->kept_at_ms);
  EXPECT_TRUE(offline.cached_entries());
}

// The kept file is read as input: anything that does not pass is as no file, and the download's
// error is answered.
TEST_F(Catalog, AKeptFileThatDoesNotPassIsNotAnswered) {
  const std::string manifest = orvi_test::version_fixtures().file(kPath).body;
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The last two rows wrap the real manifest, so only the named defect can fail them. A time of 0
  // counts as none. The padding is spaces, which JSON allows after the value, so that row fails on
  // length alone.
  const Case cases[] = {
      {"not JSON", "{\"savedAtMs\": 1, \"manifest\": "},
      {"no versions", R"({"savedAtMs":1,"manifest":{"latest":{"release":"1","snapshot":"1"},"versions":[]}})"},
      {"an entry without its id",
       R"({"savedAtMs":1,"manifest":{"latest":{"release":"1","snapshot":"1"},"versions":[{"id":"","type":"release","url":"u"}]}})"},
      {"no time", R"({"savedAtMs":0,"manifest":)" + manifest + "}"},
      {"over the size cap", R"({"savedAtMs":1,"manifest":)" + manifest + "}" + std::string(kKeptCatalogMaxBytes, ' ')},
  };
  // With the download failing for each row, the kept file is the only thing that could still give
  // an answer.
  server->route("piston-meta.mojang.com", kPath, orvi_test::FakeResponse::status_only(503));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orvi_test::TempDir data;
    // Binary mode writes the bytes unchanged on each platform. The stream closes with the
    // statement, before the catalog reads the file.
    std::ofstream(data / kKeptCatalogFileName, std::ios::binary) << c.bytes;
    GameVersionCatalog offline(data / kKeptCatalogFileName);
    auto answered = offline.load(clients);
    ASSERT_FALSE(answered);
    // The caller gets the download's error; what was wrong with the file is not what is reported.
    EXPECT_NE(answered.error().to_string().find("服务器返回 503"), std::string::npos);
  }
  // The same manifest with its time passes.
  EXPECT_TRUE(kept_manifest_from_bytes(R"({"savedAtMs":1,"manifest":)" + manifest + "}"));
}

}  // namespace
