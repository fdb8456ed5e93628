#include "core/launch/prepare.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "app/log_capture.h"
#include "core/barrier.h"
#include "core/instance/config.h"
#include "core/java/java.h"
#include "fakes/http_server.h"
#include "support/java_fakes.h"
#include "support/temp_dir.h"
#include "support/version_fixtures.h"

using namespace launcher_core::launch;
namespace instance = launcher_core::instance;
namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct Prepare : ::testing::Test {
  const orvi_test::VersionFixtures& fx = orvi_test::version_fixtures();
  std::unique_ptr<orvi_test::FakeHttpServer> server = fx.serve();
  orvi_test::TempDir root;
  orvi_test::TempDir javas;
  launcher_core::ManualClock clock;
  LaunchContext ctx;
  std::vector<PrepareProgress> reports;

  void SetUp() override {
    orvi_test::make_java_home(javas / "jdk8", "1.8.0_392");
    ctx.game_root = root.path();
    ctx.client = orvi_test::fixture_client(*server);
    ctx.download.client = ctx.client;
    ctx.download.concurrency = 4;
    ctx.java_scan.runtimes_dir = root / ".qorn-java";
    ctx.java_scan.manual = {javas / "jdk8"};
    ctx.java_scan.roots.usr_lib_jvm = javas / "none";
    ctx.java_scan.roots.usr_java = javas / "none";
    ctx.java_scan.roots.opt = javas / "none";
    ctx.authorization.player_name = "Steve";
    ctx.authorization.access_token = "tok.SECRET";
    ctx.authorization.uuid = *launcher_core::uuid::parse("0123456789abcdef0123456789abcdef");
    ctx.authorization.valid_until = clock.now_steady() + 120s;
    ctx.launcher_version = "0.7.0";
    ctx.rule_env = launcher_core::meta::rule_env_for(launcher_core::HostProfile::linux());
    ctx.memory_reader = [] { return std::optional<memory::SystemMemory>(memory::SystemMemory{16384, 12000}); };
    ctx.clock = &clock;
  }

  void make_instance(const std::string& id, const std::string& game_version) {
    instance::InstanceConfig c;
    c.name = "Old times";
    c.game_version = game_version;
    ASSERT_TRUE(instance::write_instance_config(*instance::instance_config_path(root.path(), id), c));
  }

  launcher_core::Result<PreparedLaunch, LaunchError> prepare(const std::string& id) {
    PrepareRequest req;
    req.context = &ctx;
    req.instance_id = id;
    req.progress = [&](const PrepareProgress& p) { reports.push_back(p); };
    return prepare_launch(req);
  }
};

}  // namespace

TEST_F(Prepare, LegacyInstanceEndToEnd) {
  make_instance("old", orvi_test::kOldId);
  ctx.settings.jvm_args = "-Duser.language=en";
  ctx.settings.env_vars = {{"MESA_GL_VERSION_OVERRIDE", "3.2"}};
  ctx.settings.hooks.pre_launch = "echo hi";
  auto p = prepare("old");
  ASSERT_TRUE(p) << p.error().debug_string();
  const stdfs::path dir = root / "instances/old";
  EXPECT_EQ(p->java, javas / "jdk8/bin/java");
  EXPECT_EQ(p->java_version, "1.8.0_392");
  EXPECT_EQ(p->memory_mb, 2560u);
  EXPECT_EQ(p->main_class, "net.minecraft.launchwrapper.Launch");
  EXPECT_EQ(p->game_args, (std::vector<std::string>{"Steve", "token:tok.SECRET:0123456789abcdef0123456789abcdef",
                                                    "--gameDir", dir.string()}));
  ASSERT_GE(p->jvm_args.size(), 4u);
  EXPECT_EQ(p->jvm_args.front(), "-Xmx2560M");
  EXPECT_EQ(p->jvm_args.back(), "-Duser.language=en");
  EXPECT_EQ(p->jvm_args[p->jvm_args.size() - 7], "-XX:+UnlockExperimentalVMOptions");
  for (const auto& a : p->jvm_args) EXPECT_EQ(a.find("tok.SECRET"), std::string::npos) << a;
  EXPECT_EQ(p->game_dir, dir);
  EXPECT_EQ(p->env, (std::vector<std::pair<std::string, std::string>>{{"MESA_GL_VERSION_OVERRIDE", "3.2"}}));
  EXPECT_EQ(p->hooks.pre_launch, "echo hi");
  EXPECT_EQ(p->hook_env.instance_name, "Old times");
  // The legacy resources land in the instance as hard links to the prepared files.
  struct stat a {}, b {};
  ASSERT_EQ(::stat((dir / "resources/sounds/random/click.ogg").c_str(), &a), 0);
  ASSERT_EQ(::stat((root / "resources/sounds/random/click.ogg").c_str(), &b), 0);
  EXPECT_EQ(a.st_ino, b.st_ino);
  EXPECT_TRUE((*instance::load_instance_config(root.path(), "old"))->config.last_played);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().step, "检查游戏文件");
}

