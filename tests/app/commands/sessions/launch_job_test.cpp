// The launch road in the application, with a real JVM and the loopback sign-in fakes: the launch
// commands, the online account check, the launch job through a stand-in preparation step, the session
// pushes, the log batches and the end of the session (exit, crash, stop, failure).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/dispatch.h"
#include "app/log_capture.h"
#include "app/registry/surface.h"
#include "app/services/exports.h"
#include "app/services/instances.h"
#include "app/services/jobs.h"
#include "app/services/launch_job.h"
#include "app/services/records.h"
#include "app/services/sessions.h"
#include "app/services/sync.h"
#include "app/state.h"
#include "core/auth/accounts.h"
#include "core/barrier.h"
#include "core/config/settings_store.h"
#include "core/instance/config.h"
#include "core/jobs/claims.h"
#include "core/jobs/turns.h"
#include "core/launch/record/store.h"
#include "fakes/signin_services.h"
#include "app/recording_sink.h"
#include "support/fake_game.h"
#include "support/held_route.h"
#include "support/temp_dir.h"
#include "support/zip_files.h"
#include "support/shown_text.h"

using namespace launcher_app;
using nlohmann::json;
namespace stdfs = std::filesystem;
namespace launch = launcher_core::launch;

namespace {

constexpr const char* kUuid = "1f2e3d4c-5b6a-4798-0a1b-2c3d4e5f6071";

// Stops the game once it says it waits, and tries a second start meanwhile.
class StoppingSink : public orvi_test::RecordingSink {
 public:
  std::function<void()> on_waiting;
  launcher_core::Status<std::string> deliver(std::string_view name, std::string_view payload) override {
    auto r = RecordingSink::deliver(name, payload);
    if (name == "game-log-batch" && payload.find("\"waiting\"") != std::string_view::npos && on_waiting) {
      auto f = std::exchange(on_waiting, nullptr);
      f();
    }
    return r;
  }
};

struct Fixture {
  orvi_test::TempDir dir;
  orvi_test::FakeSignInServices fakes{ORVI_TEST_MSA_CLIENT_ID};
  launcher_core::ManualClock clock;
  std::shared_ptr<StoppingSink> sink = std::make_shared<StoppingSink>();
  AppState state;
  std::unique_ptr<Dispatcher> dispatcher;
  std::string mode = "exit";
  std::mutex threads_mu;  // guards: threads
  std::vector<std::thread> threads;
  std::mutex jobs_mu;  // guards: job_updates
  std::vector<launcher_core::jobs::JobSnapshot> job_updates;

  // The last snapshot sent of the launch job (the launch job never enters the history).
  launcher_core::jobs::JobSnapshot last_launch_job() {
    std::lock_guard lock(jobs_mu);
    for (auto it = job_updates.rbegin(); it != job_updates.rend(); ++it)
      if (it->key.rfind("launch:", 0) == 0) return *it;
    ADD_FAILURE() << "no launch job was sent";
    return {};
  }

  ~Fixture() { wait_done(); }
  // Waits for every job body started so far.
  void wait_done() {
    std::vector<std::thread> running;
    {
      std::lock_guard lock(threads_mu);
      running.swap(threads);
    }
    for (auto& t : running) t.join();
  }

  explicit Fixture(bool with_token = true) {
    services::open_job_services(state, dir / "data", clock);
    state.jobs->set_event_sink([this](const launcher_core::jobs::JobSnapshot& snap) {
      std::lock_guard lock(jobs_mu);
      job_updates.push_back(snap);
    });
    state.settings = std::make_shared<launcher_core::config::SettingsStore>(dir / "data" / "settings.json",
                                                                            launcher_core::config::Settings{});
    state.game_dir.set(dir / "minecraft");
    state.turns = std::make_shared<launcher_core::jobs::GameDirTurns>();
    auto surface = registry::build_command_surface();
    EXPECT_TRUE(surface.ok());
    state.events = std::make_shared<events::EventEmitter>(surface->events, sink);
    dispatcher = std::make_unique<Dispatcher>(surface->commands, state);

    orvi_test::write_file(dir / "data" / "accounts.json",
                          R"({"schemaVersion":3,"onboarded":true,"selected":"aa11","accounts":[
                              {"id":"aa11","kind":"microsoft","name":"OrviPlayer","uuid":")" +
                              std::string(kUuid) + R"(","skin":null,"capes":[],"addedAt":5.0}]})");
    launcher_core::auth::AccountsOptions o;
    o.data_dir = dir / "data";
    o.vault = std::make_shared<launcher_core::auth::MemoryVault>();
    o.client_id = ORVI_TEST_MSA_CLIENT_ID;
    if (with_token) {
      EXPECT_TRUE(o.vault->store("aa11", "ORVI-SECRET-RT-SEED").ok());
    }
    fakes.set_refresh_token("ORVI-SECRET-RT-SEED");
    state.accounts = launcher_core::auth::AccountsService::open(o);

