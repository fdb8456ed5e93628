/*
 * Runs whole game file installs against a local server and a temporary game folder, then compares
 * the resulting tree, class path, progress stages and requests with what the fixtures expect. The
 * fixture class holds the server, the download context, the cancel token and the collected
 * reports, which all installs within one test share. A test with several installs therefore clears
 * the reports or requests before it checks them again. The last test is separate and covers the
 * text of each kind of install error.
 */
#include "core/install/vanilla/game_files.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/install/vanilla/resolve.h"
#include "fakes/http_server.h"
#include "support/temp_dir.h"
#include "support/version_fixtures.h"

using namespace launcher_core::install;
using namespace launcher_core::install::vanilla;
namespace meta = launcher_core::meta;
namespace download = launcher_core::net::download;
namespace stdfs = std::filesystem;

namespace {

// Compares with a default-made snapshot, so any figure that differs from its default makes this
// false.
bool all_zero(const download::ProgressSnapshot& p) { return p == download::ProgressSnapshot{}; }

// Each test gets a new object, so the game folder, reports and cancel token start fresh. Members
// are initialised in the order they are declared: the server needs fx, and ctx needs the server.
class GameFiles : public ::testing::Test {
 protected:
  const orvi_test::VersionFixtures& fx = orvi_test::version_fixtures();
  std::unique_ptr<orvi_test::FakeHttpServer> server = fx.serve();
  orvi_test::TempDir game;
  // Must stay below server, because the lambda uses it while the object is being built.
  download::DownloadContext ctx = [&] {
    download::DownloadContext c;
    c.client = orvi_test::fixture_client(*server);
    c.concurrency = 4;
    return c;
  }();
  // Fixed to the Linux profile, so the library rules do not depend on the machine that runs the
  // tests.
  meta::RuleEnv env = meta::rule_env_for(launcher_core::HostProfile::linux());
  launcher_core::jobs::CancelToken cancel;
  // Grows with every install in a test until it is cleared.
  std::vector<GameFilesProgress> reports;

