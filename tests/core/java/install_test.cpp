// Installing an official runtime from a loopback fake of the runtime index: the runnable layout
// (modes, links, marker), reuse, one download for two concurrent installs, refused manifests and
// failed downloads, and making sure a Java fits before an install.
#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "core/java/runtime/discovery.h"
#include "core/java/runtime/ensure.h"
#include "core/java/runtime/install.h"
#include "core/launch/prepare.h"
#include "core/net/download/records.h"
#include "platform/process.h"
#include "support/java_fakes.h"
#include "support/temp_dir.h"

namespace java = launcher_core::java;
namespace runtime = launcher_core::java::runtime;
namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// One fake server, one network state and one install gate for a test. Members are built in the
// order declared, so server and tmp must stay above net, which is made from them, and server then
// also outlives net.
struct Fixture {
  orvi_test::TempDir tmp;
  orvi_test::FakeRuntimeServer server;
  std::shared_ptr<launcher_core::net::NetState> net = orvi_test::runtime_net_state(server, tmp.path());
  // Handed to each context made by this fixture, so installs in one test meet at the same gate.
  std::shared_ptr<runtime::InstallGate> gate = std::make_shared<runtime::InstallGate>();
  std::vector<launcher_core::net::download::ProgressSnapshot> progress;
  // Guards progress, which the callback may fill from another thread than the one that reads it.
  std::mutex progress_mutex;

  // Linux gets a Java 17 and a Java 8. The Java 21 is listed for Windows only, which lets a test
  // ask for a major that exists in the index but not for this platform.
  Fixture() {
    server.add_runtime("linux", "java-runtime-gamma", "17.0.8", orvi_test::runnable_runtime_files("17.0.8"));
    server.add_runtime("linux", "jre-legacy", "1.8.0_51", orvi_test::runnable_runtime_files("1.8.0_51"));
    server.add_runtime("windows-x64", "java-runtime-delta", "21.0.3", orvi_test::runnable_runtime_files("21.0.3"));
  }

  stdfs::path runtimes() const { return tmp / ".qorn-java"; }

  runtime::InstallContext context() {
    runtime::InstallContext c;
    c.runtimes_dir = runtimes();
    c.client = net->client_pool_handles().general;
    c.download = orvi_test::runtime_download_context(net);
    c.gate = gate;
    // The callback keeps a pointer to the fixture, so a context must not be used after its Fixture
    // is gone.
    c.progress = [this](const launcher_core::net::download::ProgressSnapshot& p) {
      std::lock_guard lock(progress_mutex);
      progress.push_back(p);
    };
    return c;
  }

  runtime::JavaScanConfig scan_config() const {
    runtime::JavaScanConfig config;
    config.runtimes_dir = runtimes();
    // Points the system roots at a folder that does not exist, so Javas installed on the machine
    // cannot slip into the results.
    config.roots.usr_lib_jvm = config.roots.usr_java = config.roots.opt = tmp / "none";
    return config;
  }
};

}  // namespace

