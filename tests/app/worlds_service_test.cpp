// The guards and errors of the backup commands: game directories taken without waiting (all or
// none), running backup jobs (paused ones do not count), the command errors of backup errors and
// the settling of a cut-off restore (the start-up pass waiting only for directories with a
// marker), an automatic backup that cannot be made shown as a failed job of its world, and
// large-world questions held while the interface is not listening.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/services/worlds.h"
#include "recording_sink.h"
#include "base/clock.h"
#include "core/jobs/job_center.h"
#include "core/json/json.h"
#include "core/saves/restore.h"
#include "support/english_text.h"
#include "support/temp_dir.h"
#include "support/shown_text.h"

namespace {

namespace sv = launcher_core::saves;
namespace jobs = launcher_core::jobs;
using launcher_app::services::app_error_from_backup_error;

// "a" is free and "b" is taken, so one turn can be had and the other cannot. That is the only mix
// that shows whether a partial success is given back.
TEST(WorldsService, GameDirectoryTurnsAreTakenAllOrNone) {
  orvi_test::TempDir tmp;
  launcher_app::AppState state;
  state.turns = std::make_shared<jobs::GameDirTurns>();
  std::filesystem::create_directories(tmp / "a");
  std::filesystem::create_directories(tmp / "b");
  // The turn stays taken for as long as this value holds it, until the reset() further down.
  auto held_b = state.turns->get(tmp / "b")->try_lock();
  ASSERT_TRUE(held_b);
  auto refused = launcher_app::services::try_take_game_dir_turns(state, {tmp / "a", tmp / "b"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "backup.busy");
  EXPECT_EQ(refused.error().message, "这个游戏目录正在使用，等游戏退出或相关任务做完再改备份");
  // The turn of "a" went back with the refusal.
  EXPECT_TRUE(state.turns->get(tmp / "a")->try_lock());
  // Letting go of "b" is enough for the next call to succeed: the turn of "a" got in the check
  // above was a temporary and is already released.
  held_b->reset();
  auto both = launcher_app::services::try_take_game_dir_turns(state, {tmp / "a", tmp / "b"});
  ASSERT_TRUE(both);
  EXPECT_EQ(both->size(), 2u);
  // The result still owns the turns here, so another try_lock on "b" has to fail. A call that only
  // tested whether the directories were free would let it through.
  EXPECT_FALSE(state.turns->get(tmp / "b")->try_lock());
}

TEST(WorldsService, OnlyARunningBackupJobBlocks) {
  launcher_app::AppState state;
  state.jobs = jobs::JobCenter::create({.clock = &launcher_core::system_clock(), .start_history_writer = false});
  // Asked of the jobs' claims, never of their keys.
  auto claiming = [](jobs::BusyActions blocks, std::string activity) {
    // Both jobs claim the same pack. What they block is what the check must tell apart.
    jobs::JobStartOptions o;
    o.claim = jobs::JobClaim{"pack", std::nullopt, blocks, std::move(activity)};
    return o;
  };
  // This key looks like a world backup's but the job claims content blocks, while the real backup
  // below has the bare key "w". A check that matched on the "backup:" prefix would get both wrong.
  auto other = state.jobs->start_job("backup:pack:x", orvi_test::text("装东西"), jobs::ProgressUnit::Bytes,
                                     claiming(jobs::kContentJobBlocks, "安装内容"));
  ASSERT_TRUE(other);
  EXPECT_TRUE(launcher_app::services::check_no_backup_job(state));
  auto backup = state.jobs->start_job("w", orvi_test::text("备份世界「Home」"), jobs::ProgressUnit::Bytes,
                                      claiming(jobs::kWorldJobBlocks, "备份世界"));
  // The content job is still live on the same pack, and start_job takes this one all the same.
  ASSERT_TRUE(backup);
  auto busy = launcher_app::services::check_no_backup_job(state);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().code, "backup.busy");
  EXPECT_EQ(busy.error().message, "正在备份或恢复世界，请等任务完成后再操作");
  // The job is paused and not finished, so the check has to look at the state of a live job, not
  // only at whether one exists.
  ASSERT_TRUE(state.jobs->pause(backup->id()));
  EXPECT_TRUE(launcher_app::services::check_no_backup_job(state));
  // No work is attached to these jobs, so the test ends them by hand.
  backup->finish(jobs::JobState::Succeeded);
  other->finish(jobs::JobState::Succeeded);
}

TEST(WorldsService, BackupErrorsBecomeCommandErrors) {
  struct Case {
    sv::BackupError error;
    const char* code;
    const char* message;
  };
  // Two of the errors show their cause in the message: corrupt adds its reason after the colon and
  // io adds the path. For index_save the "disk full" text stays out of the message.
  const std::vector<Case> cases = {
      {sv::BackupError::world_not_found(), "world.not_found", "找不到这个世界"},
      {sv::BackupError::backup_not_found(), "backup.not_found", "找不到这份备份（可能已经被删了）"},
      {sv::BackupError::cancelled(), "job.cancelled", "已取消"},
      {sv::BackupError::corrupt("里面没有 level.dat"), "backup.damaged", "备份文件坏了：里面没有 level.dat"},
      {sv::BackupError::io("/g/saves/w/level.dat", std::make_error_code(std::errc::io_error)), "backup.file_failed",
       "文件操作失败：/g/saves/w/level.dat"},
      {sv::BackupError::index_save("disk full"), "backup.failed", "保存备份记录失败"},
  };
  for (const auto& c : cases) {
    const auto e = app_error_from_backup_error(c.error);
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.message, c.message);
  }
  // The failed file is named in English too.
  const auto io = app_error_from_backup_error(sv::BackupError::io("/g/saves/w/level.dat", std::make_error_code(std::errc::io_error)));
  EXPECT_EQ(orvi_test::english_text(io), "A file operation on the backup failed: /g/saves/w/level.dat.");
  // The reason handed to corrupt is itself Chinese, so the English text cannot simply repeat it.
  EXPECT_FALSE(orvi_test::has_chinese(orvi_test::english_text(app_error_from_backup_error(sv::BackupError::corrupt("里面没有 level.dat")))));
  // A cancel has nothing more to explain. A failed index save has a cause that its message leaves
  // out, so it must come with a detail.
  EXPECT_FALSE(app_error_from_backup_error(sv::BackupError::cancelled()).detail);
  EXPECT_TRUE(app_error_from_backup_error(sv::BackupError::index_save("disk full")).detail);
}

