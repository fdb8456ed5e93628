// The Java commands through the dispatcher, with the runtime index on a loopback fake: the
// install job in the task center (progress, failure texts, the receipt of failed files, the
// retry, one job per major, cancellation), the choices per major, forgetting and deleting, and
// making sure a Java fits before an install job goes on.
#include <gtest/gtest.h>

#include <condition_variable>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/dispatch.h"
#include "app/registry/surface.h"
#include "app/services/java.h"
#include "app/services/jobs.h"
#include "core/config/settings_store.h"
#include "core/java/prefs/prefs.h"
#include "core/jobs/retry.h"
#include "core/net/net_state.h"
#include "app/recording_sink.h"
#include "support/java_fakes.h"
#include "support/temp_dir.h"
#include "support/shown_text.h"

using namespace launcher_app;
using Kind = DispatchOutcome::Kind;
namespace stdfs = std::filesystem;
namespace java = launcher_core::java;
namespace jobs = launcher_core::jobs;
namespace net = launcher_core::net;
using namespace std::chrono_literals;

namespace {

const CallerContext kPage{true};

// Members are destroyed in reverse order, so the dispatcher goes before the state, and the state
// before the fake server and the temporary folder. The destructor joins the job threads before any
// of that starts, so a running body still finds everything it uses.
struct Fixture {
  orvi_test::TempDir tmp;
  orvi_test::FakeRuntimeServer server;
  AppState state;
  std::unique_ptr<Dispatcher> dispatcher;
  // Guards snapshots, because the event sink can be called from a job thread while the test thread
  // reads the list. Take it before touching snapshots, as the install test does.
  std::mutex snapshots_mutex;
  std::vector<jobs::JobSnapshot> snapshots;
  std::vector<std::thread> bodies;

  // The order matters: open_job_services fills state.jobs, which set_event_sink uses straight
  // afterwards, and settings, events and net are in place before the Java services open. The
  // dispatcher comes last, once the state is complete.
  Fixture() {
    // The fake index offers two runtimes for this platform, a 17 and an 8. Tests rely on the gap:
    // asking for 21 has to fail because nothing here provides it.
    server.add_runtime("linux", "java-runtime-gamma", "17.0.8", orvi_test::runnable_runtime_files("17.0.8"));
    server.add_runtime("linux", "jre-legacy", "1.8.0_51", orvi_test::runnable_runtime_files("1.8.0_51"));
    state.data_dir = tmp / "data";
    state.game_dir.set(tmp / "game");
    state.settings = std::make_shared<launcher_core::config::SettingsStore>(tmp / "settings.json",
                                                                             launcher_core::config::Settings{});
    state.events = std::make_shared<events::EventEmitter>(
        std::make_shared<const events::EventRegistry>(events::EventRegistry::standard()),
        std::make_shared<orvi_test::RecordingSink>());
    state.net = orvi_test::runtime_net_state(server, tmp.path());
    services::open_job_services(state, state.data_dir, launcher_core::system_clock());
    // The sink captures this and appends a copy of each snapshot under the lock, so a test can
    // look back at the progress a job went through and not just at its final state.
    state.jobs->set_event_sink([this](const jobs::JobSnapshot& s) {
      std::lock_guard lock(snapshots_mutex);
      snapshots.push_back(s);
    });
    services::open_java_services(state);
    services::register_java_starter(state);
    auto surface = registry::build_command_surface();
    EXPECT_TRUE(surface.ok()) << surface.error();
    // Commands work on this same state object, not on a copy taken here. Tests use that: they
    // replace game_running or java_prefs after construction and the next call sees the new value.
    dispatcher = std::make_unique<Dispatcher>(surface->commands, state);
  }

  // A joinable std::thread that is destroyed ends the program, so whatever is left in bodies is
  // joined here. A test that joins them itself must also clear the list, since joining a thread
  // twice throws.
  ~Fixture() {
    for (auto& t : bodies) t.join();
  }

  // Job bodies on threads of their own (joined at the end) instead of inline.
  void run_jobs_in_background() {
    // Call this before starting a job. With it, java_install answers while the body is still
    // running, so a test can act on a live job; without it the job is already over when the
    // command returns.
    state.spawn = [this](std::function<void()> fn) { bodies.emplace_back(std::move(fn)); };
  }