    launcher_core::instance::InstanceConfig inst;
    inst.name = "Pack";
    inst.game_version = "1.20.1";
    auto path = launcher_core::instance::instance_config_path(dir / "minecraft", "Pack");
    EXPECT_TRUE(launcher_core::instance::write_instance_config(*path, inst).ok());

    state.spawn = [this](std::function<void()> work) {
      std::lock_guard lock(threads_mu);
      threads.emplace_back(std::move(work));
    };
    services::open_game_sessions(state);
    auto& plan = state.sessions->plan;
    EXPECT_TRUE(plan.replace(services::account_check_step([this] { return fakes.client(); })));
    EXPECT_TRUE(plan.replace(services::preparation_step([this](services::LaunchRun& r) -> services::PrepareResult {
      const auto& game = *orvi_test::fake_game();
      launch::PreparedLaunch p;
      p.java = game.java;
      p.jvm_args = {"-Xmx64m", "-cp", game.classes.string()};
      p.main_class = "net.minecraft.client.main.Main";
      p.game_args = {"--username", r.account_name, "--accessToken", r.authorization->access_token, "--mode", mode};
      p.game_dir = r.instance_dir;
      p.authorization = *r.authorization;
      return p;
    })));
  }
  DispatchOutcome call(std::string_view name, const json& args) {
    return dispatcher->invoke(name, args.dump(), CallerContext{true}).get();
  }
  std::vector<json> events_named(std::string_view name) const {
    std::vector<json> out;
    for (const auto& [n, payload] : sink->events()) {
      if (n == name) out.push_back(json::parse(payload));
    }
    return out;
  }
  std::vector<std::string> session_kinds() const {
    std::vector<std::string> out;
    for (const auto& e : events_named("session-updated")) out.push_back(e["state"]["kind"]);
    return out;
  }
  std::string all_events() const {
    std::string out;
    for (const auto& [n, p] : sink->events()) out += n + " " + p + "\n";
    return out;
  }
};

}  // namespace