TEST_F(Prepare, RefusedSettingsStopBeforeAnyFileIsTouched) {
  struct Case {
    std::function<void(LaunchSettings&)> change;
    ParameterViolation expected;
  };
  const std::vector<Case> cases = {
      {[](auto& s) { s.jvm_args = "-javaagent:x.jar"; }, ParameterViolation::CustomJvm},
      {[](auto& s) { s.game_args = "--accessToken x"; }, ParameterViolation::CustomGame},
      {[](auto& s) { s.env_vars = {{"JDK_JAVA_OPTIONS", "-javaagent:x"}}; }, ParameterViolation::Environment},
  };
  for (const auto& c : cases) {
    ctx.settings = {};
    c.change(ctx.settings);
    auto p = prepare(orvi_test::kOldId);
    ASSERT_FALSE(p);
    EXPECT_EQ(*p.error().get<ParameterViolation>(), c.expected);
  }
  EXPECT_TRUE(server->requests().empty());
  EXPECT_FALSE(stdfs::exists(root / "versions"));
}

TEST_F(Prepare, Checkpoints) {
  make_instance("old", orvi_test::kOldId);
  ctx.cancellation.cancel();
  auto cancelled = prepare("old");
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().to_string(), "已取消启动");

  ctx.cancellation = {};
  ctx.authorization.account_generation->raise();
  EXPECT_EQ(*prepare("old").error().get<AuthorizationFailure>(), AuthorizationFailure::Revoked);

  // The deadline passes during the download: the short checkpoint lets it through, the one
  // after the memory step stops it; what was installed stays.
  ctx.authorization.generation = ctx.authorization.account_generation->read();
  reports.clear();
  PrepareRequest req;
  req.context = &ctx;
  req.instance_id = "old";
  req.progress = [&](const PrepareProgress&) { clock.advance(200s); };
  auto expired = prepare_launch(req);
  ASSERT_FALSE(expired);
  EXPECT_EQ(*expired.error().get<AuthorizationFailure>(), AuthorizationFailure::Expired);
  EXPECT_TRUE(stdfs::exists(root / "versions/1.5.2/1.5.2.jar"));
  EXPECT_FALSE((*instance::load_instance_config(root.path(), "old"))->config.last_played);
}

TEST_F(Prepare, LinkedInstanceWithoutItsFolder) {
  instance::InstanceConfig c;
  c.name = "linked";
  c.game_version = orvi_test::kOldId;
  c.link = instance::Link{(root / "elsewhere").string(), orvi_test::kOldId, (root / "elsewhere/game").string()};
  ASSERT_TRUE(instance::write_instance_config(*instance::instance_config_path(root.path(), "lnk"), c));
  auto p = prepare("lnk");
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().to_string(), "找不到挂上的目录：" + (root / "elsewhere").string());
  EXPECT_TRUE(server->requests().empty());
}

TEST_F(Prepare, JobCheckpointOrder) {
  LaunchAuthorization auth;
  auth.valid_until = clock.now_steady() + 10s;
  launcher_core::jobs::CancelToken token;
  EXPECT_EQ(job_checkpoint(auth, token, clock), std::nullopt);
  auth.used->store(true);
  EXPECT_EQ(job_checkpoint(auth, token, clock), AuthorizationFailure::Expired);
  auth.account_generation->raise();
  EXPECT_EQ(job_checkpoint(auth, token, clock), AuthorizationFailure::Revoked);
  token.cancel();
  EXPECT_EQ(job_checkpoint(auth, token, clock), AuthorizationFailure::Cancelled);
}

TEST_F(Prepare, MirrorLeavesEqualFilesAndReplacesChangedOnes) {
  orvi_test::TempDir src, dst;
  stdfs::create_directories(src / "a");
  std::ofstream(src / "a/x.ogg") << "12345";
  std::ofstream(src / "y.txt") << "abc";
  ASSERT_TRUE(mirror_resources_folder(src.path(), dst.path()));
  stdfs::remove(dst / "y.txt");
  std::ofstream(dst / "y.txt") << "xyz";        // same size, different content: left alone
  stdfs::remove(dst / "a/x.ogg");
  std::ofstream(dst / "a/x.ogg") << "changed!";  // a different size: replaced
  ASSERT_TRUE(mirror_resources_folder(src.path(), dst.path()));
  std::ifstream y(dst / "y.txt"), x(dst / "a/x.ogg");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(y)), {}), "xyz");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(x)), {}), "12345");
  EXPECT_TRUE(mirror_resources_folder(src / "missing", dst.path()));
}