TEST(JavaInstall, InstallsARunnableRuntimeAndReusesItsFiles) {
  Fixture f;
  // No component is named, so the major 17 picks java-runtime-gamma from the index.
  auto installed = runtime::install_java_runtime({std::nullopt, 17}, f.context());
  ASSERT_TRUE(installed.ok()) << installed.error().debug_string();
  const stdfs::path home = f.runtimes() / "java-runtime-gamma";
  EXPECT_EQ(installed->home, home);
  EXPECT_EQ(installed->major, 17u);
  EXPECT_EQ(installed->vendor, "Microsoft");
  EXPECT_EQ(installed->origin, java::JavaOrigin::Downloaded);

  // Modes, links and the marker, written last.
  EXPECT_NE(stdfs::status(home / "bin/java").permissions() & stdfs::perms::owner_exec, stdfs::perms::none);
  EXPECT_EQ(stdfs::status(home / "lib/modules").permissions() & stdfs::perms::owner_exec, stdfs::perms::none);
  // read_symlink gives the target as stored. It must stay relative, as the manifest has it, and
  // not become an absolute path.
  EXPECT_EQ(stdfs::read_symlink(home / "bin/javaw"), "java");
  EXPECT_EQ(stdfs::read_symlink(home / "legal/LICENSE"), "../release");
  const std::string marker = orvi_test::read_file(home / ".qorn-runtime.json");
  // Compared byte for byte. The marker holds the component, the version and the manifest's SHA-1,
  // so it ties the folder to one exact manifest.
  EXPECT_EQ(marker, runtime::runtime_marker_bytes(
                        {"java-runtime-gamma", "17.0.8", f.server.manifest_sha1("java-runtime-gamma")}));

  // Started through the javaw link, so the run needs a link that resolves as well as an executable
  // target.
  launcher_platform::process::Command run;
  run.program = (home / "bin/javaw").string();
  run.args = {"-version"};
  auto ran = launcher_platform::process::run(run);
  ASSERT_TRUE(ran.ok());
  EXPECT_EQ(ran->out, "fake java 17.0.8 -version\n");

  const auto scan = runtime::scan_java_installations(f.scan_config());
  ASSERT_EQ(scan.size(), 1u);
  // The install must report the same record that a later scan reads from the disk.
  EXPECT_EQ(scan[0], *installed);
  {
    // Held for this block only. The second install below reports progress through a callback that
    // takes the same mutex, and it would block if the lock were still held here.
    std::lock_guard lock(f.progress_mutex);
    ASSERT_GE(f.progress.size(), 2u);
    // Three files are counted: bin/java, lib/modules and release. Folders and links do not add to
    // the total.
    EXPECT_EQ(f.progress.back().done_files, 3u);
    EXPECT_EQ(f.progress.back().total_files, 3u);
  }

  // A second install walks the whole flow and fetches nothing again.
  ASSERT_TRUE(runtime::install_java_runtime({std::nullopt, 17}, f.context()).ok());
  for (const char* file : {"bin/java", "lib/modules", "release"}) EXPECT_EQ(f.server.file_requests("java-runtime-gamma", file), 1u) << file;
  // The index is asked for again on each install, while the file counts above stay at one because
  // what is on disk still matches.
  EXPECT_EQ(f.server.index_requests(), 2u);
  EXPECT_EQ(orvi_test::read_file(home / ".qorn-runtime.json"), marker);
}

TEST(JavaInstall, TwoConcurrentInstallsOfOneRuntimeDownloadItOnce) {
  Fixture f;
  // Whichever install reaches the runtime folder second says so; the first one's download of
  // bin/java is held until then.
  std::mutex m;
  std::condition_variable cv;
  int waits = 0;
  // Taken from the same data as the manifest, so the held answer still has the expected contents
  // when it is released.
  const std::string java_bytes = orvi_test::runnable_runtime_files("17.0.8").at("bin/java").content;
  f.server.server().route("piston-data.mojang.com", "/files/java-runtime-gamma/bin/java",
                          [&](const orvi_test::RecordedRequest&) {
                            std::unique_lock lock(m);
                            // Waiting releases m, which lets on_wait lock it and raise waits. The
                            // 20 seconds are a limit that turns a missing wait into a failed check
                            // and not a hanging test.
                            cv.wait_for(lock, 20s, [&] { return waits > 0; });
                            return orvi_test::FakeResponse::text(java_bytes);
                          });
  auto first_ctx = f.context();
  first_ctx.on_wait = [&] {
    std::lock_guard lock(m);
    ++waits;
    cv.notify_all();
  };
  // Copied with on_wait included, because either thread may be the one that comes second.
  auto second_ctx = first_ctx;
  // Each thread fills its own optional; they may be read only after both joins.
  std::optional<launcher_core::Result<java::JavaInstall, runtime::JavaRuntimeError>> first, second;
  std::thread a([&] { first = runtime::install_java_runtime({std::nullopt, 17}, first_ctx); });
  // Major 99 does not exist. The install must still succeed, so a named component decides and the
  // major is not used to choose.
  std::thread b([&] { second = runtime::install_java_runtime({"java-runtime-gamma", 99}, second_ctx); });
  a.join();
  b.join();
  // Exactly one of the two waited, and said so once.
  EXPECT_EQ(waits, 1);
  ASSERT_TRUE(first->ok() && second->ok());
  EXPECT_EQ(first->value(), second->value());
  for (const char* file : {"bin/java", "lib/modules", "release"}) EXPECT_EQ(f.server.file_requests("java-runtime-gamma", file), 1u) << file;

  // Installs of different runtimes do not wait for each other.
  auto other = f.context();
  other.on_wait = [] { ADD_FAILURE() << "jre-legacy waited for java-runtime-gamma"; };
  EXPECT_TRUE(runtime::install_java_runtime({std::nullopt, 8}, other).ok());
}