TEST(LaunchJob, SignsInLaunchesThroughThePipeAndEndsTheSession) {
  if (!orvi_test::fake_game()) GTEST_SKIP() << "no JDK";
  Fixture f;
  auto started = f.call("launch_start", {{"instanceId", "Pack"}});
  ASSERT_EQ(started.kind, DispatchOutcome::Kind::Ok) << started.json;
  EXPECT_EQ(started.json, "null");
  // The session is pushed in state starting before the reply.
  ASSERT_FALSE(f.events_named("session-updated").empty());
  f.wait_done();
  EXPECT_GE(f.fakes.token_requests(), 1u);

  EXPECT_EQ(f.session_kinds(), (std::vector<std::string>{"starting", "starting", "loading", "mainMenu", "inWorld", "exited"}));
  auto sessions = json::parse(f.call("launch_sessions", json::object()).json);
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0]["state"], json({{"kind", "exited"}, {"code", 0}}));
  EXPECT_TRUE(f.events_named("game-log-batch").size() >= 1);
  auto log = json::parse(f.call("launch_log", {{"instanceId", "Pack"}}).json);
  // The two output streams are read apart, so the error stream's line may come first.
  auto user_line = std::find_if(log.begin(), log.end(), [](const json& l) { return l["message"] == "Setting user: OrviPlayer"; });
  ASSERT_NE(user_line, log.end()) << log.dump();
  EXPECT_EQ((*user_line)["thread"], "Render thread");
  // The game saw the token (it printed it back); no event carries it.
  EXPECT_EQ(f.all_events().find("ORVI-SECRET"), std::string::npos) << f.all_events();
  EXPECT_NE(f.all_events().find("token <redacted> leaked"), std::string::npos);

  // The launch job ran and ended, but a launch is no download: the history never holds it.
  const auto launch_job = f.last_launch_job();
  EXPECT_EQ(launch_job.key, "launch:Pack");
  EXPECT_EQ(launch_job.state, launcher_core::jobs::JobState::Succeeded);
  ASSERT_FALSE(launch_job.steps.empty());
  EXPECT_EQ(launch_job.steps.front().label, "核验 Java 版游玩权限");
  EXPECT_TRUE(f.state.jobs->job_history_snapshots().empty());
  f.state.jobs->save_jobs_history();
  EXPECT_EQ(orvi_test::read_file(f.dir / "data" / "jobs-history.json").find("launch:"), std::string::npos);
  EXPECT_FALSE(f.call("launch_stop", {{"instanceId", "Pack"}}).json == "true");

  // A crash ends the session as crashed, with the exit code and the report path.
  f.mode = "crash";
  f.sink->clear();
  const size_t requests = f.fakes.token_requests();
  ASSERT_EQ(f.call("launch_start", {{"instanceId", "Pack"}}).kind, DispatchOutcome::Kind::Ok);
  f.wait_done();
  EXPECT_EQ(f.fakes.token_requests(), requests + 1);  // every launch verifies again
  auto last = f.events_named("session-updated").back();
  EXPECT_EQ(last["state"], json({{"kind", "crashed"}, {"code", 3}, {"crash_report", "/game/crash-reports/crash-1.txt"}}));
}

TEST(LaunchJob, StopEndsARunningGameAndASecondStartIsRefused) {
  if (!orvi_test::fake_game()) GTEST_SKIP() << "no JDK";
  Fixture f;
  f.mode = "wait";
  std::string second;
  f.sink->on_waiting = [&] {
    auto again = f.call("launch_start", {{"instanceId", "Pack"}});
    second = again.json;
    EXPECT_EQ(f.call("launch_stop", {{"instanceId", "Pack"}}).json, "true");
  };
  ASSERT_EQ(f.call("launch_start", {{"instanceId", "Pack"}}).kind, DispatchOutcome::Kind::Ok);
  f.wait_done();
  EXPECT_NE(second.find("launch.already_running"), std::string::npos) << second;
  auto last = f.events_named("session-updated").back();
  EXPECT_EQ(last["state"]["kind"], "exited");
  EXPECT_NE(last["state"]["code"], 0);
}