  // get() waits for the command's answer, so the outcome is final when this returns. A job the
  // command started on a background thread may still be going.
  DispatchOutcome call(std::string_view name, std::string args = "{}") {
    return dispatcher->invoke(name, std::move(args), kPage).get();
  }
  // A wrong outcome is recorded as a test failure and then replaced by JSON null. The helper
  // therefore returns a value in both cases instead of parsing text that may not be JSON.
  nlohmann::json ok(std::string_view name, std::string args = "{}") {
    auto out = call(name, std::move(args));
    EXPECT_EQ(out.kind, Kind::Ok) << name << ": " << out.json;
    return nlohmann::json::parse(out.kind == Kind::Ok ? out.json : "null");
  }
  // The mirror of ok(): it accepts just the structured error with code and message. A plain string
  // rejection, as for malformed arguments, counts as a failure here.
  nlohmann::json rejected(std::string_view name, std::string args) {
    auto out = call(name, std::move(args));
    EXPECT_EQ(out.kind, Kind::RejectedAppError) << name << ": " << out.json;
    return nlohmann::json::parse(out.kind == Kind::RejectedAppError ? out.json : "null");
  }

  // An unknown id records a failure and gives an empty snapshot, so the comparisons that follow
  // fail normally instead of reading through an empty entry.
  jobs::JobSnapshot job(const std::string& id) {
    auto entry = state.jobs->find_job_entry(id);
    EXPECT_TRUE(entry) << id;
    return entry ? entry->job : jobs::JobSnapshot{};
  }

  // Runtimes are installed below the game directory, not the data directory, each in a folder
  // named after its component, such as java-runtime-gamma. Tests build the expected homes from
  // this path.
  stdfs::path runtimes() { return tmp / "game" / ".qorn-java"; }

  // Looks a row up by the id derived from its home folder. Null means the list has no such Java,
  // which tests use both to require a row and to prove that one is gone.
  nlohmann::json entry_of(const nlohmann::json& list, const stdfs::path& home) {
    for (const auto& e : list["entries"])
      if (e["id"] == java::java_id(home)) return e;
    return nullptr;
  }
};

}  // namespace

// Jobs run inline here, so each job has reached its final state by the time java_install or
// jobs_retry returns its id, and the snapshots can be checked without waiting.
TEST(JavaCommands, InstallJobDownloadsTheRuntimeAndTheListShowsIt) {
  Fixture f;
  const auto id = f.ok("java_install", R"({"major":17})");
  ASSERT_TRUE(id.is_string());
  auto done = f.job(id);
  EXPECT_EQ(done.state, jobs::JobState::Succeeded) << done.error.value_or("");
  EXPECT_EQ(done.key, "java:17");
  EXPECT_EQ(done.title, "下载 Java 17");
  EXPECT_EQ(done.source, jobs::JobSource::Java);
  EXPECT_TRUE(done.retryable);
  ASSERT_FALSE(done.steps.empty());
  EXPECT_EQ(done.steps.front().label, "下载 Java 17");
  {
    std::lock_guard lock(f.snapshots_mutex);
    // The total is optional and may be zero. Requiring a total above zero keeps a snapshot with 0
    // of 0 from passing as a finished download.
    const bool progressed = std::any_of(f.snapshots.begin(), f.snapshots.end(), [](const jobs::JobSnapshot& s) {
      return s.progress.total && *s.progress.total > 0 && s.progress.done == *s.progress.total;
    });
    EXPECT_TRUE(progressed) << "the download reported its progress into the job";
  }
  const auto list = f.ok("java_list");
  const auto row = f.entry_of(list, f.runtimes() / "java-runtime-gamma");
  ASSERT_FALSE(row.is_null()) << list.dump();
  EXPECT_EQ(row["origin"], "downloaded");
  EXPECT_EQ(row["major"], 17);
  EXPECT_EQ(row["vendor"], "Microsoft");
  EXPECT_EQ(list["systemIgnored"], false);

  // Nothing for 21 on this computer: the job fails with the command's text, and the task
  // center's retry starts the same job again.
  const auto missing = f.ok("java_install", R"({"major":21})");
  auto failed = f.job(missing);
  EXPECT_EQ(failed.state, jobs::JobState::Failed);
  EXPECT_EQ(failed.error, "Mojang 没有提供适用于这台电脑的 Java 21，请手动安装一个");
  // The retry answers with the id of a new job, so the key and title are read from that one. They
  // match the failed job because the stored recipe remembers the major, 21.
  const auto retried = f.ok("jobs_retry", nlohmann::json{{"id", missing}}.dump());
  EXPECT_EQ(f.job(retried).key, "java:21");
  EXPECT_EQ(f.job(retried).title, "下载 Java 21");
}

