// A step inside a job or a command's work that fails itself (it throws) answers or logs that
// step's own row, through what the player runs: the instance copy and the other launcher's import
// log their line and end failed as interrupted; the content refresh goes on without the Chinese
// names and without a file's own metadata, both read again next time; a picked folder whose
// listing fails and a picked file whose fingerprint fails are logged and the claim stays open; the
// world backup before play, its decision or its making, is logged and the launch goes on; so is the
// shared-library sync before it. A cut-off world restore that cannot be settled ends the launch, or
// the backup, with its own error. A dropped world whose placing fails is logged and named, and the
// drop's mods still go in; an export job's own scan and a retry's read of a pack file answer their
// own rows. A Java scan is logged and lists nothing; an export or a world backup logs its line and
// ends failed as interrupted, and the next one goes through; a drop whose recognition fails is
// logged, answers an empty drop and keeps the last one.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "app/dispatch.h"
#include "app/log_capture.h"
#include "app/modules/worlds/launch_steps.h"
#include "app/recording_sink.h"
#include "app/registry/surface.h"
#include "app/services/claims.h"
#include "app/services/drops.h"
#include "app/services/exports.h"
#include "app/services/jobs.h"
#include "app/services/linked_roots.h"
#include "app/services/modpack_import.h"
#include "app/services/sessions.h"
#include "app/services/sync.h"
#include "app/services/worlds.h"
#include "app/state.h"
#include "core/auth/accounts.h"
#include "core/barrier.h"
#include "core/claims/claim.h"
#include "core/config/settings_store.h"
#include "core/jobs/holds.h"
#include "core/jobs/job_center.h"
#include "core/jobs/recipe.h"
#include "core/jobs/turns.h"
#include "core/modpack/export/records.h"
#include "core/modpack/retry_recipes.h"
#include "core/saves/restore.h"
#include "core/saves/world_fixture.h"
#include "fakes/signin_services.h"
#include "platform/dialogs.h"
#include "support/answering_dialogs.h"
#include "support/english_text.h"
#include "support/instance_record.h"
#include "support/shown_text.h"
#include "support/temp_dir.h"
#include "support/zip_files.h"

using namespace launcher_app;
using nlohmann::json;
namespace stdfs = std::filesystem;
namespace barrier = launcher_core::barrier;
namespace ljobs = launcher_core::jobs;
using Level = launcher_core::log::Level;

namespace {

// The profile the sign-in fakes answer with.
constexpr const char* kStepRowsUuid = "1f2e3d4c-5b6a-4798-0a1b-2c3d4e5f6071";

struct StepRowsFixture {
  orvi_test::TempDir dir;
  orvi_test::FakeSignInServices fakes{ORVI_TEST_MSA_CLIENT_ID};
  launcher_core::ManualClock clock;
  std::shared_ptr<orvi_test::RecordingSink> sink = std::make_shared<orvi_test::RecordingSink>();
  std::shared_ptr<orvi_test::AnsweringDialogs> pickers = std::make_shared<orvi_test::AnsweringDialogs>();
  AppState state;
  std::unique_ptr<Dispatcher> dispatcher;
  stdfs::path game;
  std::mutex threads_mu;  // guards: threads
  std::vector<std::thread> threads;
  std::atomic<bool> prepared{false};