TEST(WorldsService, CutOffRestoreIsSettledOrKeptWhenItsWorldNameIsUnsafe) {
  orvi_test::TempDir tmp;
  const auto game = tmp.path();
  launcher_app::AppState state;
  EXPECT_TRUE(launcher_app::services::recover_interrupted_restore(state, game));  // no marker: nothing to do

  // As a folder name, ".." would lead from the saves directory to its parent, so the old world
  // must not be moved back under it. The marker is readable but cannot be acted on.
  orvi_test::write_file(game / "Orvi/world-restore.json", R"({"folder":"..","old":".qorn-old-1","new":".qorn-restore-1"})");
  // The second round shows that a refusal changes nothing: the marker is still there and gives the
  // same error at the next attempt.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto refused = launcher_app::services::recover_interrupted_restore(state, game);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "backup.failed");
    EXPECT_TRUE(sv::restore_marker_exists(game));
  }
  // Text that does not parse names no directories to put back, so there is nothing to keep the
  // marker for. It is removed and the call succeeds, unlike the readable marker above.
  orvi_test::write_file(game / "Orvi/world-restore.json", "{ not json");
  EXPECT_TRUE(launcher_app::services::recover_interrupted_restore(state, game));
  EXPECT_FALSE(sv::restore_marker_exists(game));
}

}  // namespace

namespace {

// One installed instance with one world, and a job center whose work does not start by itself. A
// test decides when each job body runs and on which thread.
struct WorldJobsFixture {
  orvi_test::TempDir tmp;
  launcher_app::AppState state;
  std::vector<std::function<void()>> bodies;  // spawned job bodies, run by the test

