/*
 * Runs the loader profile install against a fake HTTP server and a temporary game folder, then
 * looks at the returned id or error text and at what was left on disk. A test first routes a
 * profile document on a meta host, then installs, then reads back the files under versions and
 * libraries. Routes have to be set before the install call, since the installer fetches during it.
 * The server, the folder and the install context live in the fixture, which gtest builds anew per
 * test, so a profile stored by one test is not seen by another.
 */
#include "core/loaders/profiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "core/loaders/loader_install.h"
#include "fakes/http_server.h"
#include "support/loader_fakes.h"
#include "support/temp_dir.h"
#include "support/version_fixtures.h"

using namespace launcher_core::loaders;
using nlohmann::json;
using orvi_test::FakeResponse;
namespace stdfs = std::filesystem;

namespace {

// Served as the jar body and also hashed and measured for the expected values, so its text can
// change without touching the checks.
const std::string kLoaderJar = "loader jar bytes";
// Has to stay five bytes long: the profile in the first test declares size 5 for this jar, and the
// installed check compares against that.
const std::string kAsmJar = "asm!!";

// Fixes inheritsFrom to 1.20.1, so a test for another game version has to overwrite that key
// before serving the document.
json profile(const std::string& id, json libraries) {
  return {{"id", id}, {"inheritsFrom", "1.20.1"}, {"mainClass", "net.fabricmc.loader.impl.launch.knot.KnotClient"},
          {"libraries", std::move(libraries)}};
}

class MetaProfiles : public ::testing::Test {
 protected:
  std::unique_ptr<orvi_test::FakeHttpServer> server = orvi_test::serve_with_loaders();
  orvi_test::TempDir game;
  // Initialised by a lambda that reads server and game, so both must stay declared above it.
  InstallContext ctx = [&] {
    InstallContext c;
    c.game_dir = game.path();
    c.client = orvi_test::loader_client(*server);
    return c;
  }();