// The work after a clean play (the shared write-back, the playable mark, the backup check) comes
// after the session's end is published; meanwhile the folder is still the launch's, so a new Play
// is refused in words that say why, a content change made on hearing of the end (a crash's offer)
// and a check before copying the instance wait for that work instead of being refused, and once
// the work is done a Play starts.
TEST(LaunchJob, TheEndIsPublishedBeforeTheWorkAfterPlay) {
  if (!orvi_test::fake_game()) GTEST_SKIP() << "no JDK";
  Fixture f;
  json sessions_meanwhile, pushed_meanwhile;
  std::optional<DispatchOutcome> play_meanwhile;
  std::future<DispatchOutcome> change_meanwhile;
  std::future<launcher_core::Status<AppError>> copy_check_meanwhile;
  services::LaunchStep after_play;
  after_play.name = "work after play";
  after_play.phase = services::LaunchPhase::Prepare;
  after_play.finish = [&](services::LaunchRun& r, const AppError* failure) {
    if (failure || !r.ended_cleanly()) return;
    sessions_meanwhile = json::parse(f.call("launch_sessions", json::object()).json);
    pushed_meanwhile = f.events_named("session-updated").back();
    play_meanwhile = f.call("launch_start", {{"instanceId", "Pack"}});
    change_meanwhile = std::async(std::launch::async, [&f] {
      return f.call("content_set_many_enabled",
                    {{"instanceId", "Pack"}, {"kind", "mod"}, {"fileNames", json::array()}, {"enabled", false}});
    });
    copy_check_meanwhile = std::async(std::launch::async, [&f] {
      return services::ensure_instance_idle(f.state, "Pack", "Pack", launcher_core::jobs::BusyAction::Copy, "复制");
    });
    // Until both wait in the folder's queue (or were answered at once: refused).
    const auto turn = f.state.turns->get(r.instance_dir);
    const auto answered = [](const auto& future) {
      return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    };
    while (turn->waiting() + answered(change_meanwhile) + answered(copy_check_meanwhile) < 2)
      std::this_thread::yield();
  };
  ASSERT_TRUE(services::add_launch_step(f.state, std::move(after_play)).ok());

  ASSERT_EQ(f.call("launch_start", {{"instanceId", "Pack"}}).kind, DispatchOutcome::Kind::Ok);
  f.wait_done();
  ASSERT_EQ(sessions_meanwhile.size(), 1u) << "the work after play did not run";
  EXPECT_EQ(sessions_meanwhile[0]["state"], json({{"kind", "exited"}, {"code", 0}}));
  EXPECT_EQ(pushed_meanwhile["state"], json({{"kind", "exited"}, {"code", 0}}));
  ASSERT_TRUE(play_meanwhile);
  ASSERT_EQ(play_meanwhile->kind, DispatchOutcome::Kind::RejectedAppError) << play_meanwhile->json;
  // Told as the work after play, which no task shows, and worded with the instance's name.
  EXPECT_EQ(json::parse(play_meanwhile->json)["code"], "launch.instance_busy") << play_meanwhile->json;
  EXPECT_NE(json::parse(play_meanwhile->json)["message"].get<std::string>().find("刚结束"), std::string::npos)
      << play_meanwhile->json;
  EXPECT_EQ(json::parse(play_meanwhile->json)["args"], json({{"name", "Pack"}, {"context", "settling"}}))
      << play_meanwhile->json;
  ASSERT_TRUE(change_meanwhile.valid());
  const auto changed = change_meanwhile.get();
  EXPECT_EQ(changed.kind, DispatchOutcome::Kind::Ok) << changed.json;
  ASSERT_TRUE(copy_check_meanwhile.valid());
  const auto idle = copy_check_meanwhile.get();
  EXPECT_TRUE(idle.ok()) << (idle.ok() ? "" : idle.error().message);
  // The refused Play left the ended session alone.
  EXPECT_EQ(f.events_named("session-updated").back()["state"], json({{"kind", "exited"}, {"code", 0}}));

  f.sink->clear();
  ASSERT_EQ(f.call("launch_start", {{"instanceId", "Pack"}}).kind, DispatchOutcome::Kind::Ok);
  f.wait_done();
  EXPECT_EQ(f.session_kinds().back(), "exited");
}

// `launch_stop` ends a launch that is still checking the account or preparing, not only a
// running game: the session ends with "已取消启动" and the job fails.
// The shared write-back after a clean play whose work fails itself is logged as such; the play
// still ends as it did, and the folder is free for the next one.
TEST(LaunchJob, AWriteBackAfterPlayThatFailsItselfIsLoggedAndThePlayEnds) {
#ifndef ORVI_TEST_SEAMS
  GTEST_SKIP() << "built without the test seams";
#endif
  if (!orvi_test::fake_game()) GTEST_SKIP() << "no JDK";
  Fixture f;
  ASSERT_TRUE(services::add_sync_steps(f.state).ok());
  ASSERT_TRUE(f.state.settings->update([](launcher_core::config::Settings& s) { s.sync.enabled = true; }).ok());
  orvi_test::LogCapture logs;
  launcher_core::barrier::arm_step_fault("sync-after-exit");
  ASSERT_EQ(f.call("launch_start", {{"instanceId", "Pack"}}).kind, DispatchOutcome::Kind::Ok);
  f.wait_done();
  launcher_core::barrier::disarm_step_faults();
  EXPECT_EQ(f.events_named("session-updated").back()["state"], json({{"kind", "exited"}, {"code", 0}}));
  size_t warned = 0;
  for (const auto& rec : logs.records())
    warned += rec.level == launcher_core::log::Level::Warn && rec.message == "退出后自动回写共享同步库线程异常" &&
              rec.field("error") == "step fault";
  EXPECT_EQ(warned, 1u);
  f.sink->clear();
  ASSERT_EQ(f.call("launch_start", {{"instanceId", "Pack"}}).kind, DispatchOutcome::Kind::Ok);
  f.wait_done();
  EXPECT_EQ(f.session_kinds().back(), "exited");
}