// A launch whose Java another job is downloading says that it waits (once), then takes that
// download's runtime.
TEST(JavaInstall, ALaunchWaitingForAnotherJobsDownloadSaysSo) {
  Fixture f;
  std::mutex m;
  std::condition_variable cv;
  int waits = 0;
  // The handler and the test signal each other through m and cv: reached tells the test that the
  // download has begun, waits tells the handler that it may answer. Each side has its own
  // predicate, so a wake-up meant for the other sends it back to waiting.
  bool reached = false;
  const std::string java_bytes = orvi_test::runnable_runtime_files("17.0.8").at("bin/java").content;
  f.server.server().route("piston-data.mojang.com", "/files/java-runtime-gamma/bin/java",
                          [&](const orvi_test::RecordedRequest&) {
                            std::unique_lock lock(m);
                            reached = true;
                            cv.notify_all();
                            cv.wait_for(lock, 20s, [&] { return waits > 0; });
                            return orvi_test::FakeResponse::text(java_bytes);
                          });
  auto job_ctx = f.context();
  // The launch starts only after the job's download has begun, so the job has nobody to wait for
  // and a call here is a failure.
  job_ctx.on_wait = [] { ADD_FAILURE() << "the Java job came second"; };
  launcher_core::launch::LaunchContext launch;
  launch.java_scan = f.scan_config();
  launch.client = job_ctx.client;
  launch.download = job_ctx.download;
  // The same gate object as in job_ctx. The job and the launch have to share it for the launch to
  // notice the download under way.
  launch.java_gate = f.gate;
  launch.on_java_wait = [&] {
    std::lock_guard lock(m);
    ++waits;
    cv.notify_all();
  };
  std::optional<launcher_core::Result<java::JavaInstall, runtime::JavaRuntimeError>> by_job;
  std::thread job([&] { by_job = runtime::install_java_runtime({std::nullopt, 17}, job_ctx); });
  // The job's download has begun (its file is held) before the launch asks.
  {
    std::unique_lock lock(m);
    // EXPECT and not ASSERT: an early return would destroy job while it is still joinable, and
    // that ends the whole program through std::terminate. The block also frees m before the
    // launch, since on_java_wait needs it.
    EXPECT_TRUE(cv.wait_for(lock, 20s, [&] { return reached; }));
  }
  auto by_launch = launcher_core::launch::ensure_java_for_version({std::nullopt, 17}, launch, {});
  job.join();
  EXPECT_EQ(waits, 1);
  ASSERT_TRUE(by_job->ok());
  ASSERT_TRUE(by_launch.ok());
  EXPECT_EQ(by_launch.value(), by_job->value());
}

