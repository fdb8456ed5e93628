// The game version catalogue in the real program: the launcher (test build) reaches a TLS fake of
// the official manifest host through its network seams, and the test calls the catalogue commands
// over the browser bridge.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fakes/http_server.h"
#include "support/running_launcher.h"
#include "support/version_fixtures.h"

namespace {

const std::string kPath = "/mc/game/version_manifest_v2.json";

TEST(CatalogBridge, GameVersionsFromTheOfficialManifest) {
#ifndef ORVI_TEST_SEAMS_BUILT
  GTEST_SKIP() << "the launcher was built without the network test seams (ORVI_TEST_SEAMS)";
#endif
  auto server = orvi_test::version_fixtures().serve();
  server->route("piston-meta.mojang.com", kPath, orvi_test::FakeResponse::status_only(503));
  orvi_test::RunningLauncher launcher(orvi_test::seams_to_fake(orvi_test::fixture_hosts(), server->port()));

  // A failed load answers "meta.failed" with the manifest error and keeps nothing.
  auto [failed_status, failed] = launcher.invoke("catalog_game_versions", "{}");
  ASSERT_EQ(failed_status, 400) << failed;
  auto error = nlohmann::json::parse(failed);
  EXPECT_EQ(error["code"], "meta.failed");
  EXPECT_EQ(error["message"],
            "所有下载源都失败了（最后一个错误：服务器返回 503：https://piston-meta.mojang.com" + kPath + "）");

  server->route("piston-meta.mojang.com", kPath, orvi_test::FakeResponse::text(orvi_test::version_fixtures().file(kPath).body));
  auto [status, body] = launcher.invoke("catalog_game_versions", "{}");
  ASSERT_EQ(status, 200) << body;
  EXPECT_EQ(nlohmann::json::parse(body), nlohmann::json::parse(R"(["1.20.1","1.5.2"])"));

  // The rows come from the cache the first load filled: no second download.
  auto [entries_status, entries] = launcher.invoke("catalog_game_version_entries", "{}");
  ASSERT_EQ(entries_status, 200) << entries;
  auto answer = nlohmann::json::parse(entries);
  EXPECT_FALSE(answer.contains("keptAtMs"));
  auto rows = answer["entries"];
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].dump(),
            R"({"category":"snapshot","id":"23w31a","isLatestRelease":false,"isLatestSnapshot":true,"releaseTime":"2023-08-01T10:00:00+00:00"})");
  EXPECT_EQ(rows[1]["isLatestRelease"], true);
  EXPECT_EQ(rows[3]["category"], "ancient");
  EXPECT_EQ(entries.find(R"({"entries":[{"id":"23w31a","category":"snapshot",)"), 0u);  // keys in declared order
  EXPECT_EQ(server->count(kPath), 2u);

  // The next start cannot reach the manifest: the list downloaded before is answered, marked.
  server->route("piston-meta.mojang.com", kPath, orvi_test::FakeResponse::status_only(503));
  ASSERT_TRUE(launcher.restart());
  auto [kept_status, kept] = launcher.invoke("catalog_game_version_entries", "{}");
  ASSERT_EQ(kept_status, 200) << kept;
  auto kept_answer = nlohmann::json::parse(kept);
  EXPECT_EQ(kept_answer["entries"], rows);
  EXPECT_TRUE(kept_answer["keptAtMs"].is_number_unsigned());
}

}  // namespace
