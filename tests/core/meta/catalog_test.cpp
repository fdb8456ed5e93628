#include "core/meta/catalog.h"

#include <gtest/gtest.h>

#include <atomic>

#include "fakes/http_server.h"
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
  EXPECT_EQ(lists->releases, (std::vector<std::string>{"1.20.1", "1.5.2"}));
  ASSERT_EQ(lists->entries.size(), 4u);
  EXPECT_EQ(lists->entries[0].category, GameVersionCategory::Snapshot);
  EXPECT_TRUE(lists->entries[0].is_latest_snapshot);
  EXPECT_EQ(lists->entries[3].category, GameVersionCategory::Ancient);
  EXPECT_EQ(catalog.cached_releases(), lists->releases);
  EXPECT_EQ(catalog.cached_entries(), lists->entries);
  EXPECT_EQ(server->count(kPath), 1u);
  EXPECT_EQ(refreshes, 0);
}

TEST_F(Catalog, TriesOnceMoreOnlyAfterANetworkChange) {
  std::atomic<int> calls{0};
  server->route("piston-meta.mojang.com", kPath, [&](const orvi_test::RecordedRequest&) {
    return ++calls == 1 ? orvi_test::FakeResponse::status_only(503) : orvi_test::FakeResponse::text("not json");
  });
  auto unchanged = catalog.load(clients);
  ASSERT_FALSE(unchanged);
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(refreshes, 1);
  EXPECT_NE(unchanged.error().to_string().find("服务器返回 503"), std::string::npos);
  EXPECT_FALSE(catalog.cached_releases() || catalog.cached_entries());

  calls = 0;
  network_changed = true;
  auto both_failed = catalog.load(clients);
  ASSERT_FALSE(both_failed);
  EXPECT_EQ(calls.load(), 2);
  EXPECT_NE(both_failed.error().to_string().find("返回的数据格式不对"), std::string::npos);  // the second failure

  calls = 0;
  server->route("piston-meta.mojang.com", kPath, [&](const orvi_test::RecordedRequest&) {
    return ++calls == 1 ? orvi_test::FakeResponse::status_only(503)
                        : orvi_test::FakeResponse::text(orvi_test::version_fixtures().file(kPath).body);
  });
  auto recovered = catalog.load(clients);
  ASSERT_TRUE(recovered) << recovered.error().to_string();
  EXPECT_EQ(calls.load(), 2);
  EXPECT_TRUE(catalog.cached_entries());
}

}  // namespace