// A file step of the preparation that fails itself (it threw) ends the launch with its own error:
// the natives' extraction and the legacy asset copy as an I/O error without a path (the thrown
// text kept as its cause), the mirror of `resources` as an I/O error of that step carrying the
// thrown text, which the player reads as the cause.
TEST_F(Prepare, AFileStepThatFailsItselfEndsTheLaunchWithItsOwnError) {
#ifndef ORVI_TEST_SEAMS
  GTEST_SKIP() << "built without the test seams";
#endif
  make_instance("old", orvi_test::kOldId);
  for (const char* place : {"natives-extract", "legacy-assets-copy", "resources-mirror"}) {
    SCOPED_TRACE(place);
    launcher_core::barrier::arm_step_fault(place);
    auto p = prepare("old");
    launcher_core::barrier::disarm_step_faults();
    ASSERT_FALSE(p);
    if (std::string_view(place) == "resources-mirror") {
      const auto* io = p.error().get<ProcessIoError>();
      ASSERT_NE(io, nullptr) << p.error().debug_string();
      EXPECT_EQ(io->what, "resources");
      EXPECT_EQ(io->code, std::make_error_code(std::errc::io_error));
      EXPECT_EQ(io->detail, "step fault");
      EXPECT_EQ(p.error().causes(), std::vector<std::string>{"resources：step fault"});
    } else {
      const auto* install = p.error().get<launcher_core::install::InstallError>();
      ASSERT_NE(install, nullptr) << p.error().debug_string();
      EXPECT_EQ(install->to_string(), "文件操作失败：");
      EXPECT_TRUE(install->path.empty());
      EXPECT_EQ(install->io_detail, "step fault");
    }
  }
  // Nothing was left half done: the next preparation goes through.
  ASSERT_TRUE(prepare("old"));
}

// A Java scan that fails itself (it threw) finds nothing and is never fatal: the scan for the
// instance's pinned Java and the one for a fitting Java each warn with what was thrown, and the
// preparation goes on as if none were installed, to the download of one.
TEST_F(Prepare, AJavaScanThatFailsItselfFindsNothingAndThePreparationGoesOn) {
#ifndef ORVI_TEST_SEAMS
  GTEST_SKIP() << "built without the test seams";
#endif
  make_instance("old", orvi_test::kOldId);
  ctx.settings.java_id = launcher_core::java::java_id(javas / "jdk8");
  orvi_test::LogCapture logs;
  launcher_core::barrier::arm_step_fault("java-scan");
  (void)prepare("old");
  launcher_core::barrier::disarm_step_faults();
  size_t warned = 0;
  bool unpinned = false, downloading = false;
  for (const auto& r : logs.records()) {
    warned += r.message == "扫描 Java 的任务异常结束" && r.level == launcher_core::log::Level::Warn && r.field("error") == "step fault";
    unpinned = unpinned || r.message == "实例固定的 Java 找不到了，改为自动挑选";
    downloading = downloading || r.message == "没找到合适的 Java，开始下载";
  }
  EXPECT_EQ(warned, 2u);
  EXPECT_TRUE(unpinned);
  EXPECT_TRUE(downloading);
  // With the scan working again the pinned Java is used.
  auto p = prepare("old");
  ASSERT_TRUE(p) << p.error().debug_string();
  EXPECT_EQ(p->java, javas / "jdk8/bin/java");
}

// The scan for the Java majors an instance's patches can run on fails silently: it finds nothing,
// so the requirement stays as the patched version gives it (the patches' preferred 21), and the
// preparation goes on. Only the scan for a fitting Java warns; with the scan back the installed
// 17 of the patches' list is chosen.
TEST_F(Prepare, APatchMajorsScanThatFailsItselfSaysNothingAndKeepsTheVersionsJava) {
#ifndef ORVI_TEST_SEAMS
  GTEST_SKIP() << "built without the test seams";
#endif
  make_instance("patched", orvi_test::kOldId);
  instance::InstancePatches patches;
  patches.patches.push_back(instance::MetaPatch{.uid = "org.example.tweak", .compatible_java_majors = {21, 17}});
  ASSERT_TRUE(instance::write_instance_patches(root / "instances/patched", patches));
  orvi_test::make_java_home(javas / "jdk17", "17.0.9");
  ctx.java_scan.manual.push_back(javas / "jdk17");

  orvi_test::LogCapture logs;
  launcher_core::barrier::arm_step_fault("java-scan");
  (void)prepare("patched");
  launcher_core::barrier::disarm_step_faults();
  size_t warned = 0;
  std::vector<std::string> download_majors;
  for (const auto& r : logs.records()) {
    warned += r.message == "扫描 Java 的任务异常结束" && r.level == launcher_core::log::Level::Warn && r.field("error") == "step fault";
    if (r.message == "没找到合适的 Java，开始下载") download_majors.push_back(r.field("major"));
  }
  EXPECT_EQ(warned, 1u) << "only the scan for a fitting Java warns";
  EXPECT_EQ(download_majors, std::vector<std::string>{"21"}) << "the patched version's own major is looked for";

  auto p = prepare("patched");
  ASSERT_TRUE(p) << p.error().debug_string();
  EXPECT_EQ(p->java, javas / "jdk17/bin/java");
}