  WorldJobsFixture() {
    state.game_dir.set(tmp / "game");
    state.turns = std::make_shared<jobs::GameDirTurns>();
    state.jobs = jobs::JobCenter::create({.clock = &launcher_core::system_clock(), .start_history_writer = false});
    // The callback keeps a pointer to this fixture, so the fixture must stay where it was built
    // while the state can still spawn.
    state.spawn = [this](std::function<void()> work) { bodies.push_back(std::move(work)); };
    orvi_test::write_file(instance_dir() / "Orvi/instance.json",
                          R"({"format":2,"name":"Pack","gameVersion":"1.20.1","createdAt":1})");
    orvi_test::write_file(instance_dir() / "saves/home/level.dat", "not read for a backup");
    orvi_test::write_file(instance_dir() / "saves/home/region/r.0.0.mca", "chunks");
  }
  std::filesystem::path instance_dir() const { return tmp / "game/instances/pack"; }
  // The looked-up entry is used without a check, so the id must be one that the job center knows.
  jobs::JobState state_of(const std::string& id) const { return state.jobs->find_job_entry(id)->job.state; }
};

TEST(WorldsService, OneLiveJobPerWorldAndEachWaitsForTheGameDirectory) {
  WorldJobsFixture f;
  // The job is live from this call on, although its body only sits in f.bodies. That keeps the
  // world occupied for the refusals that follow.
  auto first = launcher_app::services::start_backup_job(f.state, "pack", "home", sv::BackupReason::Manual);
  ASSERT_TRUE(first) << first.error().message;
  // A backup and a restore of the same world exclude each other. The restore names a backup "x"
  // that was never made, yet the answer is about the live job.
  for (auto again : {launcher_app::services::start_backup_job(f.state, "pack", "home", sv::BackupReason::Manual),
                     launcher_app::services::start_restore_job(f.state, "pack", "home", "x")}) {
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code, "job.already_running");
  }
  EXPECT_EQ(launcher_app::services::start_backup_job(f.state, "nope", "home", sv::BackupReason::Manual).error().code,
            "instance.not_found");

  // Run while another holder has the turn: the job queues; cancelled there, it touches nothing.
  auto turn = f.state.turns->get(f.instance_dir())->try_lock();
  ASSERT_TRUE(turn);
  // One body after four calls: the two refused ones and the one for an unknown instance spawned
  // nothing.
  ASSERT_EQ(f.bodies.size(), 1u);
  // The body blocks until it gets the turn, which this thread holds, so it needs a thread of its
  // own.
  std::thread waiting(f.bodies[0]);
  while (f.state.turns->get(f.instance_dir())->waiting() == 0) std::this_thread::yield();
  // Cancelled only after the loop has seen a waiter on the turn. Any earlier and the job might end
  // before it ever queued, and the wait would go untested.
  ASSERT_TRUE(f.state.jobs->cancel(*first));
  waiting.join();
  EXPECT_EQ(f.state_of(*first), jobs::JobState::Cancelled);
  EXPECT_FALSE(std::filesystem::exists(f.instance_dir() / "Orvi/backups"));

  // With the turn free the next one backs the world up.
  turn->reset();
  // The same world is accepted again, so the cancelled job no longer counts as live.
  auto second = launcher_app::services::start_backup_job(f.state, "pack", "home", sv::BackupReason::Manual);
  ASSERT_TRUE(second);
  // The first body is spent, so the newest one is run. The turn is free, so it can run on this
  // thread without blocking.
  f.bodies.back()();
  EXPECT_EQ(f.state_of(*second), jobs::JobState::Succeeded);
  const auto index = sv::load_world_index(f.instance_dir() / "Orvi");
  ASSERT_EQ(index.count("home"), 1u);
  EXPECT_EQ(index.at("home").entries.size(), 1u);
}

TEST(WorldsService, TheStartUpPassWaitsOnlyForDirectoriesWithAMarker) {
  WorldJobsFixture f;
  const auto other = f.tmp / "game/instances/other";
  orvi_test::write_file(other / "Orvi/instance.json", R"({"format":2,"name":"Other","gameVersion":"1.20.1","createdAt":1})");
  // There is no saves/cut here: the world exists only under its moved-aside name, as when a
  // restore stops between its two renames.
  orvi_test::write_file(other / "saves/.qorn-old-1/level.dat", "moved aside");
  // With this marker the pass has to rename .qorn-old-1 back to "cut". The "new" directory it
  // names was never created, and that must not stop it.
  orvi_test::write_file(other / "Orvi/world-restore.json", R"({"folder":"cut","old":".qorn-old-1","new":".qorn-restore-1"})");
  // A game holds "pack", which has no marker but what a stopped backup left.
  const auto part = f.instance_dir() / "Orvi/backups/home/5.zip.part";
  orvi_test::write_file(part, "half");
  auto held = f.state.turns->get(f.instance_dir())->try_lock();
  ASSERT_TRUE(held);

  // This thread itself holds the turn of "pack", so a pass that waited for it would hang here.
  launcher_app::services::recover_interrupted_restores(f.state);  // does not wait for "pack"
  EXPECT_EQ(orvi_test::read_file(other / "saves/cut/level.dat"), "moved aside");
  EXPECT_FALSE(sv::restore_marker_exists(other));
  EXPECT_TRUE(std::filesystem::exists(part));  // left to the holder's own backups

  // The marker in "other" is settled by now, so the second pass is about the leftover in "pack",
  // whose turn can now be had.
  held->reset();
  launcher_app::services::recover_interrupted_restores(f.state);
  EXPECT_FALSE(std::filesystem::exists(part));
}

