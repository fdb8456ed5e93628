#include "core/loaders/installer_job.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <optional>
#include <sstream>
#include <thread>

#include <fstream>
#include <nlohmann/json.hpp>

#include "core/barrier.h"
#include "core/fs/leftovers.h"
#include "core/fs/own_work.h"
#include "core/loaders/loader_install.h"
#include "core/loaders/installer_profile.h"
#include "core/loaders/processors.h"
#include "core/loaders/receipt.h"
#include "core/net/download/part_file.h"
#include "core/net/net_state.h"
#include "fakes/http_server.h"
#include "support/bind_mounts.h"
#include "support/loader_fakes.h"
#include "support/temp_dir.h"
#include "support/version_fixtures.h"
#include "support/zip_files.h"

using namespace launcher_core::loaders;
using launcher_core::install::InstallProgress;
using nlohmann::json;
using orvi_test::FakeResponse;
using orvi_test::sha1_hex;
namespace stdfs = std::filesystem;

namespace {

constexpr const char* kForgeBase = "/net/minecraftforge/forge/";

std::string read_file(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {(std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()};
}

// A processor jar "orvi:<name>:1.0" in the game directory's libraries, and a stand-in Java (the
// shell `script`) beside them that runs in its place.
void stand_in_processor(const orvi_test::TempDir& game, const std::string& name, const std::string& script) {
  orvi_test::write_zip(game / ("libraries/orvi/" + name + "/1.0/" + name + "-1.0.jar"),
                       {{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nMain-Class: orvi." + name + "\r\n"}});
  orvi_test::write_file(game / "java", script);
  stdfs::permissions(game / "java", stdfs::perms::owner_all);
}

// The install context of a processor run with that stand-in Java.
InstallContext stand_in_context(const orvi_test::TempDir& game) {
  InstallContext ctx;
  ctx.game_dir = game.path();
  ctx.java = game / "java";
  return ctx;
}

class Installers : public ::testing::Test {
 protected:
  std::unique_ptr<orvi_test::FakeHttpServer> server = orvi_test::serve_with_loaders();
  orvi_test::TempDir game;
  std::vector<InstallProgress> events;
  InstallContext ctx = [&] {
    InstallContext c;
    c.game_dir = game.path();
    c.client = orvi_test::loader_client(*server);
    c.downloads.client = c.client;
    c.downloads.concurrency = 4;
    c.java = "/usr/bin/java";
    c.temp_root = game.path() / ".qorn-tmp";
    return c;
  }();
  const std::string jar = orvi_test::processor_jar_bytes();
  const std::string nosha = orvi_test::zip_bytes({{"a.txt", "a"}});

  void SetUp() override {
    server->route("maven.minecraftforge.net", "/orvi/test/proc/1.0/proc-1.0.jar", FakeResponse::text(jar));
    server->route("maven.minecraftforge.net", "/orvi/test/nosha/1.0/nosha-1.0.jar", FakeResponse::text(nosha));
  }

  // Serves a Forge installer for 1.20.1 whose one client processor gets `args`.
  void serve_modern(const std::string& forge, json args, json outputs = json::object()) {
    const std::string full = "1.20.1-" + forge, id = "1.20.1-forge-" + forge;
    json profile = {
        {"minecraft", "1.20.1"},
        {"json", "//version.json"},
        {"path", "net.minecraftforge:forge:" + full},
        {"libraries",
         {{{"name", "orvi.test:proc:1.0"},
           {"downloads", {{"artifact", {{"path", "orvi/test/proc/1.0/proc-1.0.jar"},
                                        {"url", "https://maven.minecraftforge.net/orvi/test/proc/1.0/proc-1.0.jar"},
                                        {"sha1", sha1_hex(jar)}, {"size", jar.size()}}}}}},
          {{"name", "orvi.test:nosha:1.0"},
           {"downloads", {{"artifact", {{"url", "https://maven.minecraftforge.net/orvi/test/nosha/1.0/nosha-1.0.jar"}}}}}},
          {{"name", "orvi.test:inside:1.0"}},
          {{"name", "orvi.test:inside:1.0"}, {"downloads", {{"artifact", {{"url", ""}}}}}}}},
        {"processors",
         {{{"jar", "orvi.test:proc:1.0"}, {"sides", json::array({"client"})}, {"args", std::move(args)}, {"outputs", std::move(outputs)}},
          {{"jar", "orvi.test:proc:1.0"}, {"sides", json::array({"server"})}, {"args", json::array({"--exit", "9"})}}}},
        {"data",
         {{"MAPPINGS", {{"client", "/data/client.txt"}, {"server", "x"}}},
          {"PATCHED", {{"client", "[net.minecraftforge:forge:" + full + ":client]"}}},
          {"NOTE", {{"client", "'a note'"}}}}}};
    json version = {{"id", id}, {"inheritsFrom", "1.20.1"}, {"mainClass", "cpw.mods.bootstraplauncher.BootstrapLauncher"},
                    {"libraries", json::array()}};
    const std::string installer = orvi_test::zip_bytes({{"install_profile.json", profile.dump()},
                                                        {"version.json", version.dump()},
                                                        {"maven/orvi/test/inside/1.0/inside-1.0.jar", "inside"},
                                                        {"maven/net/minecraftforge/forge/" + full + "/forge-" + full + ".jar", "forge"},
                                                        {"data/client.txt", "mappings"}});
    const std::string path = std::string(kForgeBase) + full + "/forge-" + full + "-installer.jar";
    server->route("maven.minecraftforge.net", path, FakeResponse::text(installer));
    server->route("maven.minecraftforge.net", path + ".sha1", FakeResponse::text(sha1_hex(installer)));
  }
  launcher_core::Result<std::string, launcher_core::install::InstallError> install(const LoaderRef& loader,
                                                                                 const std::string& game_version = "1.20.1") {
    return install_mod_loader(ctx, game_version, loader, [&](const InstallProgress& p) { events.push_back(p); });
  }
  stdfs::path patched(const std::string& forge) {
    return game.path() / "libraries/net/minecraftforge/forge" / ("1.20.1-" + forge) / ("forge-1.20.1-" + forge + "-client.jar");
  }
};

TEST_F(Installers, ModernInstallerRunsItsProcessorInJavaAndLeavesAReceipt) {
  serve_modern("47.2.0",
               {"--task", "PATCH", "--input", "{MINECRAFT_JAR}", "--data", "{MAPPINGS}", "--note", "{NOTE}", "--output",
                "{PATCHED}", "--write", "patched!"},
               {{"{PATCHED}", "'" + sha1_hex("patched!") + "'"}});
  const LoaderRef loader{LoaderKind::Forge, "47.2.0"};
  EXPECT_FALSE(loader_installed(game.path(), "1.20.1", loader));
  auto id = install(loader);
  ASSERT_TRUE(id) << id.error().to_string() << " / " << id.error().source_text();
  EXPECT_EQ(id.value(), "1.20.1-forge-47.2.0");
  EXPECT_EQ(read_file(patched("47.2.0")), "patched!");
  EXPECT_EQ(read_file(game.path() / "libraries/orvi/test/inside/1.0/inside-1.0.jar"), "inside");
  EXPECT_FALSE(stdfs::exists(ctx.temp_root / id.value()));

  auto receipt = launcher_core::json::from_json<InstallReceipt>(
      read_file(game.path() / "versions" / id.value() / "launcher-install.json"));
  ASSERT_TRUE(receipt);
  std::vector<std::string> listed;
  for (const auto& f : receipt->files) listed.push_back(f.path);
  EXPECT_EQ(listed, (std::vector<std::string>{"libraries/orvi/test/proc/1.0/proc-1.0.jar",
                                              "libraries/orvi/test/nosha/1.0/nosha-1.0.jar",
                                              "libraries/orvi/test/inside/1.0/inside-1.0.jar",
                                              "libraries/net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0.jar",
                                              "libraries/net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-client.jar"}));
  EXPECT_EQ(receipt->installer_sha1.size(), 40u);
  bool saw_processor = false;
  for (const auto& e : events)
    if (e.kind == InstallProgress::Kind::Processors) {
      saw_processor = true;
      EXPECT_EQ(e.index, 1u);
      EXPECT_EQ(e.count, 1u);
      EXPECT_EQ(e.name, "PATCH");
    }
  EXPECT_TRUE(saw_processor);

  // Intact: the next install asks nothing. A generated file gone: not installed, and installed again.
  EXPECT_TRUE(loader_installed(game.path(), "1.20.1", loader));
  server->clear_requests();
  events.clear();
  ASSERT_TRUE(install(loader));
  EXPECT_TRUE(server->requests().empty());
  EXPECT_TRUE(events.empty());
  std::ofstream(patched("47.2.0")) << "patched?";  // same size, other content
  EXPECT_TRUE(loader_installed(game.path(), "1.20.1", loader));
  EXPECT_FALSE(receipt_verified(game.path(), id.value()));
  stdfs::remove(patched("47.2.0"));
  EXPECT_FALSE(loader_installed(game.path(), "1.20.1", loader));
  ASSERT_TRUE(install(loader));
  EXPECT_EQ(read_file(patched("47.2.0")), "patched!");
}

// One maven group of the libraries kept on a disk of its own (mounted at `libraries/<group>`): the
// installer's own libraries and its processor's output for that group are staged on that disk,
// the install goes through and leaves nothing staged on either disk.
TEST_F(Installers, AModernInstallWithALibraryGroupOnAMountOfItsOwnInstalls) {
  const stdfs::path group = game.path() / "libraries/net/minecraftforge";
  orvi_test::BindMounts mounts;
  if (!mounts.tmpfs(group)) GTEST_SKIP() << "no tmpfs mounts here";
  serve_modern("47.2.0", {"--task", "PATCH", "--input", "{MINECRAFT_JAR}", "--output", "{PATCHED}", "--write", "patched!"},
               {{"{PATCHED}", "'" + sha1_hex("patched!") + "'"}});
  const LoaderRef loader{LoaderKind::Forge, "47.2.0"};
  auto id = install(loader);
  ASSERT_TRUE(id) << id.error().to_string() << " / " << id.error().source_text();
  EXPECT_EQ(read_file(patched("47.2.0")), "patched!");
  EXPECT_EQ(read_file(group / "forge/1.20.1-47.2.0/forge-1.20.1-47.2.0.jar"), "forge");
  EXPECT_TRUE(receipt_verified(game.path(), id.value()));
  EXPECT_TRUE(loader_installed(game.path(), "1.20.1", loader));
  EXPECT_EQ(orvi_test::tree_of(group),
            (std::set<std::string>{"forge", "forge/1.20.1-47.2.0", "forge/1.20.1-47.2.0/forge-1.20.1-47.2.0.jar",
                                   "forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-client.jar"}));
  EXPECT_FALSE(stdfs::exists(ctx.temp_root / id.value()));
}

TEST_F(Installers, ProcessorFailuresAndOutputsOutsideTheGameDirectory) {
  struct Case {
    const char* forge;
    json args;
    json outputs;
    std::string expected;
  };
  const std::string outside = (stdfs::temp_directory_path() / "orvi-outside.jar").string();
  const Case cases[] = {
      {"47.0.1", {"--task", "PATCH", "--exit", "3"}, json::object(), "安装处理器 PATCH 运行失败（退出码 3）"},
      {"47.0.2", {"--output", "{PATCHED}", "--write", "x"}, {{"{PATCHED}", "'" + std::string(40, '0') + "'"}},
       "加载器安装器有问题：处理器 proc 生成的 " + patched("47.0.2").string() + " 校验不通过"},
      {"47.0.3", json::array({"--output", outside}), json::object(), "加载器安装器有问题：处理器 proc 要写到游戏目录以外：" + outside},
      {"47.0.4", json::array({"--output", "{UNKNOWN}"}), json::object(), "加载器安装器有问题：处理器参数引用了未知数据 {UNKNOWN}"},
      // The mappings are fetched by the launcher itself (the fixture's address answers 404).
      {"47.0.5", {"--task", "DOWNLOAD_MOJMAPS", "--output", "{PATCHED}"}, json::object(), "有 1 个文件下载失败"},
  };
  for (const auto& c : cases) {
    serve_modern(c.forge, c.args, c.outputs);
    auto r = install({LoaderKind::Forge, c.forge});
    ASSERT_FALSE(r) << c.forge;
    EXPECT_EQ(r.error().to_string(), c.expected) << c.forge;
    EXPECT_FALSE(stdfs::exists(game.path() / "versions" / ("1.20.1-forge-" + std::string(c.forge)) / "launcher-install.json"));
  }
  EXPECT_FALSE(stdfs::exists(outside));
  auto failed = install({LoaderKind::Forge, "47.0.1"});
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().output.find("arg --exit\narg 3\ndone"), std::string::npos) << failed.error().output;
}

TEST_F(Installers, InstallerChecksumAndGameVersionAreChecked) {
  serve_modern("47.1.9", json::array());
  const std::string path = std::string(kForgeBase) + "1.20.1-47.1.9/forge-1.20.1-47.1.9-installer.jar.sha1";
  server->route("maven.minecraftforge.net", path, FakeResponse::text(std::string(40, 'a')));
  auto r = install({LoaderKind::Forge, "47.1.9"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "有 1 个文件下载失败");
  server->route("maven.minecraftforge.net", path, FakeResponse::text("not a checksum"));
  r = install({LoaderKind::Forge, "47.1.9"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "加载器安装器有问题：https://maven.minecraftforge.net/net/minecraftforge/forge/"
                                   "1.20.1-47.1.9/forge-1.20.1-47.1.9-installer.jar.sha1 的内容不是有效的 SHA-1");
}

// A file step of the install that fails itself (it threw: reading the installer, taking files out
// of it, reading a processor's main class) ends it as a file operation that failed, without a path.
TEST_F(Installers, AFileStepThatFailsItselfIsAnIoErrorWithoutAPath) {
#ifndef ORVI_TEST_SEAMS
  GTEST_SKIP() << "built without the test seams";
#endif
  serve_modern("47.2.0", {"--task", "PATCH", "--output", "{PATCHED}", "--write", "patched!"});
  for (const char* place : {"installer-read", "installer-extract", "processor-main-class"}) {
    SCOPED_TRACE(place);
    launcher_core::barrier::arm_step_fault(place);
    auto r = install({LoaderKind::Forge, "47.2.0"});
    launcher_core::barrier::disarm_step_faults();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, launcher_core::install::InstallError::Kind::Io);
    EXPECT_EQ(r.error().to_string(), "文件操作失败：");
    EXPECT_TRUE(r.error().path.empty());
    EXPECT_EQ(r.error().io_detail, "step fault");
  }
}

TEST_F(Installers, LegacyForgeInstallsWithoutJava) {
  server->route("maven.minecraftforge.net", "/net/minecraftforge/forge/maven-metadata.xml",
                FakeResponse::text("<metadata><versioning><versions><version>1.5.2-7.8.1.738</version></versions></versioning></metadata>"));
  const std::string universal = "universal jar";
  json info = {{"id", "1.5.2-Forge7.8.1.738"},
               {"inheritsFrom", "   "},
               {"mainClass", "net.minecraft.launchwrapper.Launch"},
               {"minecraftArguments", "--username ${auth_player_name}"},
               {"libraries",
                {{{"name", "net.minecraftforge:minecraftforge:7.8.1.738"}, {"url", "https://x.example/"}, {"checksums", json::array({"ab"})},
                  {"serverreq", true}},
                 {{"name", "net.minecraft:launchwrapper:1.3"}, {"clientreq", true}, {"url", "https://libraries.minecraft.net/"}},
                 {{"name", "org.scala-lang:scala-library:2.10.2"}, {"clientreq", false}},
                 "junk"}}};
  json profile = {{"install",
                   {{"minecraft", "1.5.2"},
                    {"path", "net.minecraftforge:minecraftforge:7.8.1.738"},
                    {"filePath", "/minecraftforge-universal-1.5.2-7.8.1.738.jar"}}},
                  {"versionInfo", info}};
  const std::string installer = orvi_test::zip_bytes(
      {{"install_profile.json", profile.dump()}, {"maven/minecraftforge-universal-1.5.2-7.8.1.738.jar", universal}});
  const std::string path = std::string(kForgeBase) + "1.5.2-7.8.1.738/forge-1.5.2-7.8.1.738-installer.jar";
  server->route("maven.minecraftforge.net", path, FakeResponse::text(installer));
  server->route("maven.minecraftforge.net", path + ".sha1", FakeResponse::text(sha1_hex(installer)));
  const std::string wrapper = "launchwrapper";
  server->route("libraries.minecraft.net", "/net/minecraft/launchwrapper/1.3/launchwrapper-1.3.jar.sha1",
                FakeResponse::text(sha1_hex(wrapper)));

  const LoaderRef loader{LoaderKind::Forge, "7.8.1.738"};
#ifdef ORVI_TEST_SEAMS
  // Taking the universal jar out of the installer fails itself (it threw): a file operation that
  // failed, without a path, and nothing counts as installed.
  launcher_core::barrier::arm_step_fault("installer-extract");
  auto thrown = install(loader, "1.5.2");
  launcher_core::barrier::disarm_step_faults();
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error().to_string(), "文件操作失败：");
  EXPECT_TRUE(thrown.error().path.empty());
  EXPECT_EQ(thrown.error().io_detail, "step fault");
  EXPECT_FALSE(loader_installed(game.path(), "1.5.2", loader));
#endif
  auto id = install(loader, "1.5.2");
  ASSERT_TRUE(id) << id.error().to_string() << " / " << id.error().source_text();
  EXPECT_EQ(id.value(), "1.5.2-forge-7.8.1.738");
  const std::string stored = read_file(game.path() / "versions" / id.value() / (id.value() + ".json"));
  json doc = json::parse(stored);
  EXPECT_EQ(doc["id"], id.value());
  EXPECT_EQ(doc["inheritsFrom"], "1.5.2");
  EXPECT_EQ(doc["jar"], "1.5.2");
  ASSERT_EQ(doc["libraries"].size(), 2u);
  EXPECT_EQ(doc["libraries"][0], json({{"name", "net.minecraftforge:minecraftforge:7.8.1.738"},
                                       {"downloads", {{"artifact", {{"path", "net/minecraftforge/minecraftforge/7.8.1.738/minecraftforge-7.8.1.738.jar"},
                                                                    {"url", ""}, {"sha1", sha1_hex(universal)}, {"size", universal.size()}}}}}}));
  EXPECT_EQ(doc["libraries"][1]["downloads"]["artifact"]["url"],
            "https://libraries.minecraft.net/net/minecraft/launchwrapper/1.3/launchwrapper-1.3.jar");
  EXPECT_EQ(doc["libraries"][1]["downloads"]["artifact"]["sha1"], sha1_hex(wrapper));
  EXPECT_FALSE(doc["libraries"][1].contains("clientreq"));
  EXPECT_NE(stored.back(), '\n');
  EXPECT_EQ(read_file(game.path() / "libraries/net/minecraftforge/minecraftforge/7.8.1.738/minecraftforge-7.8.1.738.jar"), universal);
  EXPECT_TRUE(loader_installed(game.path(), "1.5.2", loader));
}

TEST(InstallLocks, OneLockPerVersionFolderWhileHeld) {
  InstallLocks locks;
  auto a = locks.lock_for("/g/versions/x");
  EXPECT_EQ(a, locks.lock_for("/g/versions/x"));
  EXPECT_NE(a, locks.lock_for("/g/versions/y"));
  EXPECT_NE(a, InstallLocks().lock_for("/g/versions/x"));  // each set of locks is its own
}

}  // namespace

// A processor runs as long as it takes, with no time limit; cancelling the job kills it, and the
// install ends as cancelled.
TEST(InstallerProcessors, OnlyTheJobsCancellationEndsARunningProcessor) {
  orvi_test::TempDir game;
  // The stand-in Java says it has started, then never ends on its own.
  stand_in_processor(game, "slow", "#!/bin/sh\necho started > \"$PWD/started\"\nexec sleep 600\n");
  InstallContext ctx = stand_in_context(game);
  stdfs::create_directories(game / "work");
  Processor p;
  p.jar = "orvi:slow:1.0";
  // The watcher cancels once the processor is seen running (the wait is its own, not a timer's).
  std::thread canceller([&] {
    const auto started = game / "work" / "started";
    while (!stdfs::exists(started)) std::this_thread::yield();
    ctx.cancel.cancel();
  });
  auto ran = run_processor(ctx, game / "work", p, "slow", {});
  canceller.join();
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().kind, launcher_core::install::InstallError::Kind::Download);
  EXPECT_EQ(ran.error().to_string(), "下载已取消");
}

// A processor's outputs are libraries another install of the same game version (or a launch's
// check downloading the file) may write too: while it runs it holds each
// output's transfer turn, the lock the downloads of that file take. One that has to wait for a
// turn ends at a cancel without starting.
TEST(InstallerProcessors, AProcessorHoldsTheTurnsOfTheFilesItWrites) {
  orvi_test::TempDir game;
  namespace net = launcher_core::net;
  net::NetStateOptions options;
  options.metered_probe = [] { return false; };
  options.mountinfo = "/nonexistent";
  auto watch = std::make_shared<net::ProxyWatch>(net::SystemProxy{}, launcher_core::system_clock());
  auto made = net::NetState::init(watch, {net::ProxyMode::Direct}, game / "state", game.path(), options);
  ASSERT_TRUE(made.ok());
  const std::shared_ptr<net::NetState> state = *made;
  // The stand-in Java says it has started, waits for "go" in its folder, then writes its output.
  stand_in_processor(game, "slow", "#!/bin/sh\nout=\nprev=\nfor a in \"$@\"; do [ \"$prev\" = --output ] && out=$a; prev=$a; done\n"
                                   "echo started > \"$PWD/started\"\n"
                                   "while [ ! -e \"$PWD/go\" ]; do sleep 0.05; done\nmkdir -p \"${out%/*}\" && printf done > \"$out\"\n");
  const stdfs::path out = game / "libraries/net/minecraft/client/1.20.1-x/client-1.20.1-x-srg.jar";
  auto context = [&] {
    InstallContext c;
    c.game_dir = game.path();
    c.java = game / "java";
    c.downloads.net = state;
    return c;
  };
  Processor p;
  p.jar = "orvi:slow:1.0";
  p.args = {"--output", out.string()};
  const auto turn = state->file_lock_for(net::download::part_path(out));

  InstallContext first = context();
  stdfs::create_directories(game / "first");
  std::optional<launcher_core::Status<launcher_core::install::InstallError>> first_ran;
  std::thread running([&] { first_ran.emplace(run_processor(first, game / "first", p, "slow", {})); });
  while (!stdfs::exists(game / "first/started")) std::this_thread::yield();
  EXPECT_FALSE(turn->try_acquire());  // a download of the file waits meanwhile
  orvi_test::write_file(game / "first/go", "");
  running.join();
  ASSERT_TRUE(first_ran && *first_ran) << (first_ran && !*first_ran ? first_ran->error().to_string() : "");
  EXPECT_EQ(read_file(out), "done");
  ASSERT_TRUE(turn->try_acquire());  // given back with the run

  // The file's turn is held elsewhere: the processor waits, and a cancel ends it unstarted.
  InstallContext second = context();
  stdfs::create_directories(game / "second");
  orvi_test::write_file(game / "second/go", "");
  std::thread canceller([&] { second.cancel.cancel(); });
  auto waited = run_processor(second, game / "second", p, "slow", {});
  canceller.join();
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().to_string(), "下载已取消");
  EXPECT_FALSE(stdfs::exists(game / "second/started"));
  turn->release();
}

// The libraries a processor writes are the ones a running game of that game version has open: it
// is told a file beside each (same folder and extension), and only a run whose outputs check out
// renames it over the library. The open file never changes under the game; a run that fails
// leaves the library as it was and nothing beside it.
TEST(InstallerProcessors, AProcessorWritesBesideTheLibraryAndRenamesItIn) {
  orvi_test::TempDir game;
  // The stand-in Java writes "new" to its output, as processors do: in place, whatever is there.
  stand_in_processor(game, "fast", "#!/bin/sh\nout=\nprev=\nfor a in \"$@\"; do [ \"$prev\" = --output ] && out=$a; prev=$a; done\n"
                                   "echo \"$out\" > \"$PWD/told\"\nprintf new > \"$out\"\n");
  const stdfs::path lib = game / "libraries/net/minecraft/client/1.20.1-x/client-1.20.1-x-srg.jar";
  struct Case {
    const char* name;
    std::string declared_sha1;
    bool ok;
  };
  const Case cases[] = {{"checked", sha1_hex("new"), true}, {"a wrong output", sha1_hex("other"), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orvi_test::write_file(lib, "old");
    struct stat before {};
    ASSERT_EQ(::stat(lib.c_str(), &before), 0);
    const int playing = ::open(lib.c_str(), O_RDONLY | O_CLOEXEC);  // the running game's open library
    ASSERT_GE(playing, 0);
    const stdfs::path work = game / "work" / c.name;
    stdfs::create_directories(work);
    InstallContext ctx = stand_in_context(game);
    Processor p;
    p.jar = "orvi:fast:1.0";
    p.args = {"--output", lib.string()};
    p.outputs = {{lib.string(), "'" + c.declared_sha1 + "'"}};
    const auto ran = run_processor(ctx, work, p, "fast", {});
    EXPECT_EQ(ran.ok(), c.ok) << (ran ? "" : ran.error().to_string());

    char seen[8] = {};
    EXPECT_EQ(::pread(playing, seen, sizeof seen, 0), 3);
    EXPECT_EQ(std::string(seen), "old");  // the open file is as the game opened it
    ::close(playing);
    const stdfs::path told = read_file(work / "told").substr(0, read_file(work / "told").find('\n'));
    EXPECT_NE(told, lib);
    EXPECT_EQ(told.parent_path(), lib.parent_path());
    EXPECT_EQ(told.extension(), ".jar");
    EXPECT_EQ(read_file(lib), c.ok ? "new" : "old");
    struct stat after {};
    ASSERT_EQ(::stat(lib.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino != before.st_ino, c.ok);
    size_t beside = 0;
    for (const auto& e : stdfs::directory_iterator(lib.parent_path())) beside += e.path() != lib;
    EXPECT_EQ(beside, 0u);
  }
}

// The jar splitter writes its slim and extra jars after flags of their own ("--slim", "--extra":
// outputs it declares), and the libraries' extractor a whole folder ("--extract-libraries-to").
// Each is written beside and moved in: the jars and the library a running game has open keep
// their bytes, the new ones take their places, and nothing is left beside them.
TEST(InstallerProcessors, EveryOutputOfASplitterAndAnExtractorIsWrittenBesideAndMovedIn) {
  orvi_test::TempDir game;
  // The stand-in Java writes in place, as processors do, and notes every path it was told.
  stand_in_processor(game, "split", "#!/bin/sh\nprev=\nfor a in \"$@\"; do\n"
                                    "  case \"$prev\" in\n"
                                    "    --slim) printf new-slim > \"$a\"; echo \"$a\" >> \"$PWD/told\";;\n"
                                    "    --extra) printf new-extra > \"$a\"; echo \"$a\" >> \"$PWD/told\";;\n"
                                    "    --extract-libraries-to) mkdir -p \"$a/org/lib/1.0\" && printf new-lib > \"$a/org/lib/1.0/lib-1.0.jar\";"
                                    " echo \"$a\" >> \"$PWD/told\";;\n"
                                    "  esac\n  prev=$a\ndone\n");
  const stdfs::path client = game / "libraries/net/minecraft/client/1.20.1";
  const stdfs::path slim = client / "client-1.20.1-slim.jar", extra = client / "client-1.20.1-extra.jar";
  const stdfs::path lib = game / "libraries/org/lib/1.0/lib-1.0.jar";
  struct Open {
    stdfs::path path;
    int fd;
    ino_t inode;
  };
  std::vector<Open> playing;
  for (const auto& path : {slim, extra, lib}) {
    orvi_test::write_file(path, "old");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    playing.push_back({path, ::open(path.c_str(), O_RDONLY | O_CLOEXEC), st.st_ino});
    ASSERT_GE(playing.back().fd, 0);
  }
  const stdfs::path work = game / "work";
  stdfs::create_directories(work);
  InstallContext ctx = stand_in_context(game);
  ctx.own_work = std::make_shared<launcher_core::fs::OwnWork>(game / "own-work");
  Processor p;
  p.jar = "orvi:split:1.0";
  p.args = {"--slim", "{MC_SLIM}", "--extra", "{MC_EXTRA}", "--extract-libraries-to", "{ROOT}/libraries/"};
  p.outputs = {{"{MC_SLIM}", "'" + sha1_hex("new-slim") + "'"}, {"{MC_EXTRA}", "'" + sha1_hex("new-extra") + "'"}};
  const VariableTable vars{{"MC_SLIM", slim.string()}, {"MC_EXTRA", extra.string()}, {"ROOT", game.path().string()}};
  const auto ran = run_processor(ctx, work, p, "split", vars);
  ASSERT_TRUE(ran.ok()) << ran.error().to_string();

  for (const auto& o : playing) {
    SCOPED_TRACE(o.path.string());
    char seen[8] = {};
    EXPECT_EQ(::pread(o.fd, seen, sizeof seen, 0), 3);
    EXPECT_EQ(std::string(seen), "old");  // the open file is as the game opened it
    ::close(o.fd);
    struct stat after {};
    ASSERT_EQ(::stat(o.path.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, o.inode);
  }
  EXPECT_EQ(read_file(slim), "new-slim");
  EXPECT_EQ(read_file(extra), "new-extra");
  EXPECT_EQ(read_file(lib), "new-lib");
  // The jars were told in the staged name form, the folder as a new one beside libraries/.
  std::istringstream told(read_file(work / "told"));
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(told, line)) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u);
  for (const auto& [said, place] : {std::pair{lines[0], slim}, std::pair{lines[1], extra}}) {
    const stdfs::path path(said);
    EXPECT_EQ(path.parent_path(), place.parent_path());
    EXPECT_TRUE(path.filename().string().starts_with("." + place.filename().string() + "."));
    EXPECT_TRUE(said.ends_with(".tmp.jar")) << said;
  }
  EXPECT_EQ(stdfs::path(lines[2]).lexically_normal().parent_path().parent_path(), game / "libraries");
  EXPECT_NE(stdfs::path(lines[2]).lexically_normal(), (game / "libraries/").lexically_normal());
  // Nothing is left staged: only the two jars in their folder, and no staged folder in libraries/
  // or at the top.
  size_t beside = 0;
  for (const auto& e : stdfs::directory_iterator(client)) beside += e.path() != slim && e.path() != extra;
  EXPECT_EQ(beside, 0u);
  for (const auto& dir : {game.path(), game / "libraries"})
    for (const auto& e : stdfs::directory_iterator(dir))
      EXPECT_FALSE(e.path().filename().string().starts_with(".libraries.")) << e.path();
  // Every staged place was recorded as the launcher's own work, and every record went with it.
  EXPECT_TRUE(stdfs::is_directory(game / "own-work"));
  EXPECT_TRUE(stdfs::is_empty(game / "own-work"));
}

// A player who keeps the shared libraries on another disk links `libraries` there: the extractor's
// folder is staged inside the linked folder, so its files are renamed in on that disk and the
// install goes through; what a killed run left staged there is swept at the next start.
TEST(StagedOutputs, AnExtractorIntoALibrariesFolderLinkedToAnotherDiskInstallsAndIsSwept) {
  orvi_test::TempDir game, other;
  if (::mount("tmpfs", other.path().c_str(), "tmpfs", 0, "size=16m") != 0)
    GTEST_SKIP() << "no tmpfs mounts here: " << std::strerror(errno);
  struct Unmount {
    stdfs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{other.path()};
  stdfs::create_directory_symlink(other.path(), game / "libraries");
  struct stat top {}, linked {};
  ASSERT_EQ(::stat(game.path().c_str(), &top), 0);
  ASSERT_EQ(::stat((game / "libraries").c_str(), &linked), 0);
  ASSERT_NE(top.st_dev, linked.st_dev);
  stand_in_processor(game, "extract", "#!/bin/sh\nprev=\nfor a in \"$@\"; do\n"
                                      "  if [ \"$prev\" = --extract-libraries-to ]; then\n"
                                      "    mkdir -p \"$a/org/lib/1.0\" && printf new-lib > \"$a/org/lib/1.0/lib-1.0.jar\"\n"
                                      "  fi\n  prev=$a\ndone\n");
  const stdfs::path work = game / "work";
  stdfs::create_directories(work);
  InstallContext ctx = stand_in_context(game);
  Processor p;
  p.jar = "orvi:extract:1.0";
  p.args = {"--extract-libraries-to", "{ROOT}/libraries/"};
  const auto ran = run_processor(ctx, work, p, "extract", {{"ROOT", game.path().string()}});
  ASSERT_TRUE(ran.ok()) << ran.error().to_string();
  EXPECT_EQ(read_file(other / "org/lib/1.0/lib-1.0.jar"), "new-lib");
  for (const auto& e : stdfs::directory_iterator(other.path()))
    EXPECT_FALSE(e.path().filename().string().starts_with(".libraries.")) << e.path();

  // A run killed while extracting: its staged folder, two hours old, goes whole.
  const stdfs::path killed = game / "libraries" / (".libraries." + std::string(32, 'c') + ".tmp");
  orvi_test::write_file(killed / "org/half/1.0/half-1.0.jar", "half");
  const time_t then = ::time(nullptr) - 7200;
  const timespec times[2] = {{then, 0}, {then, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, killed.c_str(), times, 0), 0);
  const auto now = static_cast<int64_t>(::time(nullptr)) * 1000;
  EXPECT_EQ(launcher_core::fs::sweep_staged_outputs(game / "libraries", 32, now), 1u);
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(killed)));
  EXPECT_EQ(read_file(other / "org/lib/1.0/lib-1.0.jar"), "new-lib");
}

// A player who keeps one maven group of the libraries on another disk mounts it at
// `libraries/<group>`: the extractor's files for that group are staged on that disk beside their
// places before they are renamed in, so the install goes through and nothing staged stays on
// either disk.
TEST(StagedOutputs, AnExtractorWhoseGroupFolderIsAMountOfItsOwnInstalls) {
  orvi_test::TempDir game;
  const stdfs::path group = game / "libraries/org";
  orvi_test::BindMounts mounts;
  if (!mounts.tmpfs(group)) GTEST_SKIP() << "no tmpfs mounts here";
  stand_in_processor(game, "extract", "#!/bin/sh\nprev=\nfor a in \"$@\"; do\n"
                                      "  if [ \"$prev\" = --extract-libraries-to ]; then\n"
                                      "    mkdir -p \"$a/org/lib/1.0\" \"$a/net/x/2.0\" && printf new-lib > \"$a/org/lib/1.0/lib-1.0.jar\"\n"
                                      "    printf x > \"$a/net/x/2.0/x-2.0.jar\"\n"
                                      "  fi\n  prev=$a\ndone\n");
  const stdfs::path work = game / "work";
  stdfs::create_directories(work);
  InstallContext ctx = stand_in_context(game);
  Processor p;
  p.jar = "orvi:extract:1.0";
  p.args = {"--extract-libraries-to", "{ROOT}/libraries/"};
  const auto ran = run_processor(ctx, work, p, "extract", {{"ROOT", game.path().string()}});
  ASSERT_TRUE(ran.ok()) << ran.error().to_string();
  EXPECT_EQ(read_file(group / "lib/1.0/lib-1.0.jar"), "new-lib");
  EXPECT_EQ(read_file(game / "libraries/net/x/2.0/x-2.0.jar"), "x");
  EXPECT_EQ(orvi_test::tree_of(group), (std::set<std::string>{"lib", "lib/1.0", "lib/1.0/lib-1.0.jar"}));
  for (const auto& e : stdfs::directory_iterator(game / "libraries"))
    EXPECT_FALSE(e.path().filename().string().starts_with(".libraries.")) << e.path();
}

// A profile that is not JSON names the fault and its position, in the reader's own words.
TEST(InstallerProfiles, ASyntaxErrorIsDescribedWithItsPosition) {
  orvi_test::TempDir dir;
  orvi_test::write_zip(dir / "installer.jar", {{"install_profile.json", "{\n  \"json\": nope\n}"}});
  auto read = read_installer_profile(dir / "installer.jar");
  ASSERT_FALSE(read);
  const std::string text = read.error().to_string();
  EXPECT_EQ(text.rfind("加载器安装器有问题：安装器格式不认识：", 0), 0u) << text;
  EXPECT_NE(text.find(" at line 2 column "), std::string::npos) << text;
  EXPECT_EQ(text.find("json.exception"), std::string::npos) << text;
}