TEST(LaunchJob, StopReachesTheAccountCheckAndThePreparation) {
  if (!orvi_test::fake_game()) GTEST_SKIP() << "no JDK";
  {
    SCOPED_TRACE("stopped while the account is checked online");
    Fixture f;
    orvi_test::HeldRoute held(std::chrono::seconds(30));  // released before the fixture goes
    f.fakes.server().route(orvi_test::kLoginHost, "/consumers/oauth2/v2.0/token",
                           held.handler(orvi_test::FakeResponse{503, {}, "held"}));
    ASSERT_EQ(f.call("launch_start", {{"instanceId", "Pack"}}).kind, DispatchOutcome::Kind::Ok);
    ASSERT_TRUE(held.wait_reached());
    EXPECT_EQ(f.call("launch_stop", {{"instanceId", "Pack"}}).json, "true");
    f.wait_done();
    auto last = f.events_named("session-updated").back();
    EXPECT_EQ(last["error"], "已取消启动");
    EXPECT_TRUE(f.events_named("launch-auth-blocked").empty());
    EXPECT_EQ(f.last_launch_job().state, launcher_core::jobs::JobState::Failed);
  }
  SCOPED_TRACE("stopped while preparing");
  Fixture f;
  bool job_cancelled = false;
  f.state.sessions->plan.replace(services::preparation_step([&](services::LaunchRun& r) -> services::PrepareResult {
    std::promise<void> cancelled;
    const uint64_t id = r.job->cancel_token().on_cancel([&] { cancelled.set_value(); });
    EXPECT_EQ(f.call("launch_stop", {{"instanceId", "Pack"}}).json, "true");
    job_cancelled = cancelled.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (id != 0) r.job->cancel_token().remove_callback(id);
    return launcher_core::err(launch::auth_error(launch::AuthorizationFailure::Cancelled));
  }));
  ASSERT_EQ(f.call("launch_start", {{"instanceId", "Pack"}}).kind, DispatchOutcome::Kind::Ok);
  f.wait_done();
  EXPECT_TRUE(job_cancelled);
  auto last = f.events_named("session-updated").back();
  EXPECT_EQ(last["state"], json({{"kind", "exited"}, {"code", nullptr}}));
  EXPECT_EQ(last["error"], "已取消启动");
  EXPECT_EQ(f.last_launch_job().state, launcher_core::jobs::JobState::Failed);
}

TEST(LaunchJob, RefusalsAndAFailedPreparation) {
  if (!orvi_test::fake_game()) GTEST_SKIP() << "no JDK";
  {
    Fixture f(false);
    auto r = f.call("launch_start", {{"instanceId", "Pack"}});
    EXPECT_NE(r.json.find("auth.relogin"), std::string::npos) << r.json;
    EXPECT_TRUE(f.state.jobs->job_history_snapshots().empty());
  }
  Fixture f;
  EXPECT_NE(f.call("launch_start", {{"instanceId", "Nope"}}).json.find("instance.not_found"), std::string::npos);
  // A running job whose claim blocks a launch, on this instance or in its game directory.
  namespace jobs = launcher_core::jobs;
  const auto pack_dir = f.dir / "minecraft" / "instances" / "Pack";
  for (const auto& claim : {jobs::JobClaim{"Pack", std::nullopt, jobs::kGameFilesActions, "备份"},
                            jobs::JobClaim{"Other", pack_dir, jobs::kGameFilesActions, "安装内容"}}) {
    jobs::JobStartOptions o;
    o.claim = claim;
    o.ephemeral = true;  // out of the history the failed launch below is read from
    auto holder = f.state.jobs->start_job("holder", orvi_test::text("t"), jobs::ProgressUnit::Items, o);
    auto busy = f.call("launch_start", {{"instanceId", "Pack"}});
    ASSERT_EQ(busy.kind, DispatchOutcome::Kind::RejectedAppError) << busy.json;
    EXPECT_EQ(json::parse(busy.json)["code"], "launch.instance_busy");
    EXPECT_EQ(json::parse(busy.json)["message"], "「Pack」所在的游戏目录有任务进行中，等做完再启动（任务中心里能看到进度）");
    holder.value().finish(jobs::JobState::Succeeded);
  }
  f.state.sessions->plan.replace(services::preparation_step([](services::LaunchRun&) -> services::PrepareResult {
    return launcher_core::err(launch::auth_error(launch::AuthorizationFailure::Revoked));
  }));
  ASSERT_EQ(f.call("launch_start", {{"instanceId", "Pack"}}).kind, DispatchOutcome::Kind::Ok);
  f.wait_done();
  auto blocked = f.events_named("launch-auth-blocked");
  ASSERT_EQ(blocked.size(), 1u);
  EXPECT_EQ(blocked[0]["code"], "auth.account_changed");
  auto last = f.events_named("session-updated").back();
  EXPECT_EQ(last["state"], json({{"kind", "exited"}, {"code", nullptr}}));
  EXPECT_EQ(last["error"], "选中的账户已变更，请重新启动");
  EXPECT_EQ(f.last_launch_job().state, launcher_core::jobs::JobState::Failed);
}