TEST(JavaInstall, RefusedManifestsStopBeforeAnyFileIsFetched) {
  struct Case {
    const char* name;
    std::map<std::string, orvi_test::FakeRuntimeFile> files;
    std::string expected;
  };
  // The message quotes what was refused: the target for a link, the path for a file. From legal/,
  // ../../../etc/passwd climbs above the runtime, while the ../release of the runnable layout
  // stays inside it. Two rows also list a harmless bin/java, which must not be fetched either, so
  // the paths are checked before the download starts.
  const std::vector<Case> cases = {
      {"a link out of the runtime",
       {{"bin", {"directory"}}, {"bin/java", {"file", "x", true}}, {"legal/LICENSE", {"link", "", false, "../../../etc/passwd"}}},
       "不允许用 .. 跳出目录：../../../etc/passwd"},
      {"an absolute link", {{"bin/java", {"file", "x", true}}, {"lib/x", {"link", "", false, "/etc/passwd"}}},
       "不允许绝对路径、盘符或网络路径：/etc/passwd"},
      {"a path with ..", {{"bin", {"directory"}}, {"bin/../../x", {"file", "x"}}}, "不允许用 .. 跳出目录：bin/../../x"},
      {"a drive letter", {{"C:/x", {"file", "x"}}}, "不允许绝对路径、盘符或网络路径：C:/x"},
  };
  for (const auto& c : cases) {
    // A new fixture for each row, so request counts and folders from one case cannot hide a result
    // of the next.
    Fixture f;
    f.server.add_runtime("linux", "java-runtime-gamma", "17.0.8", c.files);
    auto result = runtime::install_java_runtime({std::nullopt, 17}, f.context());
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_TRUE(result.error().is<runtime::JavaRuntimeError::UnsafePath>()) << c.name;
    EXPECT_EQ(result.error().to_string(), c.expected) << c.name;
    EXPECT_EQ(f.server.file_requests("java-runtime-gamma", "bin/java"), 0u) << c.name;
    EXPECT_FALSE(stdfs::exists(f.runtimes() / "java-runtime-gamma" / ".qorn-runtime.json")) << c.name;
    EXPECT_FALSE(stdfs::exists(f.tmp / "x")) << c.name;
  }

  {
    // Nothing is laid out or fetched through a link: a link could carry it out of the folder.
    Fixture f;
    // The link d points at real, inside the runtime, and would be fine alone. The file d/x beneath
    // it is what makes the manifest unacceptable.
    f.server.add_runtime("linux", "java-runtime-gamma", "17.0.8",
                         {{"d", {"link", "", false, "real"}}, {"d/x", {"file", "x"}}, {"real", {"directory"}}});
    auto through = runtime::install_java_runtime({std::nullopt, 17}, f.context());
    ASSERT_FALSE(through.ok());
    EXPECT_EQ(through.error().to_string(), "Java 下载清单有问题：d/x 在一个链接下面");
    EXPECT_EQ(f.server.file_requests("java-runtime-gamma", "d/x"), 0u);
  }

  // A file without a raw download: the folders before it exist, nothing is fetched.
  Fixture f;
  // Given as raw JSON because the case needs a null where the download would be.
  f.server.add_manifest("linux", "java-runtime-gamma", "17.0.8",
                        R"({"files":{"bin":{"type":"directory"},"bin/java":{"type":"file","downloads":{"raw":null}},)"
                        R"("lib":{"type":"directory"},"lib/x":{"type":"link","target":"../bin"}}})");
  auto no_raw = runtime::install_java_runtime({std::nullopt, 17}, f.context());
  ASSERT_FALSE(no_raw.ok());
  EXPECT_EQ(no_raw.error().to_string(), "Java 下载清单有问题：bin/java 没有下载地址");
  EXPECT_TRUE(stdfs::is_directory(f.runtimes() / "java-runtime-gamma" / "bin"));
  // Entries are laid out in the order bin, bin/java, lib. The error at bin/java stops the work
  // there, so bin exists and lib does not.
  EXPECT_FALSE(stdfs::exists(f.runtimes() / "java-runtime-gamma" / "lib"));
  EXPECT_EQ(f.server.file_requests("java-runtime-gamma", "bin/java"), 0u);

  // A manifest that does not match its SHA-1 is never read.
  f.server.set_manifest_body("java-runtime-gamma", R"({"files":{}})");
  // The new body is valid JSON with an empty file list, so only the comparison with the hash can
  // refuse it.
  auto altered = runtime::install_java_runtime({std::nullopt, 17}, f.context());
  ASSERT_FALSE(altered.ok());
  EXPECT_EQ(altered.error().to_string(), "Java 下载清单有问题：文件清单校验不对");
}