  // Resolves the version first, which may fetch its document, and passes a failure there on as the
  // install's own result. Only the second step gets the cancel token and sends reports.
  launcher_core::Result<VanillaFiles, InstallError> install(const std::string& id) {
    auto version = resolve_version_json(game.path(), id, *ctx.client);
    if (!version) return launcher_core::err(std::move(version).error());
    return install_vanilla_files(*version, game.path(), env, ctx, cancel,
                                 [&](const GameFilesProgress& p) { reports.push_back(p); });
  }
  // Skips resolving and hands the text straight to the installer. The text must parse, since the
  // result is used without a check.
  launcher_core::Result<VanillaFiles, InstallError> install_doc(const std::string& text) {
    return install_vanilla_files(*meta::parse_version_json("t", text), game.path(), env, ctx, cancel,
                                 [&](const GameFilesProgress& p) { reports.push_back(p); });
  }
  // Joins neighbouring reports of the same stage: 0, 0, 1, 1 becomes 0, 1. A stage that came back
  // later would be listed again, so the tests check the order too.
  std::vector<int> stages() const {
    std::vector<int> out;
    for (const auto& r : reports)
      if (out.empty() || out.back() != r.stage) out.push_back(r.stage);
    return out;
  }
  // Sorted because up to four downloads run at once and their requests can arrive in any order.
  // Repeats are kept, so a file fetched twice shows up.
  std::vector<std::string> fetched_paths() const {
    std::vector<std::string> out;
    for (const auto& r : server->requests()) out.push_back(r.path);
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(GameFiles, ModernVersionIntoAnEmptyGameDirectory) {
  auto files = install(orvi_test::kModernId);
  ASSERT_TRUE(files) << files.error().to_string() << " " << files.error().source_text();
  EXPECT_EQ(orvi_test::tree(game.path()), fx.expected.at(orvi_test::kModernId));
  // The folder is made and returned even though this version never reaches stage 2.
  EXPECT_TRUE(stdfs::is_directory(game / "versions/1.20.1/natives-linux-x86_64"));
  EXPECT_EQ(files->natives_folder, game / "versions/1.20.1/natives-linux-x86_64");
  EXPECT_EQ(files->client_jar, game / "versions/1.20.1/1.20.1.jar");
  // The comparison includes the order, with the client jar last. The lwjgl natives jar is an
  // ordinary class path entry here, not an archive to unpack.
  EXPECT_EQ(files->classpath, (std::vector<stdfs::path>{game / "libraries/org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar",
                                                        game / "libraries/org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar",
                                                        game / "versions/1.20.1/1.20.1.jar"}));
  EXPECT_EQ(files->asset_index_id, "5");
  EXPECT_EQ(files->logging_config, game / "assets/log_configs/client-1.12.xml");
  EXPECT_FALSE(files->legacy_assets_dir);
  EXPECT_FALSE(files->map_to_resources);
  EXPECT_EQ(stages(), (std::vector<int>{0, 1}));  // no natives archives: no stage 2
  // Stage 0 starts with a single file to fetch.
  EXPECT_EQ(reports.front().figures.total_files, 1u);
  EXPECT_EQ(reports.back().figures.done_files, reports.back().figures.total_files);
  for (const auto& r : server->requests()) EXPECT_NE(r.path, "/not-served.jar");
}

TEST_F(GameFiles, OldVersionUnpacksNativesAndLaysOutLegacyAssets) {
  auto files = install(orvi_test::kOldId);
  ASSERT_TRUE(files) << files.error().to_string() << " " << files.error().source_text();
  EXPECT_EQ(orvi_test::tree(game.path()), fx.expected.at(orvi_test::kOldId));
  EXPECT_EQ(files->legacy_assets_dir, game / "resources");
  EXPECT_TRUE(files->map_to_resources);
  // The placeholders are passed on unfilled.
  EXPECT_EQ(files->version.minecraft_arguments, "${auth_player_name} ${auth_session} --gameDir ${game_directory}");
  EXPECT_EQ(stages(), (std::vector<int>{0, 1, 2}));
  // The last report belongs to stage 2, which carries no download figures.
  EXPECT_TRUE(all_zero(reports.back().figures));
  // Natives archives stay off the class path.
  EXPECT_EQ(files->classpath, (std::vector<stdfs::path>{game / "libraries/net/java/jinput/jinput/2.0.5/jinput-2.0.5.jar",
                                                        game / "versions/1.5.2/1.5.2.jar"}));
}

TEST_F(GameFiles, LoaderVersionOverItsParent) {
  // The loader's document has to be on disk before the install, which looks it up in the game
  // folder. Its parent is not written here and has to be fetched.
  orvi_test::write_file(game / "versions" / orvi_test::kLoaderId / (std::string(orvi_test::kLoaderId) + ".json"),
                        fx.documents.at(orvi_test::kLoaderId));
  auto files = install(orvi_test::kLoaderId);
  ASSERT_TRUE(files) << files.error().to_string() << " " << files.error().source_text();
  EXPECT_EQ(orvi_test::tree(game.path()), fx.expected.at(orvi_test::kLoaderId));
  // The client jar is the parent's and stays in the parent's folder, while the natives folder
  // belongs to the loader version.
  EXPECT_EQ(files->client_jar, game / "versions/1.20.1/1.20.1.jar");
  EXPECT_EQ(files->natives_folder, game / "versions" / orvi_test::kLoaderId / "natives-linux-x86_64");
  EXPECT_EQ(files->classpath.front(), game / "libraries/net/fabricmc/fabric-loader/0.15.0/fabric-loader-0.15.0.jar");
}

TEST_F(GameFiles, RepairFetchesOnlyWhatIsMissingOrDamaged) {
  // A complete install comes first, so that everything fetched later is due to the damage done
  // below.
  ASSERT_TRUE(install(orvi_test::kOldId));
  const auto& expected = fx.expected.at(orvi_test::kOldId);
  const std::string jinput = "libraries/net/java/jinput/jinput/2.0.5/jinput-2.0.5.jar";
  // Any stored object will do; the loop ends up with the last one in the map.
  std::string object;
  for (const auto& [rel, body] : expected)
    if (rel.rfind("assets/objects/", 0) == 0) object = rel;
  // Five kinds of damage: a missing library, an object and a client jar with wrong content, a
  // missing unpacked native and a missing laid-out asset. Only the first three need the network,
  // as the other two are made again from files in the game folder.
  stdfs::remove(game / jinput);
  orvi_test::write_file(game / object, "corrupted");
  orvi_test::write_file(game / "versions/1.5.2/1.5.2.jar", "truncated");
  stdfs::remove(game / "versions/1.5.2/natives-linux-x86_64/liblwjgl.so");
  stdfs::remove(game / "resources/lang/en_US.lang");
  // Without this and the next line the first install's requests would be counted too, and the
  // stages would read 0, 1, 2, 0, 1, 2.
  server->clear_requests();
  reports.clear();

  auto again = install(orvi_test::kOldId);
  ASSERT_TRUE(again) << again.error().to_string();
  EXPECT_EQ(orvi_test::tree(game.path()), expected);
  // For the library and the object, the server path is the local path without its leading folder.
  // The client jar's path contains the SHA-1 of its expected content.
  std::vector<std::string> want = {"/" + jinput.substr(std::string("libraries/").size()),
                                   "/" + object.substr(std::string("assets/objects/").size()),
                                   fx.file("/v1/objects/" + orvi_test::sha1_hex(expected.at("versions/1.5.2/1.5.2.jar")) +
                                           "/client.jar").path};
  std::sort(want.begin(), want.end());
  // An exact match: the intact files, the asset index and the version document are not asked for
  // again.
  EXPECT_EQ(fetched_paths(), want);
  EXPECT_EQ(stages(), (std::vector<int>{0, 1, 2}));
}

TEST_F(GameFiles, Errors) {
  // No client download and no jar on disk.
  auto no_client = install_doc(R"({"id":"bare"})");
  ASSERT_FALSE(no_client);
  EXPECT_EQ(no_client.error().to_string(), "版本 bare 缺少客户端下载信息");
  // The refusal comes before any stage begins.
  EXPECT_TRUE(reports.empty());

  // A jar already there is used as it is; a library a loader installer should have made is not.
  orvi_test::write_file(game / "versions/bare/bare.jar", "anything");
  // The empty url marks a library that cannot be downloaded. Without an asset index in the
  // document there is no stage 0, so stage 1 is the only one reported.
  auto missing = install_doc(
      R"({"id":"bare","libraries":[{"name":"gen:erated:1","downloads":{"artifact":{"path":"gen/erated-1.jar","url":""}}}]})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "缺少依赖库 gen:erated:1（它没有下载地址，应该由加载器安装器生成）");
  EXPECT_EQ(stages(), std::vector<int>{1});
  EXPECT_TRUE(all_zero(reports.back().figures));  // the empty batch still reports

  // Files that cannot be fetched, counted; the asset index failing stops the job before stage 1.
  auto failed = install_doc(R"({"id":"bare","libraries":[
      {"name":"a:one:1","downloads":{"artifact":{"url":"https://libraries.minecraft.net/404-1.jar","sha1":"0000000000000000000000000000000000000001"}}},
      {"name":"a:two:1","downloads":{"artifact":{"url":"https://libraries.minecraft.net/404-2.jar","sha1":"0000000000000000000000000000000000000002"}}},
      {"name":"gen:erated:1","downloads":{"artifact":{"path":"gen/erated-1.jar","url":""}}}]})");
  ASSERT_FALSE(failed);
  // Two and not three: the generated library has no address and is not counted. It is missing here
  // as well, but the failed downloads are what gets reported.
  EXPECT_EQ(failed.error().to_string(), "有 2 个文件下载失败");
  // Removes the stage 1 reports of the installs above, which would otherwise appear in the stage
  // check below.
  reports.clear();
  auto no_index = install_doc(R"({"id":"bare","assetIndex":{"id":"gone","url":"https://piston-meta.mojang.com/gone.json"}})");
  ASSERT_FALSE(no_index);
  EXPECT_EQ(no_index.error().to_string(), "有 1 个文件下载失败");
  EXPECT_EQ(stages(), std::vector<int>{0});

  // Unsafe names from the document never become paths.
  auto unsafe = install_doc(R"({"id":"bare","jar":"../../x"})");
  ASSERT_FALSE(unsafe);
  EXPECT_EQ(unsafe.error().to_string(), "文件路径不安全：文件名不合法：../../x");
  // The id of the logging file becomes a file name too, and ".." would name the parent folder.
  auto bad_log = install_doc(
      R"({"id":"bare","logging":{"client":{"argument":"a","file":{"id":"..","url":"https://piston-data.mojang.com/l.xml"}}}})");
  ASSERT_FALSE(bad_log);
  EXPECT_EQ(bad_log.error().to_string(), "文件路径不安全：文件名不合法：..");

  // A cancelled job ends with the download-cancelled text after its batch.
  cancel.cancel();
  // Resolving takes no token, so it still succeeds, and the cancellation shows up in the downloads
  // that follow.
  auto cancelled = install(orvi_test::kModernId);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().to_string(), "下载已取消");
  EXPECT_FALSE(stdfs::exists(game / "versions/1.20.1/1.20.1.jar"));
}

TEST(InstallErrorText, EveryKind) {
  using launcher_core::net::NetError;
  // Three empty entries are enough, since the text uses only how many there are.
  DownloadFailure three{DownloadFailure::Kind::Failed, {{}, {}, {}}};
  // The details given to some errors, such as "zip", "out", "trailing characters" and the system
  // error codes, do not appear in the expected texts. For the checksum the expected value comes
  // before the actual one. An error without a path ends right after the colon.
  struct { InstallError e; const char* text; } cases[] = {
      {InstallError::from_meta(meta::MetaError::not_found("1.8")), "找不到版本 1.8"},
      {InstallError::from_meta(meta::MetaError::checksum("1.8", "AB", "cd")), "版本 1.8 的描述文件校验失败：应为 AB，实际 cd"},
      {InstallError::from_http(NetError::http_status(404, "https://h/x")), "服务器返回 404：https://h/x"},
      {InstallError::from_unsafe_path({launcher_core::paths::SafePathError::Kind::Absolute, "/x"}),
       "文件路径不安全：不允许绝对路径、盘符或网络路径：/x"},
      {InstallError::from_write(launcher_core::fs::atomic::JsonWriteError::io("/f", std::make_error_code(std::errc::no_space_on_device))),
       "保存文件失败"},
      {InstallError::from_download(DownloadFailure{DownloadFailure::Kind::Cancelled, {}}), "下载已取消"},
      {InstallError::from_download(three), "有 3 个文件下载失败"},
      {InstallError::no_client_download("1.8"), "版本 1.8 缺少客户端下载信息"},
      {InstallError::missing_library("a:b:1"), "缺少依赖库 a:b:1（它没有下载地址，应该由加载器安装器生成）"},
      {InstallError::unsupported_loader("rift"), "暂不支持 rift"},
      {InstallError::installer("没有 install_profile.json", "zip"), "加载器安装器有问题：没有 install_profile.json"},
      {InstallError::processor("jarsplitter", 1, "out"), "安装处理器 jarsplitter 运行失败（退出码 1）"},
      {InstallError::asset_index("5", "trailing characters"), "资源索引 5 格式不对"},
      {InstallError::extract("/l/n.jar", std::make_error_code(std::errc::io_error)), "解压本地库失败：/l/n.jar"},
      {InstallError::io_error("/g/resources/a", std::make_error_code(std::errc::io_error)), "文件操作失败：/g/resources/a"},
      {InstallError::io_error({}, std::make_error_code(std::errc::io_error), "task failed"), "文件操作失败："},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt_install_error(c.e), c.text);
}

}  // namespace