  StepRowsFixture() : game(dir / "minecraft") {
    services::open_job_services(state, dir / "data", clock);
    launcher_core::config::Settings settings;
    settings.worlds.auto_backup = true;
    settings.sync.enabled = true;
    settings.curseforge_api_key = "step-rows-key";
    state.settings = std::make_shared<launcher_core::config::SettingsStore>(dir / "data/settings.json", settings);
    state.data_dir = dir / "data";
    state.game_dir.set(game);
    state.turns = std::make_shared<ljobs::GameDirTurns>();
    state.holds = ljobs::PathHolds::create();
    state.spawn = [this](std::function<void()> work) {
      std::lock_guard lock(threads_mu);
      threads.emplace_back(std::move(work));
    };
    auto surface = registry::build_command_surface();
    EXPECT_TRUE(surface.ok());
    state.events = std::make_shared<events::EventEmitter>(surface->events, sink);
    dispatcher = std::make_unique<Dispatcher>(surface->commands, state);
    launcher_platform::dialogs::set_provider(pickers);
    services::setup_curseforge_and_claims(state, true);
    (void)services::worlds(state);

    // The player, signed in through the loopback fakes.
    orvi_test::write_file(dir / "data/accounts.json",
                          R"({"schemaVersion":3,"onboarded":true,"selected":"aa11","accounts":[
                              {"id":"aa11","kind":"microsoft","name":"OrviPlayer","uuid":")" +
                              std::string(kStepRowsUuid) + R"(","skin":null,"capes":[],"addedAt":5.0}]})");
    launcher_core::auth::AccountsOptions o;
    o.data_dir = dir / "data";
    o.vault = std::make_shared<launcher_core::auth::MemoryVault>();
    o.client_id = ORVI_TEST_MSA_CLIENT_ID;
    EXPECT_TRUE(o.vault->store("aa11", "ORVI-SECRET-RT-STEPS").ok());
    fakes.set_refresh_token("ORVI-SECRET-RT-STEPS");
    state.accounts = launcher_core::auth::AccountsService::open(o);

    // The launch: the online check against the fakes, the world steps, and a preparation that
    // notes it was reached and ends the launch there (no game is started).
    services::open_game_sessions(state);
    auto& plan = state.sessions->plan;
    EXPECT_TRUE(plan.replace(services::account_check_step([this] { return fakes.client(); })));
    EXPECT_TRUE(plan.replace(services::preparation_step([this](services::LaunchRun&) -> services::PrepareResult {
      prepared = true;
      return launcher_core::err(launcher_core::launch::launch_error(
          launcher_core::launch::ProcessIoError{std::make_error_code(std::errc::io_error), "stand-in", {}}));
    })));
    EXPECT_TRUE(services::add_sync_steps(state));
    EXPECT_TRUE(modules::worlds::add_world_launch_steps(state));

    // Instance "a": a world, and a mod that carries its Chinese name.
    const stdfs::path a = game / "instances/a";
    orvi_test::write_instance_record(a, "1.20.1", {}, "a");
    orvi_test::worlds::make_world(a, "w", "W");
    orvi_test::write_zip(a / "mods/thing.jar", {{"fabric.mod.json", R"({"id":"thing","name":"Thing","version":"1.2"})"},
                                                {"assets/thing/lang/en_us.json", R"({"itemGroup.thing.main": "Thing"})"},
                                                {"assets/thing/lang/zh_cn.json", R"({"itemGroup.thing.main": "物件"})"}});
  }
  ~StepRowsFixture() {
    wait_done();
    launcher_platform::dialogs::set_provider(nullptr);
    barrier::disarm_step_faults();
  }

  void wait_done() {
    for (;;) {
      std::vector<std::thread> running;
      {
        std::lock_guard lock(threads_mu);
        running.swap(threads);
      }
      if (running.empty()) return;
      for (auto& t : running) t.join();
    }
  }
  DispatchOutcome call(std::string_view name, const json& args) {
    return dispatcher->invoke(name, args.dump(), CallerContext{true}).get();
  }
  json ok(std::string_view name, const json& args) {
    auto out = call(name, args);
    EXPECT_EQ(out.kind, DispatchOutcome::Kind::Ok) << name << ": " << out.json;
    return json::parse(out.json, nullptr, false);
  }
  // What the launch of "a" ended with, as its session shows it, once its work has ended.
  std::optional<launcher_core::launch::session::SessionSnapshot> ended_launch() {
    wait_done();
    return state.sessions->table.snapshot("a");
  }
  // Plays "a" in its world "w": whether the launch got as far as its preparation.
  bool launch_reaches_preparation() {
    prepared = false;
    EXPECT_EQ(ok("launch_start", {{"instanceId", "a"}, {"world", "w"}}), json());
    wait_done();
    return prepared.load();
  }
  // The job's final row, once its body has ended.
  ljobs::JobSnapshot ended_job(const std::string& id) {
    wait_done();
    auto entry = state.jobs->find_job_entry(id);
    EXPECT_TRUE(entry) << id;
    return entry ? entry->job : ljobs::JobSnapshot{};
  }
};