// An export reads the instance throughout: the instance does not launch until the export has
// written its archive, and launches again afterwards.
TEST(LaunchJob, ARunningExportHoldsTheLaunchOff) {
  if (!orvi_test::fake_game()) GTEST_SKIP() << "no JDK";
  Fixture f;
  orvi_test::write_file(f.dir / "minecraft/instances/Pack/options.txt", "lang:en_us");
  std::vector<std::function<void()>> exports;
  auto threads = std::exchange(f.state.spawn, [&exports](std::function<void()> work) { exports.push_back(std::move(work)); });
  services::ExportJobRequest request;
  request.instance_id = "Pack";
  request.config = launcher_core::instance::load_instance_config(f.dir / "minecraft", "Pack").value()->config;
  request.options.format = launcher_core::modpack::pack_export::ExportFormat::FullOffline;
  request.options.selected_keys = {"options.txt"};
  request.target = f.dir / "Pack.zip";
  ASSERT_TRUE(services::start_export_job(f.state, std::move(request)).ok());
  ASSERT_EQ(exports.size(), 1u);
  f.state.spawn = threads;

  auto busy = f.call("launch_start", {{"instanceId", "Pack"}});
  f.wait_done();  // a launch that went ahead ends before the export goes on
  ASSERT_EQ(busy.kind, DispatchOutcome::Kind::RejectedAppError) << busy.json;
  EXPECT_EQ(json::parse(busy.json)["code"], "launch.instance_busy") << busy.json;

  exports.front()();
  EXPECT_TRUE(stdfs::is_regular_file(f.dir / "Pack.zip"));
  ASSERT_EQ(f.call("launch_start", {{"instanceId", "Pack"}}).kind, DispatchOutcome::Kind::Ok);
  f.wait_done();
  const auto kinds = f.session_kinds();
  ASSERT_FALSE(kinds.empty());
  EXPECT_EQ(kinds.back(), "exited");
}

// The record of a launch names its quick-play target and the mods from the start, and the Java
// and memory once prepared.
TEST(LaunchJob, TheRecordKeepsQuickPlayModsAndThePreparedJava) {
  if (!orvi_test::fake_game()) GTEST_SKIP() << "no JDK";
  Fixture f;
  ASSERT_TRUE(services::add_record_steps(f.state).ok());
  const auto pack_dir = f.dir / "minecraft" / "instances" / "Pack";
  orvi_test::write_zip(pack_dir / "mods/b.jar", {{"META-INF/mods.toml", "[[mods]]\nmodId=\"alpha\"\nversion=\"${file.jarVersion}\"\n"
                                                                      "displayName=\"alpha Mod\"\n"}});
  orvi_test::write_file(pack_dir / "mods/Beta.jar", "");
  orvi_test::write_file(pack_dir / "mods/notes.txt", "");
  ASSERT_EQ(f.call("launch_start", {{"instanceId", "Pack"}, {"world", "My World"}, {"server", "ignored.example"}}).kind,
            DispatchOutcome::Kind::Ok);
  f.wait_done();
  std::optional<json> rec;
  for (const auto& e : stdfs::directory_iterator(pack_dir / "Orvi/launches")) {
    if (e.path().extension() == ".json") rec = json::parse(orvi_test::read_file(e.path()));
  }
  ASSERT_TRUE(rec);
  EXPECT_EQ((*rec)["outcome"], "exited") << rec->dump();
  EXPECT_EQ((*rec)["quickPlay"], json({{"kind", "world"}, {"folder", "My World"}}));
  EXPECT_EQ((*rec)["javaPath"], orvi_test::fake_game()->java.string());
  EXPECT_EQ((*rec)["mods"], json::parse(R"([{"title":"alpha Mod","version":null,"fileName":"b.jar","enabled":true,"source":"file"},
                                            {"title":"Beta","version":null,"fileName":"Beta.jar","enabled":true,"source":null}])"));
}

