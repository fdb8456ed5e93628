/*
 * Runs the loader catalogue against a fake HTTP server that answers under the real host names, and
 * checks which versions come back, in which order and with which stability. A test routes an
 * answer, calls loader_versions, neoforge_versions or maven_metadata_versions through the
 * fixture's client, and compares the rows as short strings. Routing the same path again replaces
 * its answer, so the steps within one test build on each other and their order matters. The
 * remaining tests call the version comparison and the metadata reader directly, without a server.
 */
#include "core/loaders/catalog.h"
#include "core/loaders/rules.h"

#include <gtest/gtest.h>

#include "fakes/http_server.h"
#include "support/loader_fakes.h"

using namespace launcher_core::loaders;
using orvi_test::FakeResponse;

namespace {

// Each version gets a space in front and a newline behind its element; the rows expected below
// have neither, so the reader has to trim.
std::string metadata(std::initializer_list<const char*> versions) {
  std::string xml = "<?xml version=\"1.0\"?><metadata><groupId>g</groupId><versioning><versions>";
  for (const char* v : versions) xml += std::string("<version> ") + v + "</version>\n";
  return xml + "</versions></versioning></metadata>";
}

// The server is declared before the client because members are initialised in that order and the
// client is built from it. Each test gets a fresh fixture, so routes and request counts don't
// carry over.
class Catalogs : public ::testing::Test {
 protected:
  std::unique_ptr<orvi_test::FakeHttpServer> server = orvi_test::serve_with_loaders();
  launcher_core::net::ClientHandle client = orvi_test::loader_client(*server);
  LoaderEndpoints endpoints;

  // The rows of a list that must have loaded (a failure shows its text instead).
  std::vector<std::string> versions(const launcher_core::Result<std::vector<LoaderVersion>, launcher_core::install::InstallError>& r) {
    // The error text becomes a row of its own, so a check for an empty list also fails when the
    // call failed.
    if (!r) return {"error: " + r.error().to_string()};
    return versions(r.value());
  }
  std::vector<std::string> versions(const std::vector<LoaderVersion>& rows) {
    std::vector<std::string> out;
    // A trailing "?" marks an unstable row: 0.17.0 with stable false reads "0.17.0?".
    for (const auto& r : rows) out.push_back(r.version + (r.stable ? "" : "?"));
    return out;
  }
};

// Parts compare as numbers, so 1.10 is above 1.9. A pre-release tag ranks below its release, while
// an extra numeric part ranks above: 1.20.0 is newer than 1.20, not equal to it.
TEST(CatalogOrder, CompareVersions) {
  EXPECT_GT(compare_versions("21.1.1", "21.1.1-beta"), 0);
  EXPECT_GT(compare_versions("21.1.1-beta", "21.1.1-alpha"), 0);
  EXPECT_GT(compare_versions("1.10", "1.9"), 0);
  EXPECT_EQ(compare_versions("1.x", "1.0"), 0);
  EXPECT_LT(compare_versions("1.20", "1.20.0"), 0);
  // The game version may be repeated at the end either as written or as "mc" with its dots
  // removed; both forms go.
  EXPECT_EQ(strip_game_suffix("10.12.2.1147-1.7.2", "1.7.2"), "10.12.2.1147");
  EXPECT_EQ(strip_game_suffix("10.12.2.1147-mc172", "1.7.2"), "10.12.2.1147");
}

TEST_F(Catalogs, MetaServiceLists) {
  // Eight entries give six rows: the second 0.16.10 is a duplicate and "bad version" is dropped.
  // An entry may also be an array of version and flag. Without a flag the version text decides, so
  // 1.0 is stable and 0.16.0-beta.1 is not.
  server->route("meta.fabricmc.net", "/v2/versions/loader/1.21.1",
                FakeResponse::text(R"([{"loader":{"version":"0.16.9","stable":true},"x":1},
                                       {"loader":{"version":"0.16.10"}},{"loader":["0.16.0-beta.1",null]},
                                       {"loader":{"version":"0.16.10","stable":true}},{"loader":{"version":"bad version"}},
                                       {"loader":{"version":"1.0"}},{"loader":{"version":"1.0.0"}},
                                       {"loader":{"version":"0.17.0","stable":false}}])"));
  auto rows = loader_versions(*client, endpoints, "1.21.1", LoaderKind::Fabric);
  ASSERT_TRUE(rows) << rows.error().to_string();
  EXPECT_EQ(versions(*rows), (std::vector<std::string>{"1.0.0", "1.0", "0.17.0?", "0.16.10", "0.16.9", "0.16.0-beta.1?"}));

  // An unsupported pair asks nothing; Quilt uses /v3; 404 and 400 are empty lists.
  EXPECT_TRUE(versions(loader_versions(*client, endpoints, "1.12.2", LoaderKind::Fabric)).empty());
  EXPECT_TRUE(versions(loader_versions(*client, endpoints, "1.21.1", LoaderKind::Quilt)).empty());
  // The request count tells an empty answer from a question never asked: Quilt was asked once,
  // Fabric for 1.12.2 not at all.
  EXPECT_EQ(server->count("/v3/versions/loader/1.21.1"), 1u);
  server->route("meta.babric.glass-launcher.net", "/v2/versions/loader/b1.7.3", FakeResponse::status_only(400));
  EXPECT_TRUE(versions(loader_versions(*client, endpoints, "b1.7.3", LoaderKind::Babric)).empty());
  EXPECT_EQ(server->count("/v2/versions/loader/1.12.2"), 0u);

  // Unlike 404 and 400, a 500 is an error, so an outage is not taken for a game version without
  // loaders.
  server->route("meta.fabricmc.net", "/v2/versions/loader/1.21", FakeResponse::status_only(500));
  auto failed = loader_versions(*client, endpoints, "1.21", LoaderKind::Fabric);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(), "服务器返回 500：https://meta.fabricmc.net/v2/versions/loader/1.21");
  // Valid JSON of the wrong shape, an object where a list belongs, is an error too.
  server->route("meta.fabricmc.net", "/v2/versions/loader/1.21", FakeResponse::text("{}"));
  failed = loader_versions(*client, endpoints, "1.21", LoaderKind::Fabric);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().to_string().starts_with("返回的数据格式不对：")) << failed.error().to_string();
}