// What the player reads, in both languages (empty for a row that only logs).
struct StepSeen {
  std::string words;
  std::string english;
};

StepSeen step_job_failure(const ljobs::JobSnapshot& job) {
  EXPECT_EQ(job.state, ljobs::JobState::Failed);
  if (!job.error || !job.error_text) return {"<no error>", ""};
  return {*job.error, orvi_test::english_text(*job.error_text, *job.error)};
}

// A claim open for one file the player fetches by hand; its notice as the player reads it.
struct StepOpenClaim {
  ljobs::JobHandle job;
  std::optional<launcher_core::claims::ClaimGuard> guard;
  StepSeen notice() const {
    auto snap = launcher_core::claims::claim_snapshot(*guard->claim());
    if (!snap.notice) return {};
    return {*snap.notice, snap.notice_texts.empty() ? "" : orvi_test::english_text(snap.notice_texts.front())};
  }
};

StepOpenClaim open_step_claim(StepRowsFixture& f) {
  auto job = f.state.jobs->start_job("claim-rows", orvi_test::text("装模组"), ljobs::ProgressUnit::Items, {});
  EXPECT_TRUE(job.ok());
  StepOpenClaim open{std::move(job).value(), std::nullopt};
  launcher_core::claims::ManualFile wanted;
  wanted.project_id = 1;
  wanted.file_id = 2;
  wanted.project_name = "Project";
  wanted.display_name = "v2";
  wanted.file_name = "wanted.jar";
  wanted.size = 9;
  wanted.required = true;
  wanted.sha1 = std::string(40, '0');
  wanted.path = "mods/wanted.jar";
  open.guard = services::start_claim(f.state, open.job, orvi_test::text("装模组"), {wanted});
  EXPECT_TRUE(open.guard.has_value());
  return open;
}

// The "files-dropped" events the interface got so far.
std::vector<json> step_dropped(const StepRowsFixture& f) {
  std::vector<json> out;
  for (const auto& [name, payload] : f.sink->events())
    if (name == "files-dropped") out.push_back(json::parse(payload));
  return out;
}

struct StepRow {
  const char* place;
  Level level;
  const char* line;   // the step's own log line; null: none
  const char* error;  // its `error` field
  // Does what the player does, checks what goes on, and gives what the player reads.
  std::function<StepSeen(StepRowsFixture&)> act;
  StepSeen seen;
};

}  // namespace