  void SetUp() override {
    server->route("maven.fabricmc.net", "/net/fabricmc/fabric-loader/0.15.0/fabric-loader-0.15.0.jar", FakeResponse::text(kLoaderJar));
    // The companion body is the hash, two spaces and the file name. The first test expects the
    // bare hash in the stored profile, so the rest of the line must be dropped on reading.
    server->route("maven.fabricmc.net", "/net/fabricmc/fabric-loader/0.15.0/fabric-loader-0.15.0.jar.sha1",
                  FakeResponse::text(orvi_test::sha1_hex(kLoaderJar) + "  fabric-loader-0.15.0.jar\n"));
  }
  void serve_profile(const std::string& meta_host, const std::string& path, const json& doc) {
    server->route(meta_host, path, FakeResponse::text(doc.dump()));
  }
  // Folds success and failure into one string for plain comparison. The "ok:" prefix keeps a
  // returned id from passing for an error text.
  std::string error_of(LoaderRef loader, const std::string& game_version = "1.20.1") {
    auto r = install_loader_profile(ctx, game_version, loader);
    return r ? "ok:" + r.value() : r.error().to_string();
  }
};

TEST_F(MetaProfiles, FabricProfileIsCompletedStoredAndCheckedOffline) {
  const std::string id = "fabric-loader-0.15.0-1.20.1";
  // The two libraries take different paths. The first gives neither sha1 nor size, so the install
  // has to find both; the second brings its own, with the hash in upper case.
  serve_profile("meta.fabricmc.net", "/v2/versions/loader/1.20.1/0.15.0/profile/json",
                profile(id, {{{"name", "net.fabricmc:fabric-loader:0.15.0"}, {"url", "https://maven.fabricmc.net/"}},
                             {{"name", "org.ow2.asm:asm:9.6"},
                              {"url", "https://maven.fabricmc.net/"},
                              {"sha1", "ABCDEF0123456789ABCDEF0123456789ABCDEF01"},
                              {"size", 5}}}));
  const LoaderRef loader{LoaderKind::Fabric, "0.15.0"};
  EXPECT_FALSE(loader_installed(game.path(), "1.20.1", loader));
  auto installed = install_mod_loader(ctx, "1.20.1", loader);
  ASSERT_TRUE(installed) << installed.error().to_string();
  EXPECT_EQ(installed.value(), id);

  std::ifstream in(game.path() / "versions" / id / (id + ".json"));
  const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  json doc = json::parse(stored);
  EXPECT_EQ(doc["libraries"][0]["sha1"], orvi_test::sha1_hex(kLoaderJar));
  EXPECT_EQ(doc["libraries"][0]["size"], kLoaderJar.size());
  // The profile's own hash is kept but stored in lower case.
  EXPECT_EQ(doc["libraries"][1]["sha1"], "abcdef0123456789abcdef0123456789abcdef01");
  EXPECT_EQ(doc["libraries"][1]["size"], 5);
  EXPECT_EQ(stored, doc.dump(2) + "\n");  // keys in byte order, two spaces, one line feed
  // A library that already carries a hash must not cost a request for its companion.
  EXPECT_EQ(server->count("/org/ow2/asm/asm/9.6/asm-9.6.jar.sha1"), 0u);

  // Profile there, library files not yet: not installed. Files in place: installed; one gone: not.
  EXPECT_FALSE(loader_installed(game.path(), "1.20.1", loader));
  const auto loader_jar = game.path() / "libraries/net/fabricmc/fabric-loader/0.15.0/fabric-loader-0.15.0.jar";
  stdfs::create_directories(loader_jar.parent_path());
  // The stream is a temporary, closed at the end of the statement, so the bytes are on disk before
  // the next check.
  std::ofstream(loader_jar) << kLoaderJar;
  stdfs::create_directories(game.path() / "libraries/org/ow2/asm/asm/9.6");
  // Ten bytes where the profile declares five, so the file exists but does not count.
  std::ofstream(game.path() / "libraries/org/ow2/asm/asm/9.6/asm-9.6.jar") << "wrong size";
  EXPECT_FALSE(loader_installed(game.path(), "1.20.1", loader));
  // Opening truncates, so these five bytes replace the ten. The sha1 in the profile is not the
  // hash of them and the answer is still true: this check goes by size, not by hash.
  std::ofstream(game.path() / "libraries/org/ow2/asm/asm/9.6/asm-9.6.jar") << kAsmJar;
  EXPECT_TRUE(loader_installed(game.path(), "1.20.1", loader));
  stdfs::remove(loader_jar);
  EXPECT_FALSE(loader_installed(game.path(), "1.20.1", loader));
  EXPECT_FALSE(loader_installed(game.path(), "1.12.2", {LoaderKind::Fabric, "0.15.0"}));

  // A second install is answered from disk.
  server->clear_requests();
  // The loader jar was removed above and is still gone, yet no request is made: the stored profile
  // alone answers the install, and library files are not fetched here.
  ASSERT_TRUE(install_mod_loader(ctx, "1.20.1", loader));
  EXPECT_TRUE(server->requests().empty());
}

// Each row has its own loader version, hence its own id and meta path, so no row can be answered
// by a profile from an earlier one.
TEST_F(MetaProfiles, LibraryAddressesAreHeldToTheLoaderRepositories) {
  struct Case {
    const char* version;
    json library;
    // Null means the row accepts either of two error prefixes, an unusable file path or a failed
    // download, instead of one exact text.
    const char* expected;
  };
  const std::string refused = "加载器安装器有问题：库 a:b:1 的下载地址不在加载器的官方仓库";
  // Rows 1 to 5 each break one thing about the address: the host, the port, the scheme, an added
  // query, a user name before the host. Row 7 has an accepted host but a path that climbs out of
  // its folder. Row 9 spells out 443, the https default, so it passes the address check and fails
  // only later, at the checksum.
  const Case cases[] = {
      {"1", {{"name", "a:b:1"}, {"url", "https://evil.example.net/"}}, refused.c_str()},
      {"2", {{"name", "a:b:1"}, {"url", "https://maven.fabricmc.net:8443/"}}, refused.c_str()},
      {"3", {{"name", "a:b:1"}, {"url", "http://maven.fabricmc.net/"}}, refused.c_str()},
      {"4", {{"name", "a:b:1"}, {"downloads", {{"artifact", {{"url", "https://maven.fabricmc.net/a.jar?x=1"}}}}}}, refused.c_str()},
      {"5", {{"name", "a:b:1"}, {"downloads", {{"artifact", {{"url", "https://user@maven.fabricmc.net/a.jar"}}}}}}, refused.c_str()},
      {"6", {{"name", "not a coordinate"}}, "加载器安装器有问题：库坐标格式无效：not a coordinate"},
      {"7", {{"name", "a:b:1"}, {"downloads", {{"artifact", {{"path", "../../x.jar"}, {"url", "https://maven.fabricmc.net/x"}}}}}},
       nullptr},
      {"8", {{"name", "a:b:1"}, {"downloads", {{"artifact", {{"url", "::not a url"}}}}}}, "加载器安装器有问题：加载器库的下载地址无效"},
      // The sha1 companion is missing: Fabric fails with the fetch's error.
      {"9", {{"name", "a:b:1"}, {"url", "https://maven.fabricmc.net:443/"}}, nullptr},
  };
  for (const auto& c : cases) {
    const std::string id = std::string("fabric-loader-") + c.version + "-1.20.1";
    // json::array makes a one-element list for certain; bare braces around a single json value can
    // be taken as a copy of it.
    serve_profile("meta.fabricmc.net", std::string("/v2/versions/loader/1.20.1/") + c.version + "/profile/json",
                  profile(id, json::array({c.library})));
    const std::string got = error_of({LoaderKind::Fabric, c.version});
    if (c.expected) EXPECT_EQ(got, c.expected) << c.version;
    else EXPECT_TRUE(got.starts_with("文件路径不安全") || got.starts_with("所有下载源都失败了")) << c.version << " " << got;
    // A failed install must not leave a version folder behind, not even an empty one.
    EXPECT_FALSE(stdfs::exists(game.path() / "versions" / id)) << c.version;
  }
  serve_profile("meta.fabricmc.net", "/v2/versions/loader/1.20.1/10/profile/json", profile("other-id", json::array({{{"name", "a:b:1"}}})));
  EXPECT_EQ(error_of({LoaderKind::Fabric, "10"}), "加载器安装器有问题：版本描述与 Minecraft 1.20.1 的加载器 fabric-loader-10-1.20.1 不匹配");
  // An empty array, as opposed to a missing key, is also turned down.
  serve_profile("meta.fabricmc.net", "/v2/versions/loader/1.20.1/11/profile/json", profile("fabric-loader-11-1.20.1", json::array()));
  EXPECT_EQ(error_of({LoaderKind::Fabric, "11"}), "加载器安装器有问题：加载器版本描述没有库文件");
  EXPECT_TRUE(error_of({LoaderKind::Fabric, "12"}).starts_with("所有下载源都失败了"));
}

// The served id lacks the "legacy-" prefix, and the install answers and stores the prefixed one.
// For Fabric a differing id is an error, as with version 10 above.
TEST_F(MetaProfiles, LegacyFabricRepairsTheIdAndToleratesAMissingChecksum) {
  json doc = profile("fabric-loader-0.15.11-1.8.9", json::array({{{"name", "a:b:1"}, {"url", "https://maven.legacyfabric.net"}}}));
  doc["inheritsFrom"] = "1.8.9";
  serve_profile("meta.legacyfabric.net", "/v2/versions/loader/1.8.9/0.15.11/profile/json", doc);
  EXPECT_EQ(error_of({LoaderKind::LegacyFabric, "0.15.11"}, "1.8.9"), "ok:legacy-fabric-loader-0.15.11-1.8.9");
  auto stored = read_loader_profile(game.path(), "1.8.9", "legacy-fabric-loader-0.15.11-1.8.9");
  ASSERT_TRUE(stored);
  // The unknown checksum is left unset. The same gap makes the install fail for Fabric in row 9
  // above.
  EXPECT_FALSE(stored->libraries[0].sha1);
}

}  // namespace