TEST_F(Catalogs, ForgeAndNeoForge) {
  // 1.20.10-1.0 also begins with "1.20.1", so the match has to include the dash after the game
  // version.
  server->route("maven.minecraftforge.net", "/net/minecraftforge/forge/maven-metadata.xml",
                FakeResponse::text(metadata({"1.20.1-47.2.0", "1.20.10-1.0", "1.20.1-47.1.0", "1.7.10-10.13.4.1614-1.7.10",
                                             "1.12.2-14.23.5.2860"})));
  auto forge = loader_versions(*client, endpoints, "1.20.1", LoaderKind::Forge);
  ASSERT_TRUE(forge) << forge.error().to_string();
  EXPECT_EQ(versions(*forge), (std::vector<std::string>{"47.2.0", "47.1.0"}));
  EXPECT_EQ(versions(loader_versions(*client, endpoints, "1.7.10", LoaderKind::Forge)),
            (std::vector<std::string>{"10.13.4.1614"}));
  // Goes back from the short loader version to the full published one. The two parts alone can't
  // give it: 1.7.10 repeats the game version at the end, 1.12.2 does not.
  EXPECT_EQ(maven_metadata_versions(*client, endpoints, "1.7.10", "10.13.4.1614"), "1.7.10-10.13.4.1614-1.7.10");
  EXPECT_EQ(maven_metadata_versions(*client, endpoints, "1.12.2", "14.23.5.2860"), "1.12.2-14.23.5.2860");
  // An unchanged count shows that the next lookup is answered from metadata fetched earlier.
  const size_t asked = server->count("/net/minecraftforge/forge/maven-metadata.xml");
  EXPECT_EQ(maven_metadata_versions(*client, endpoints, "1.20.1", "47.2.0"), "1.20.1-47.2.0");
  EXPECT_EQ(server->count("/net/minecraftforge/forge/maven-metadata.xml"), asked);

  // In the current list the game version comes from the first two numbers, so 21.1.77 belongs to
  // 1.21.1 and 20.2.3-beta to 1.20.2; 21.1.9+x is dropped. The old list carries the game version
  // as a prefix, and 47.2.0, which has none, is dropped.
  server->route("maven.neoforged.net", "/releases/net/neoforged/neoforge/maven-metadata.xml",
                FakeResponse::text(metadata({"20.2.3-beta", "21.1.77", "21.1.9+x", "21.1.100"})));
  server->route("maven.neoforged.net", "/releases/net/neoforged/forge/maven-metadata.xml",
                FakeResponse::text(metadata({"1.20.1-47.1.106", "1.20.1-47.1.5", "47.2.0"})));
  auto neo = neoforge_versions(*client, endpoints);
  ASSERT_TRUE(neo) << neo.error().to_string();
  std::vector<std::string> rows;
  for (const auto& r : *neo) rows.push_back(r.version + "@" + r.game_version + (r.stable ? "" : "?"));
  EXPECT_EQ(rows, (std::vector<std::string>{"47.1.106@1.20.1", "47.1.5@1.20.1", "21.1.100@1.21.1", "21.1.77@1.21.1",
                                            "20.2.3-beta@1.20.2?"}));
  EXPECT_EQ(versions(loader_versions(*client, endpoints, "1.21.1", LoaderKind::NeoForge)),
            (std::vector<std::string>{"21.1.100", "21.1.77"}));

  // The old list failing costs only its rows; the current one failing fails the call.
  server->route("maven.neoforged.net", "/releases/net/neoforged/forge/maven-metadata.xml", FakeResponse::status_only(500));
  // Both hosts have to fail, since a list has more than one source. The three rows left are those
  // of the current list.
  server->route("maven.creeperhost.net", "/releases/net/neoforged/forge/maven-metadata.xml", FakeResponse::status_only(500));
  auto without_old = neoforge_versions(*client, endpoints);
  ASSERT_TRUE(without_old) << without_old.error().to_string();
  EXPECT_EQ(without_old->size(), 3u);
  server->route("maven.neoforged.net", "/releases/net/neoforged/neoforge/maven-metadata.xml", FakeResponse::status_only(503));
  server->route("maven.creeperhost.net", "/releases/net/neoforged/neoforge/maven-metadata.xml", FakeResponse::status_only(503));
  auto failed = neoforge_versions(*client, endpoints);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().to_string().starts_with("所有下载源都失败了")) << failed.error().to_string();
}

