/*
 * Checks how a version id is turned into one complete document: read it from disk, fetch official
 * versions that are missing, follow the parent links and merge the chain. A local fake server
 * stands in for the official hosts, so the tests can count requests and swap a reply. Documents
 * put on disk beforehand decide which part of the chain needs the network. Each test gets its own
 * server, client and game directory, so the counts start at zero.
 */
#include "core/install/vanilla/resolve.h"

#include <gtest/gtest.h>

#include "fakes/http_server.h"
#include "support/temp_dir.h"
#include "support/version_fixtures.h"

using namespace launcher_core::install;
using namespace launcher_core::install::vanilla;
using launcher_core::meta::MetaError;
namespace stdfs = std::filesystem;

namespace {

const std::string kManifestPath = "/mc/game/version_manifest_v2.json";

// The order of the members matters: the client is built from the running server, so the server is
// declared first. Destruction runs in reverse, and the client goes before the server it talks to.
class VersionResolution : public ::testing::Test {
 protected:
  const orvi_test::VersionFixtures& fx = orvi_test::version_fixtures();
  std::unique_ptr<orvi_test::FakeHttpServer> server = fx.serve();
  launcher_core::net::ClientHandle client = orvi_test::fixture_client(*server);
  orvi_test::TempDir game;

  // The id given here names the folder and the file. The id inside the text may differ, and one
  // test below relies on that.
  void put(const std::string& id, const std::string& text) {
    orvi_test::write_file(game / ("versions/" + id + "/" + id + ".json"), text);
  }
  // Returns a marker on success, so a call that should have failed shows up as a plain text
  // mismatch.
  std::string resolve_error(const std::string& id) {
    auto r = resolve_version_json(game.path(), id, *client);
    return r ? "<resolved>" : r.error().to_string();
  }
};

TEST_F(VersionResolution, LoaderOnDiskFetchesItsParentAndMerges) {
  // Only the loader document is on disk; its parent has to come from the server.
  put(orvi_test::kLoaderId, fx.documents.at(orvi_test::kLoaderId));
  auto v = resolve_version_json(game.path(), orvi_test::kLoaderId, *client);
  ASSERT_TRUE(v) << v.error().to_string();
  EXPECT_EQ(v->id, orvi_test::kLoaderId);
  EXPECT_FALSE(v->inherits_from);
  EXPECT_EQ(v->jar, orvi_test::kModernId);  // the root's jar, filled from its id
  EXPECT_EQ(v->main_class, "net.fabricmc.loader.impl.launch.knot.KnotClient");
  ASSERT_GE(v->libraries.size(), 3u);
  // The child's libraries come first in the merged list, the parent's follow.
  EXPECT_EQ(v->libraries[0].name, "net.fabricmc:fabric-loader:0.15.0");
  EXPECT_EQ(v->libraries[2].name, "org.lwjgl:lwjgl:3.3.1");
  EXPECT_EQ(v->arguments->jvm.back().form.index(), 0u);
  // The fetched parent is stored byte for byte as served, not as a merged or rewritten document.
  // That is what lets the second run work from disk.
  EXPECT_EQ(orvi_test::read_file(game / "versions/1.20.1/1.20.1.json"), fx.documents.at(orvi_test::kModernId));
  EXPECT_EQ(server->count(kManifestPath), 1u);

  // Everything on disk now: no network at all.
  server->clear_requests();
  ASSERT_TRUE(resolve_version_json(game.path(), orvi_test::kLoaderId, *client));
  EXPECT_TRUE(server->requests().empty());
}

TEST_F(VersionResolution, LoopsAndTheDepthLimit) {
  put("a", R"({"id":"a","inheritsFrom":"b"})");
  put("b", R"({"id":"b","inheritsFrom":"a"})");
  put("self", R"({"id":"self","inheritsFrom":"self"})");
  // The message lists the chain including the id that closes the loop, so a user can see which
  // file points back.
  EXPECT_EQ(resolve_error("a"), "版本继承关系出现循环或层数过多：a → b → a");
  EXPECT_EQ(resolve_error("self"), "版本继承关系出现循环或层数过多：self → self");
  // The inner ids count, not the folder names.
  put("folder", R"({"id":"renamed","inheritsFrom":"renamed"})");
  EXPECT_EQ(resolve_error("folder"), "版本继承关系出现循环或层数过多：renamed → renamed");

  // Builds a chain of eight documents, each with one library of its own. For i = 1 the text is
  // {"id":"d1","inheritsFrom":"d2","libraries":[{"name":"l:d1:1"}]}.
  for (int i = 1; i <= 8; ++i) {
    const std::string id = "d" + std::to_string(i);
    put(id, i < 8 ? R"({"id":")" + id + R"(","inheritsFrom":"d)" + std::to_string(i + 1) + R"(","libraries":[{"name":"l:)" + id + R"(:1"}]})"
                  : R"({"id":"d8","jar":"own","libraries":[{"name":"l:d8:1"}]})");
  }
  // Eight documents are still accepted, and each adds its library, with the nearest child's in
  // front.
  auto eight = resolve_version_json(game.path(), "d1", *client);
  ASSERT_TRUE(eight) << eight.error().to_string();
  EXPECT_EQ(eight->libraries.size(), 8u);
  EXPECT_EQ(eight->libraries.front().name, "l:d1:1");
  EXPECT_EQ(eight->jar, "own");  // a root with a jar keeps it
  // Gives the last document a parent, which would make nine. The limit is applied before the ninth
  // is looked up.
  put("d8", R"({"id":"d8","inheritsFrom":"never-seen"})");
  EXPECT_EQ(resolve_error("d1"), "版本继承关系出现循环或层数过多：d1 → d2 → d3 → d4 → d5 → d6 → d7 → d8 → never-seen");
  // Holds for the whole test: loops and the depth limit are found without asking the server, not
  // even for never-seen.
  EXPECT_TRUE(server->requests().empty());
}

TEST_F(VersionResolution, OfficialDownloadFailures) {
  EXPECT_EQ(resolve_error("0.0.0-unknown"), "找不到版本 0.0.0-unknown");
  // An unknown id costs one manifest request, since the manifest is what tells whether the version
  // exists.
  EXPECT_EQ(server->count(kManifestPath), 1u);
  EXPECT_EQ(resolve_error("1.20.1-Pre"), "找不到版本 1.20.1-Pre");  // ids are matched exactly
  EXPECT_EQ(resolve_error("../escape"), "版本号不合法：../escape");
  put("child", R"({"id":"child","inheritsFrom":""})");
  EXPECT_EQ(resolve_error("child"), "版本号不合法：");

  // An error page with a success status: the manifest's SHA-1 refuses it and nothing is written.
  const auto& served = fx.file("/v1/packages/" + orvi_test::sha1_hex(fx.documents.at(orvi_test::kOldId)) + "/1.5.2.json");
  // Replaces the reply for this one document; the manifest still carries the SHA-1 of the real
  // one.
  server->route(served.host, served.path, orvi_test::FakeResponse::text("<html>maintenance</html>"));
  const std::string error = resolve_error(orvi_test::kOldId);
  // Compared as a prefix, because the message goes on with the hash of the page that was actually
  // received.
  EXPECT_EQ(error.rfind("版本 1.5.2 的描述文件校验失败：应为 " + orvi_test::sha1_hex(fx.documents.at(orvi_test::kOldId)) + "，实际 ", 0), 0u)
      << error;
  // Not even the version's folder is made, so a failed download can't be mistaken for an installed
  // version.
  EXPECT_FALSE(stdfs::exists(game / "versions/1.5.2"));

  // A damaged file on disk is not replaced by resolution: it is a parse failure.
  put(orvi_test::kOldId, "{");
  EXPECT_EQ(resolve_error(orvi_test::kOldId), "版本 1.5.2 的描述文件格式不对");
}

TEST_F(VersionResolution, FetchReplacesADamagedFileWhole) {
  put(orvi_test::kOldId, "{ damaged");
  // Unlike resolving, fetching goes to the server even if a file is there, which makes it the way
  // to repair a damaged one.
  ASSERT_TRUE(fetch_official_version_json(game.path(), orvi_test::kOldId, *client));
  EXPECT_EQ(orvi_test::read_file(game / "versions/1.5.2/1.5.2.json"), fx.documents.at(orvi_test::kOldId));
  ASSERT_TRUE(fetch_official_version_json(game.path(), orvi_test::kOldId, *client));
  EXPECT_EQ(server->count(kManifestPath), 2u);  // the manifest is never kept
}

}  // namespace