TEST(JavaInstall, FailuresAndWhatTheyLeave) {
  Fixture f;
  // Not offered for this computer: no "linux" key, or no component of the major.
  auto not_offered = runtime::install_java_runtime({std::nullopt, 21}, f.context());
  ASSERT_FALSE(not_offered.ok());
  EXPECT_EQ(not_offered.error().to_string(), "Mojang 没有提供适用于这台电脑的 Java 21，请手动安装一个");
  // The refusal comes before anything is written; not even the parent folder is made.
  EXPECT_FALSE(stdfs::exists(f.runtimes()));

  // Installed, then a changed runtime whose file fails: the marker is gone, so the folder is not
  // listed any more; the files already in place stay.
  ASSERT_TRUE(runtime::install_java_runtime({std::nullopt, 17}, f.context()).ok());
  auto files = orvi_test::runnable_runtime_files("17.0.9");
  f.server.add_runtime("linux", "java-runtime-gamma", "17.0.9", files);
  f.server.server().route("piston-data.mojang.com", "/files/java-runtime-gamma/release",
                          orvi_test::FakeResponse::status_only(404));
  // The old marker has to go before files are replaced. If it stayed after this 404, a folder that
  // may mix 17.0.8 and 17.0.9 would still be listed as a complete runtime.
  auto failed = runtime::install_java_runtime({std::nullopt, 17}, f.context());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().to_string(), "有 1 个文件下载失败");
  EXPECT_TRUE(runtime::scan_java_installations(f.scan_config()).empty());
  EXPECT_TRUE(stdfs::exists(f.runtimes() / "java-runtime-gamma" / "lib/modules"));

  // Cancelled before the batch: cancelled whatever the files did.
  auto cancelled_ctx = f.context();
  // Cancelled before the call, while the release file still answers 404. The result must report
  // the cancellation and not the failed file.
  cancelled_ctx.cancel.cancel();
  auto cancelled = runtime::install_java_runtime({std::nullopt, 17}, cancelled_ctx);
  ASSERT_FALSE(cancelled.ok());
  EXPECT_TRUE(cancelled.error().cancelled());

  // A runtime without a usable Java after the download: Broken, no marker.
  files.erase("release");
  // All files in this manifest can be downloaded. The install fails afterwards because a folder
  // without a release file is not accepted as a Java, and the marker is written only once that
  // check has passed.
  f.server.add_runtime("linux", "jre-legacy", "1.8.0_51", files);
  auto broken = runtime::install_java_runtime({std::nullopt, 8}, f.context());
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().to_string(), "下载的 Java 8 用不了，请重试");
  EXPECT_FALSE(stdfs::exists(f.runtimes() / "jre-legacy" / ".qorn-runtime.json"));

  // An index that is no JSON object.
  f.server.set_index("[]");
  // The index is valid JSON of the wrong kind, and the user gets the same message as for a failed
  // fetch.
  auto bad_index = runtime::install_java_runtime({std::nullopt, 17}, f.context());
  ASSERT_FALSE(bad_index.ok());
  EXPECT_EQ(bad_index.error().to_string(), "获取 Java 下载清单失败，请检查网络");
}

TEST(JavaInstall, EnsureUsesAFittingJavaOrInstallsOne) {
  Fixture f;
  auto config = f.scan_config();
  config.roots.usr_lib_jvm = "/usr/lib/jvm";
  auto found = runtime::ensure_java_for_install(config, {std::nullopt, 17}, f.context());
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found->major, 17u);
  EXPECT_EQ(found->origin, java::JavaOrigin::System);
  // A fitting Java on the machine ends the search before the network is touched.
  EXPECT_EQ(f.server.index_requests(), 0u);

  // No Java 8 anywhere, and 8 never takes a newer one: the official runtime is installed.
  config.roots.usr_lib_jvm = f.tmp / "none";
  orvi_test::make_java_home(f.tmp / "manual-17", "17.0.1");
  // This Java 17 is there to be passed over: the scan sees it, but a request for 8 needs exactly
  // 8, so jre-legacy is downloaded.
  config.manual = {f.tmp / "manual-17"};
  auto installed = runtime::ensure_java_for_install(config, {std::nullopt, 8}, f.context());
  ASSERT_TRUE(installed.ok()) << installed.error().debug_string();
  EXPECT_EQ(installed->home, f.runtimes() / "jre-legacy");
  EXPECT_EQ(installed->major, 8u);
  EXPECT_EQ(runtime::java_download_label(8), "下载 Java 8");
}