// The body also holds a plain 1.0, so a refusal covers the whole document and not just the version
// that uses the entity. The three forms are an internal, a parameter and an external entity.
TEST(MavenMetadata, ADocumentDeclaringAnyEntityIsRefusedUnread) {
  const std::string body = "<metadata><versioning><versions><version>&a;</version><version>1.0</version></versions>"
                           "</versioning></metadata>";
  for (const std::string doctype : {
           "<!DOCTYPE metadata [<!ENTITY a \"xxxxxxxxxxxxxxxx\">]>",
           "<!DOCTYPE metadata [<!ENTITY % p \"x\"><!ENTITY a \"y\">]>",
           "<!DOCTYPE metadata [<!ENTITY a SYSTEM \"file:///etc/hostname\">]>",
       }) {
    auto values = maven_metadata_values("<?xml version=\"1.0\"?>" + doctype + body);
    ASSERT_FALSE(values) << doctype;
    EXPECT_NE(values.error().find("实体"), std::string::npos);
  }
  // A document type without entities is read as before.
  auto plain = maven_metadata_values("<?xml version=\"1.0\"?><!DOCTYPE metadata><metadata><version>2.0</version></metadata>");
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, std::vector<std::string>{"2.0"});
}

TEST_F(Catalogs, ACatalogWhoseSourcesDeclareEntitiesFailsWithTheReason) {
  // About 48 KB as sent, but 2000 references to 4096 characters would expand to some 8 MB.
  std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE metadata [<!ENTITY a \"" + std::string(4096, 'x') +
                     "\">]><metadata><versions>";
  for (int i = 0; i < 2000; ++i) bomb += "<version>&a;</version>";
  bomb += "</versions></metadata>";
  server->route("maven.neoforged.net", "/releases/net/neoforged/neoforge/maven-metadata.xml", FakeResponse::text(bomb));
  server->route("maven.creeperhost.net", "/releases/net/neoforged/neoforge/maven-metadata.xml", FakeResponse::text(bomb));
  auto failed = neoforge_versions(*client, endpoints);
  ASSERT_FALSE(failed);
  // Each refused source counts as a malformed answer (the log holds the reason).
  EXPECT_NE(failed.error().to_string().find("返回的数据格式不对"), std::string::npos) << failed.error().to_string();
}

}  // namespace