TEST(JavaCommands, OneInstallJobPerMajorAndCancelling) {
  Fixture f;
  f.run_jobs_in_background();
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> asked{0};
  // The held request finally answers with the same bytes the fake runtime publishes for this file,
  // so the contents give the job no reason to fail and cancellation is what ends it.
  const std::string java_bytes = orvi_test::runnable_runtime_files("17.0.8").at("bin/java").content;
  f.server.server().route("piston-data.mojang.com", "/files/java-runtime-gamma/bin/java",
                          [&](const orvi_test::RecordedRequest&) {
                            ++asked;
                            std::unique_lock lock(m);
                            // The handler holds the download open so the job cannot finish before
                            // it is cancelled. The predicate covers a release that came before the
                            // wait, and the 20 second limit keeps a failed test from hanging.
                            cv.wait_for(lock, 20s, [&] { return release; });
                            return orvi_test::FakeResponse::text(java_bytes);
                          });

  const auto id = f.ok("java_install", R"({"major":17})");
  // The first job cannot have finished, as its download is held, so its key java:17 is still
  // taken. The second request is refused, not queued or merged.
  const auto second = f.rejected("java_install", R"({"major":17})");
  EXPECT_EQ(second["code"], "job.already_running");
  // Wait until the download is under way, then cancel from the task center.
  for (int i = 0; i < 2000 && asked == 0; ++i) std::this_thread::sleep_for(5ms);
  // The cancel comes before the release. The other way round, the response could arrive first and
  // the job could succeed.
  EXPECT_EQ(f.ok("jobs_cancel", nlohmann::json{{"id", id}}.dump()), true);
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  // Joining makes sure the job body has ended before its state and files are checked. Clearing the
  // list then leaves the fixture's destructor nothing to join a second time.
  for (auto& t : f.bodies) t.join();
  f.bodies.clear();
  EXPECT_EQ(f.job(id).state, jobs::JobState::Cancelled);
  EXPECT_FALSE(stdfs::exists(f.runtimes() / "java-runtime-gamma" / ".qorn-runtime.json"));
}

TEST(JavaCommands, FailedFilesAreKeptForARetryOfOnlyThose) {
  Fixture f;
  // This route replaces the answer for one file of the runtime while the others still download.
  // That is where the count of 1 in the message and in failed_count comes from.
  f.server.server().route("piston-data.mojang.com", "/files/java-runtime-gamma/lib/modules",
                          orvi_test::FakeResponse::status_only(404));
  const auto id = f.ok("java_install", R"({"major":17})");
  auto failed = f.job(id);
  EXPECT_EQ(failed.state, jobs::JobState::Failed);
  EXPECT_EQ(failed.error, "下载 Java 时有 1 个文件失败，请检查网络后重试（已经下好的不会重下）");
  EXPECT_EQ(failed.failed_count, 1u);
  // The receipt is filed under the job's id. Its label holds the finished words as well as a text
  // key, so the title can be shown again in another language.
  auto receipt = f.state.jobs->receipts().get(id);
  ASSERT_TRUE(receipt);
  ASSERT_TRUE(receipt->label);
  EXPECT_EQ(receipt->label->words, "下载 Java 17");
  EXPECT_EQ(receipt->label->text.key, "jobText.title.downloadJava");
  EXPECT_EQ(failed.error_text->key, "error.backend.java.download_failed");
}