TEST(WorldsService, AnAutomaticBackupThatCannotBeMadeIsAFailedJobOfItsWorld) {
  WorldJobsFixture f;
  launcher_app::services::report_automatic_backup_failure(
      f.state, "pack", f.instance_dir(), "home", sv::BackupError::unstorable(f.instance_dir() / "saves/home/a\\b.dat"));
  launcher_app::services::report_automatic_backup_failure(f.state, "pack", f.instance_dir(), "home", sv::BackupError::cancelled());
  std::vector<std::string> failed;
  // The job bodies of the fixture are never run here, so a failed job in the history can only come
  // from the report call itself.
  for (const auto& job : f.state.jobs->job_history_snapshots()) {
    if (job.key == "backup:pack:home") failed.push_back(launcher_core::json::to_json(job));
  }
  ASSERT_EQ(failed.size(), 1u);  // a cancel is no failure
  const auto job = nlohmann::json::parse(failed[0]);
  EXPECT_EQ(job["state"], "failed");
  EXPECT_EQ(job["title"], "自动备份世界「home」");  // the folder: this level.dat names nothing
  EXPECT_EQ(job["titleText"]["key"], "jobText.title.autoBackupWorld") << job;
  EXPECT_NE(job["errorText"].dump().find("unstorable"), std::string::npos) << job;
}

}  // namespace

TEST(WorldsService, LargeWorldQuestionsWaitForTheInterfaceAndKeepTheirOrder) {
  launcher_app::AppState state;
  auto registry = std::make_shared<launcher_app::events::EventRegistry>(launcher_app::events::EventRegistry::standard());
  auto sink = std::make_shared<orvi_test::RecordingSink>();
  state.events = std::make_shared<launcher_app::events::EventEmitter>(registry, sink);
  state.pending_play = std::make_shared<launcher_app::PendingPlay>();
  // The size is 2 × 1024³ = 2147483648 bytes, one more than a signed 32-bit integer holds, so a
  // narrowing on the way to the payload would show.
  auto ask = [](const char* folder) { return sv::BackupAsk{"pack", folder, std::string("W ") + folder, 2147483648.0}; };
  // Reads everything the sink has recorded since the start. The sink is never emptied, so the
  // expected lists below grow from step to step.
  auto folders = [&] {
    std::vector<std::string> out;
    for (const auto& [name, payload] : sink->events()) {
      EXPECT_EQ(name, "backup-ask");
      out.push_back(nlohmann::json::parse(payload)["folder"]);
    }
    return out;
  };

  // Not listening yet (start-up, or the interface released during a game): kept.
  launcher_app::services::offer_backup_ask(state, ask("a"));
  launcher_app::services::offer_backup_ask(state, ask("b"));
  EXPECT_TRUE(sink->events().empty());
  EXPECT_EQ(launcher_app::services::backup_prompts(state)->waiting(), 2u);

  // Listening: the replay sends them oldest first, with the whole record.
  state.pending_play->listening = true;
  // Setting the flag sends nothing by itself; the waiting questions go out with this call.
  launcher_app::services::replay_backup_prompts(state);
  EXPECT_EQ(folders(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(nlohmann::json::parse(sink->events()[0].second),
            (nlohmann::json{{"instanceId", "pack"}, {"folder", "a"}, {"worldName", "W a"}, {"bytes", 2147483648.0}}));
  launcher_app::services::replay_backup_prompts(state);  // nothing waits: nothing sent
  EXPECT_EQ(folders().size(), 2u);

  // A question raised while listening goes at once, after any that still waited.
  state.pending_play->listening = false;
  launcher_app::services::offer_backup_ask(state, ask("c"));
  // No replay is called this time, so "c" is still waiting when "d" is offered. That offer has to
  // send "c" first.
  state.pending_play->listening = true;
  launcher_app::services::offer_backup_ask(state, ask("d"));
  EXPECT_EQ(folders(), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(launcher_app::services::backup_prompts(state)->waiting(), 0u);
}