TEST(JobStepFailureRows, EachStepAnswersOrLogsItsOwnRowAndTheWorkAroundItGoesOn) {
#ifndef ORVI_TEST_SEAMS
  GTEST_SKIP() << "built without the test seams";
#endif
  const StepSeen interrupted{"任务意外中断，请重试；如果反复出现，请导出诊断包反馈",
                             "The task stopped unexpectedly. Retry it; if this keeps happening, export a diagnostics "
                             "bundle and report it."};
  const StepRow rows[] = {
      {"instance-copy", Level::Error, "复制实例的任务异常结束", "step fault",
       [](StepRowsFixture& f) {
         const json started = f.ok("instances_copy", {{"instanceId", "a"}, {"name", "Copy"}, {"includeWorlds", false}});
         const StepSeen seen = step_job_failure(f.ended_job(started["jobId"]));
         EXPECT_FALSE(stdfs::exists(f.game / "instances/Copy"));
         // The source is free again: the same copy, now working, goes through.
         barrier::disarm_step_faults();
         const json again = f.ok("instances_copy", {{"instanceId", "a"}, {"name", "Copy"}, {"includeWorlds", false}});
         EXPECT_EQ(f.ended_job(again["jobId"]).state, ljobs::JobState::Succeeded);
         return seen;
       },
       interrupted},
      {"foreign-import-copy", Level::Error, "导入实例的任务异常结束", "step fault",
       [](StepRowsFixture& f) {
         const stdfs::path mmc = f.dir / "MultiMC/instances/Old";
         orvi_test::write_file(f.dir / "MultiMC/multimc.cfg", "InstanceDir=instances\n");
         orvi_test::write_file(mmc / "instance.cfg", "[General]\nname=Old Friend\n");
         orvi_test::write_file(mmc / "mmc-pack.json",
                               R"({"formatVersion":1,"components":[{"uid":"net.minecraft","version":"1.20.1"}]})");
         orvi_test::write_file(mmc / ".minecraft/options.txt", "fov:0.5\n");
         f.pickers->folder = mmc;
         const json found = f.ok("foreign_pick", json::object());
         EXPECT_EQ(found["kind"], "foreign") << found.dump();
         const json id = f.ok("foreign_import", {{"id", found["instances"][0]["id"]}});
         const StepSeen seen = step_job_failure(f.ended_job(id.get<std::string>()));
         EXPECT_FALSE(stdfs::exists(f.game / "instances/Old Friend"));
         return seen;
       },
       interrupted},
      {"instance-export", Level::Error, "导出整合包的任务异常结束", "step fault",
       [](StepRowsFixture& f) {
         f.pickers->file = f.dir / "out.zip";
         const json options = {{"format", "fullOffline"}, {"name", "a"}, {"version", "1"}, {"selectedKeys", json::array()}};
         const json id = f.ok("instances_export", {{"instanceId", "a"}, {"token", nullptr}, {"options", options}});
         const StepSeen seen = step_job_failure(f.ended_job(id.get<std::string>()));
         EXPECT_FALSE(stdfs::exists(f.dir / "out.zip"));
         // The instance is free again: the same export, now working, goes through.
         barrier::disarm_step_faults();
         const json again = f.ok("instances_export", {{"instanceId", "a"}, {"token", nullptr}, {"options", options}});
         EXPECT_EQ(f.ended_job(again.get<std::string>()).state, ljobs::JobState::Succeeded);
         return seen;
       },
       interrupted},
      {"content-zh-names", Level::Warn, "读模组中文名的线程出错，下次刷新再认", "step fault",
       [](StepRowsFixture& f) {
         // The refresh answers the rest; the next one reads the name.
         const json items = f.ok("content_refresh", {{"instanceId", "a"}, {"kind", "mod"}});
         EXPECT_EQ(items.size(), 1u) << items.dump();
         EXPECT_EQ(items[0]["title"], "Thing") << items.dump();
         EXPECT_NE(items[0].value("titleZh", json()), "物件") << items.dump();
         barrier::disarm_step_faults();
         const json again = f.ok("content_refresh", {{"instanceId", "a"}, {"kind", "mod"}});
         EXPECT_EQ(again[0].value("titleZh", json()), "物件") << again.dump();
         return StepSeen{};
       },
       {}},
      {"content-file-metadata", Level::Debug, nullptr, "step fault",
       [](StepRowsFixture& f) {
         // The file is known by its name alone, and nothing is remembered of the failed read:
         // the next refresh reads the file again.
         const json items = f.ok("content_refresh", {{"instanceId", "a"}, {"kind", "mod"}});
         EXPECT_EQ(items.size(), 1u) << items.dump();
         EXPECT_EQ(items[0]["title"], "thing") << items.dump();
         barrier::disarm_step_faults();
         const json again = f.ok("content_refresh", {{"instanceId", "a"}, {"kind", "mod"}});
         const json item = again.size() == 1 ? again[0] : json::object();
         EXPECT_EQ(item.value("title", json()), "Thing") << again.dump();
         EXPECT_EQ(item.value("versionNumber", json()), "1.2") << again.dump();
         return StepSeen{};
       },
       {}},
      {"claim-folder-scan", Level::Warn, "扫描文件夹的任务异常结束", "step fault",
       [](StepRowsFixture& f) {
         orvi_test::write_file(f.dir / "picked/other.jar", "other");
         f.pickers->file = f.dir / "picked";
         StepOpenClaim open = open_step_claim(f);
         EXPECT_EQ(f.ok("claim_pick", {{"claimId", open.guard->claim()->id}}), json());
         // Nothing was listed, so nothing was offered; the claim still waits for its file.
         EXPECT_EQ(launcher_core::claims::claim_snapshot(*open.guard->claim()).entries.at(0).state.kind, launcher_core::claims::ClaimStateKind::Waiting);
         EXPECT_FALSE(launcher_core::claims::claim_snapshot(*open.guard->claim()).closed);
         return open.notice();
       },
       {}},
      {"fingerprint", Level::Warn, "算指纹失败", "the fingerprint was not computed",
       [](StepRowsFixture& f) {
         orvi_test::write_file(f.dir / "picked/other.jar", "other");
         f.pickers->file = f.dir / "picked/other.jar";
         StepOpenClaim open = open_step_claim(f);
         EXPECT_EQ(f.ok("claim_pick", {{"claimId", open.guard->claim()->id}}), json());
         EXPECT_EQ(launcher_core::claims::claim_snapshot(*open.guard->claim()).entries.at(0).state.kind, launcher_core::claims::ClaimStateKind::Waiting);
         return open.notice();
       },
       {"读不了「other.jar」：读写出错（错误码 1）", "other.jar cannot be read: a read or write error (the fingerprint was not computed)"}},
      {"drop-place", Level::Warn, "装拖进来的文件失败", "step fault",
       [](StepRowsFixture& f) {
         // A dropped world whose placing fails itself, then a dropped mod: the mod still goes in.
         launcher_core::drops::DropEntry world;
         world.file.path = f.dir / "drop/Camp";
         world.file.name = "Camp";
         world.file.kind = launcher_core::drops::DropKind::World;
         orvi_test::write_file(world.file.path / "level.dat", "level");
         launcher_core::drops::DropEntry mod;
         mod.file.path = f.dir / "drop/extra.jar";
         mod.file.name = "extra.jar";
         mod.file.kind = launcher_core::drops::DropKind::Mod;
         orvi_test::write_zip(mod.file.path, {{"fabric.mod.json", R"({"id":"extra","version":"1.0"})"}});
         services::drop_service(f.state)->registry.refill({{"world", world}, {"mod", mod}});
         const json id = f.ok("drops_install", {{"instanceId", "a"},
                                                {"choices", {{{"token", "world"}, {"replace", nullptr}},
                                                             {{"token", "mod"}, {"replace", nullptr}}}},
                                                {"world", nullptr}});
         const StepSeen seen = step_job_failure(f.ended_job(id.get<std::string>()));
         EXPECT_TRUE(stdfs::is_regular_file(f.game / "instances/a/mods/extra.jar"));
         EXPECT_FALSE(stdfs::exists(f.game / "instances/a/saves/Camp"));
         return seen;
       },
       {"step fault", "Could not add Camp to the instance."}},
      {"export-scan", Level::Warn, nullptr, "step fault",
       [](StepRowsFixture& f) {
         // The export job scans on its own when it was handed no preview's plan.
         f.pickers->file = f.dir / "out/shared.zip";
         stdfs::create_directories(f.dir / "out");
         const json options = {{"format", "multiMc"}, {"name", "Shared"}, {"version", "1"},
                               {"selectedKeys", {"mods/thing.jar"}}};
         const json id = f.ok("instances_export", {{"instanceId", "a"}, {"token", nullptr}, {"options", options}});
         const StepSeen seen = step_job_failure(f.ended_job(id.get<std::string>()));
         EXPECT_FALSE(stdfs::exists(f.dir / "out/shared.zip"));
         return seen;
       },
       {"整合包有问题：读取实例文件的任务异常结束：step fault", "The modpack could not be exported."}},
      {"pack-read", Level::Warn, nullptr, "step fault",
       [](StepRowsFixture& f) {
         // The task center's retry of a pack-file import reads the file again; that read fails itself.
         services::register_modpack_starters(f.state);
         orvi_test::write_file(f.dir / "pack.mrpack", "pack");
         ljobs::JobStartOptions options;
         options.retry = ljobs::store_job_retry_recipe(
             launcher_core::modpack::kModpackFileRecipe,
             launcher_core::modpack::RetryModpackFile{(f.dir / "pack.mrpack").string(), std::nullopt});
         auto job = f.state.jobs->start_job("modpack-import:rows", orvi_test::text("导入整合包"), ljobs::ProgressUnit::Items,
                                            std::move(options));
         EXPECT_TRUE(job.ok());
         if (!job.ok()) return StepSeen{};
         const std::string id = job->id();
         job->fail(orvi_test::text("整合包有问题"));
         const DispatchOutcome out = f.call("jobs_retry", {{"id", id}});
         EXPECT_EQ(out.kind, DispatchOutcome::Kind::RejectedAppError) << out.json;
         const json answer = json::parse(out.json, nullptr, false);
         EXPECT_EQ(answer.value("code", ""), "modpack.failed") << out.json;
         EXPECT_EQ(answer.value("detail", json()), "step fault") << out.json;
         EXPECT_TRUE(f.state.jobs->find_job_entry(id)) << "the failed import stays for another retry";
         const launcher_core::LocalText text{"error.backend." + answer.value("code", std::string()),
                                             answer.value("args", std::map<std::string, std::string>{})};
         return StepSeen{answer.value("message", ""), orvi_test::english_text(text, answer.value("message", ""))};
       },
       {"读取整合包失败", "The modpack could not be read."}},
      {"world-backup-decision", Level::Warn, "看世界要不要备份的后台线程出错，照样启动", "step fault",
       [](StepRowsFixture& f) {
         EXPECT_TRUE(f.launch_reaches_preparation()) << "the launch stopped at the backup";
         return StepSeen{};
       },
       {}},
      {"world-restore-recovery", Level::Debug, nullptr, "step fault",
       [](StepRowsFixture& f) {
         // A restore cut off in this instance: the game does not start on half a restore.
         const stdfs::path marker = launcher_core::saves::restore_marker_path(f.game / "instances/a");
         orvi_test::write_file(marker, R"({"folder":"w"})");
         f.prepared = false;
         EXPECT_EQ(f.ok("launch_start", {{"instanceId", "a"}}), json());
         const auto session = f.ended_launch();
         EXPECT_TRUE(session && session->error && session->error_text);
         if (!session || !session->error || !session->error_text) return StepSeen{"<no error>", ""};
         const StepSeen seen{*session->error, orvi_test::english_text(*session->error_text, *session->error)};
         EXPECT_FALSE(f.prepared.load()) << "the launch went on past the restore";
         EXPECT_TRUE(stdfs::exists(marker));
         return seen;
       },
       {"处理上次中断的世界恢复失败", "The world restore that was cut off last time could not be settled."}},
      {"world-backup-before-play", Level::Warn, "进世界前备份的后台线程出错，照样启动", "step fault",
       [](StepRowsFixture& f) {
         EXPECT_TRUE(f.launch_reaches_preparation()) << "the launch stopped at the backup";
         EXPECT_EQ(f.ok("backups_list", {{"instanceId", "a"}, {"folder", "w"}}), json::array());
         return StepSeen{};
       },
       {}},
      {"sync-before-launch", Level::Warn, "启动前自动跨实例同步线程异常，照常启动", "step fault",
       [](StepRowsFixture& f) {
         EXPECT_TRUE(f.state.settings->update([](launcher_core::config::Settings& s) { s.sync.enabled = true; }));
         EXPECT_TRUE(f.launch_reaches_preparation()) << "the launch stopped at the sync";
         return StepSeen{};
       },
       {}},
      {"java-scan", Level::Warn, "扫描 Java 的任务异常结束", "step fault",
       [](StepRowsFixture& f) {
         const json listed = f.ok("java_list", json::object());
         EXPECT_EQ(listed["entries"], json::array()) << listed.dump();
         return StepSeen{};
       },
       {}},
      {"export-fingerprints", Level::Warn, "算 CurseForge 指纹的任务异常结束", "step fault",
       [](StepRowsFixture& f) {
         // An export that still has to look for its links: the fingerprints fail as a whole, so
         // nothing is asked of CurseForge and the pack is written with the mod inside.
         namespace pex = launcher_core::modpack::pack_export;
         const stdfs::path jar = f.game / "instances/a/mods/thing.jar";
         pex::ExportPlanItem item;
         item.key = "mods/thing.jar";
         item.label = "thing.jar";
         item.files = {pex::ExportFile{"mods/thing.jar", jar, stdfs::file_size(jar)}};
         item.is_content_file = true;
         pex::ExportPlan plan;
         plan.name = "a";
         plan.game_version = "1.20.1";
         plan.items = {item};
         const std::string token = services::export_sessions(f.state)->insert("a", plan);
         f.pickers->file = f.dir / "linked.zip";
         const json options = {{"format", "curseForge"}, {"name", "a"}, {"version", "1"},
                               {"selectedKeys", json::array({"mods/thing.jar"})}};
         const json id = f.ok("instances_export", {{"instanceId", "a"}, {"token", token}, {"options", options}});
         EXPECT_EQ(f.ended_job(id.get<std::string>()).state, ljobs::JobState::Succeeded);
         EXPECT_TRUE(stdfs::exists(f.dir / "linked.zip"));
         return StepSeen{};
       },
       {}},
      {"world-backup-job", Level::Error, "备份的后台线程出错", "step fault",
       [](StepRowsFixture& f) {
         const json id = f.ok("backups_create", {{"instanceId", "a"}, {"folder", "w"}});
         const StepSeen seen = step_job_failure(f.ended_job(id.get<std::string>()));
         // The directory's turn came back: the next backup is made.
         barrier::disarm_step_faults();
         const json again = f.ok("backups_create", {{"instanceId", "a"}, {"folder", "w"}});
         EXPECT_EQ(f.ended_job(again.get<std::string>()).state, ljobs::JobState::Succeeded);
         EXPECT_EQ(f.ok("backups_list", {{"instanceId", "a"}, {"folder", "w"}}).size(), 1u);
         return seen;
       },
       interrupted},
      {"world-restore-recovery", Level::Debug, nullptr, "step fault",
       [](StepRowsFixture& f) {
         // A restore cut off last time, to be settled before the backup.
         const stdfs::path marker = f.game / "instances/a/Orvi/world-restore.json";
         orvi_test::write_file(marker, "{}");
         const json id = f.ok("backups_create", {{"instanceId", "a"}, {"folder", "w"}});
         const StepSeen seen = step_job_failure(f.ended_job(id.get<std::string>()));
         EXPECT_TRUE(stdfs::exists(marker));
         EXPECT_TRUE(stdfs::exists(f.game / "instances/a/saves/w/level.dat"));
         return seen;
       },
       {"处理上次中断的世界恢复失败", "The world restore that was cut off last time could not be settled."}},
      {"drop-recognition", Level::Error, "认拖进来的文件失败", "step fault",
       [](StepRowsFixture& f) {
         orvi_test::write_file(f.dir / "drop/one.jar", "jar");
         barrier::disarm_step_faults();
         services::on_drag_drop(f.state, services::DragEventKind::Drop, {f.dir / "drop/one.jar"});
         f.wait_done();
         auto dropped = step_dropped(f);
         EXPECT_EQ(dropped.size(), 1u);
         const std::string token = dropped.empty() ? "" : dropped[0]["items"][0].value("token", "");
         // The next drop's recognition fails itself: an empty drop, and the last one's token holds.
         barrier::arm_step_fault("drop-recognition");
         services::on_drag_drop(f.state, services::DragEventKind::Drop, {f.dir / "drop/one.jar"});
         f.wait_done();
         dropped = step_dropped(f);
         EXPECT_EQ(dropped.size(), 2u);
         if (dropped.size() == 2) {
           EXPECT_EQ(dropped[1], (json{{"items", json::array()}, {"rests", json::array()}})) << dropped[1].dump();
         }
         EXPECT_TRUE(services::drop_service(f.state)->registry.lookup({token}).has_value()) << token;
         return StepSeen{};
       },
       {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.place);
    StepRowsFixture f;
    orvi_test::LogCapture logs;
    barrier::arm_step_fault(row.place);
    const StepSeen seen = row.act(f);
    barrier::disarm_step_faults();
    f.wait_done();
    EXPECT_EQ(seen.words, row.seen.words);
    EXPECT_EQ(seen.english, row.seen.english);
    if (!seen.english.empty()) {
      EXPECT_FALSE(orvi_test::has_chinese(seen.english)) << seen.english;
    }
    // The step's own line once, or, for a step that fails without one, no record of its throw.
    size_t lines = 0;
    for (const auto& rec : logs.records())
      if (rec.field("error") == row.error && (!row.line || (rec.message == row.line && rec.level == row.level))) {
        ++lines;
        if (!row.line) ADD_FAILURE() << "a log line of its own: " << rec.message;
      }
    EXPECT_EQ(lines, row.line ? 1u : 0u) << (row.line ? row.line : "no log line");
  }
}