// The steps build on each other: both Javas become defaults, the manual one is forgotten, the
// downloaded one is deleted, and last a save fails. Moving a step changes what the later ones
// start from.
TEST(JavaCommands, ChoicesPerMajorRemovingAndDeleting) {
  Fixture f;
  const stdfs::path manual = f.tmp / "manual" / "jdk-21";
  orvi_test::make_java_home(manual, "21.0.2", "Hand");
  ASSERT_TRUE(f.state.java_prefs->update([&](java::prefs::JavaPrefs& p) { p.manual.push_back(manual); }).ok());
  ASSERT_EQ(f.job(f.ok("java_install", R"({"major":17})")).state, jobs::JobState::Succeeded);
  const stdfs::path downloaded = f.runtimes() / "java-runtime-gamma";
  const std::string manual_id = java::java_id(manual), downloaded_id = java::java_id(downloaded);

  auto list = f.ok("java_set_default", nlohmann::json{{"major", 21}, {"id", manual_id}}.dump());
  EXPECT_EQ(f.entry_of(list, manual)["chosen"], true);
  EXPECT_EQ(f.entry_of(list, manual)["origin"], "manual");
  list = f.ok("java_set_default", nlohmann::json{{"major", 17}, {"id", downloaded_id}}.dump());
  EXPECT_EQ(f.entry_of(list, downloaded)["chosen"], true);
  // The id exists but belongs to the Java 21, so it is refused as a choice for 17. A default has
  // to match its major, not merely name a listed Java.
  EXPECT_EQ(f.rejected("java_set_default", nlohmann::json{{"major", 17}, {"id", manual_id}}.dump())["message"],
            "找不到这个 Java 了，请刷新列表");
  // A null id clears the default of a major. Major 99 has none, so the call succeeds without
  // effect and the two defaults, 21 and 17, remain both in memory and in java.json.
  f.ok("java_set_default", R"({"major":99,"id":null})");
  EXPECT_EQ(f.state.java_prefs->snapshot().defaults.size(), 2u);
  EXPECT_EQ(java::prefs::load_java_prefs(f.state.data_dir / "java.json").defaults.size(), 2u);

  // Only hand-added Javas can be forgotten; forgetting clears their default.
  EXPECT_EQ(f.rejected("java_remove", nlohmann::json{{"id", downloaded_id}}.dump())["code"], "java.not_found");
  list = f.ok("java_remove", nlohmann::json{{"id", manual_id}}.dump());
  EXPECT_TRUE(f.entry_of(list, manual).is_null());
  EXPECT_FALSE(f.state.java_prefs->snapshot().defaults.contains(21));
  EXPECT_TRUE(stdfs::exists(manual / "bin" / "java")) << "no file is touched";

  // Deleting: never while a game runs, never a Java the launcher did not download.
  f.state.game_running = [] { return true; };
  EXPECT_EQ(f.rejected("java_delete", nlohmann::json{{"id", downloaded_id}}.dump())["code"], "java.busy");
  f.state.game_running = [] { return false; };
  // The manual Java was forgotten above and is added again. Unless it is listed, java_delete would
  // answer java.not_found and the refusal to delete a foreign Java would not be reached.
  ASSERT_TRUE(f.state.java_prefs->update([&](java::prefs::JavaPrefs& p) { p.manual.push_back(manual); }).ok());
  auto refused = f.rejected("java_delete", nlohmann::json{{"id", manual_id}}.dump());
  EXPECT_EQ(refused["code"], "java.delete_failed");
  EXPECT_EQ(refused["message"], "只能删除启动器自己下载的 Java");
  list = f.ok("java_delete", nlohmann::json{{"id", downloaded_id}}.dump());
  EXPECT_TRUE(f.entry_of(list, downloaded).is_null());
  EXPECT_FALSE(stdfs::exists(downloaded));
  EXPECT_FALSE(f.state.java_prefs->snapshot().defaults.contains(17));
  EXPECT_EQ(f.rejected("java_delete", nlohmann::json{{"id", downloaded_id}}.dump())["code"], "java.not_found");

  // A java.json that cannot be written changes nothing.
  orvi_test::write_file(f.tmp / "blocked", "a file where a folder is needed");
  // The parent of this java.json is a plain file, so the save must fail. The new store starts from
  // the current record, where 21 has no default any more, so a default kept in memory despite the
  // failure would show below.
  f.state.java_prefs = std::make_shared<java::prefs::JavaPrefsStore>(f.tmp / "blocked" / "java.json",
                                                                       f.state.java_prefs->snapshot());
  auto save = f.rejected("java_set_default", nlohmann::json{{"major", 21}, {"id", manual_id}}.dump());
  EXPECT_EQ(save["code"], "java.save_failed");
  EXPECT_EQ(save["message"], "保存 Java 设置失败");
  EXPECT_FALSE(f.state.java_prefs->snapshot().defaults.contains(21));
}

TEST(JavaCommands, EnsureJavaForInstallUsesOneOrDownloadsIt) {
  Fixture f;
  // One job handle serves all three calls, as an install job would use it. The service works
  // inside the caller's job and reports back through its result.
  auto job = f.state.jobs->start_job("install:test", orvi_test::text("安装"), jobs::ProgressUnit::Bytes, {}).value();
  // A Java 17 of this computer serves 17; no index is fetched.
  auto found = services::ensure_java_for_install(f.state, job, {std::nullopt, 17});
  ASSERT_TRUE(found.ok()) << found.error().message;
  EXPECT_EQ(found->major, 17u);
  EXPECT_EQ(f.server.index_requests(), 0u);

  // Nothing serves 8 (never a newer one): the official runtime is downloaded in the job.
  auto installed = services::ensure_java_for_install(f.state, job, {std::nullopt, 8});
  ASSERT_TRUE(installed.ok()) << installed.error().message;
  EXPECT_EQ(installed->home, f.runtimes() / "jre-legacy");
  // Still a single active job: the Java download appears as a step of the install job instead of
  // as a java:8 job of its own.
  const auto snapshot = f.state.jobs->active_job_snapshots();
  ASSERT_EQ(snapshot.size(), 1u);
  EXPECT_TRUE(std::any_of(snapshot[0].steps.begin(), snapshot[0].steps.end(),
                          [](const jobs::JobStep& s) { return s.label == "下载 Java 8"; }));

  // Cancelled in the job: "job.cancelled".
  stdfs::remove_all(f.runtimes());
  // The downloaded runtime was removed just before, so 8 has to be fetched again. With it still on
  // disk, the call could be answered from there without meeting the cancellation.
  f.state.jobs->cancel(job.id());
  auto cancelled = services::ensure_java_for_install(f.state, job, {std::nullopt, 8});
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error().code, "job.cancelled");
  // The test started this job, so the test also ends it; the service call has only returned the
  // error.
  job.finish_cancelled();
}