TEST(LaunchJob, OptionsLine) {
  orvi_test::TempDir dir;
  services::write_default_language(dir.path(), "zh_cn");
  EXPECT_EQ(orvi_test::read_file(dir / "options.txt"), "lang:zh_cn\n");
  orvi_test::write_file(dir / "options.txt", "fov:0.5\n  lang:\nmaxFps:60");
  services::write_default_language(dir.path(), "en_us");
  EXPECT_EQ(orvi_test::read_file(dir / "options.txt"), "fov:0.5\n  lang:\nmaxFps:60\nlang:en_us\n");
  orvi_test::write_file(dir / "options.txt", "lang:de_de\n");
  services::write_default_language(dir.path(), "zh_cn");
  EXPECT_EQ(orvi_test::read_file(dir / "options.txt"), "lang:de_de\n");
}

// A failed preparation keeps the codes of the module that failed: game files and Java have their
// own, the process and unsafe paths share "launch.failed".
TEST(LaunchJob, FailureCodesOfAFailedPreparation) {
  namespace install = launcher_core::install;
  namespace runtime = launcher_core::java::runtime;
  const std::vector<std::pair<launch::LaunchError, std::string>> cases = {
      {launch::launch_error(install::InstallError::missing_library("a:b:1")), "install.failed"},
      {launch::launch_error(install::InstallError::from_download({install::DownloadFailure::Kind::Cancelled, {}})), "job.cancelled"},
      {launch::launch_error(runtime::runtime_error(runtime::JavaRuntimeError::NotOffered{21})), "java.missing"},
      {launch::launch_error(launch::ProcessIoError{std::make_error_code(std::errc::no_such_file_or_directory), "java", {}}), "launch.failed"},
      {launch::launch_error(launch::LaunchError::LinkedRootMissing{"/mnt/other"}), "launch.failed"},
      {launch::launch_error(launch::ParameterViolation::CustomJvm), "launch.auth_parameters"},
  };
  for (const auto& [error, code] : cases) EXPECT_EQ(services::app_error_from_launch_error(error).code, code) << error.debug_string();
}

// A launch that fails with a coded error whose wording has values keeps them in its record, so
// the record's detail reads whole in every language.
TEST(LaunchJob, AFailedLaunchKeepsTheValuesOfItsErrorInItsRecord) {
  Fixture f;
  ASSERT_TRUE(services::add_record_steps(f.state).ok());
  services::LaunchStep full;
  full.name = "full disk";
  full.phase = services::LaunchPhase::Prepare;
  full.run = [](services::LaunchRun&) -> launcher_core::Status<AppError> {
    const std::vector<FileFailureView> failed = {
        {"/g/versions/1.20.1/1.20.1.jar", "写入失败", std::make_error_code(std::errc::no_space_on_device)}};
    return launcher_core::err(app_error_from_download_error(failed, ErrorChain::of("有 1 个文件下载失败")));
  };
  ASSERT_TRUE(services::add_launch_step(f.state, std::move(full), services::LaunchPosition::before("prepare")).ok());
  ASSERT_EQ(f.call("launch_start", {{"instanceId", "Pack"}}).kind, DispatchOutcome::Kind::Ok);
  f.wait_done();
  const auto records =
      launcher_core::launch::record::list_launch_records(f.dir / "minecraft" / "instances" / "Pack", std::nullopt);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].error_code, "download.disk_full");
  EXPECT_EQ(records[0].error_args,
            (std::map<std::string, std::string>{{"count", "1"}, {"folder", "/g/versions/1.20.1"}}));
}
