// Busy answers from the claims of running jobs: which claim blocks which action, on an instance
// or in a game directory, and when a job stops holding its claim.
#include <gtest/gtest.h>

#include <filesystem>

#include "jobs_test_support.h"
#include "support/temp_dir.h"
#include "support/shown_text.h"

using namespace jobs_test;
namespace stdfs = std::filesystem;

namespace {

// Leaves the other start options at their defaults, so the claim is all that sets these jobs apart
// from plain ones. The braces at the call sites build the JobClaim in place, and it is moved on
// from here.
JobStartOptions claiming(JobClaim claim) {
  JobStartOptions o;
  o.claim = std::move(claim);
  return o;
}

// The directory stays empty, so a match can come through the instance id alone; in_dir does the
// reverse. A table row therefore tests one way of matching at a time.
BusyQuery on_instance(std::string id, BusyAction action) { return {std::move(id), std::nullopt, action}; }
BusyQuery in_dir(stdfs::path dir, BusyAction action) { return {std::nullopt, std::move(dir), action}; }

}  // namespace

TEST(JobClaims, WhichClaimBlocksWhichAction) {
  orvi_test::TempDir tmp;
  const stdfs::path shared = tmp / "shared";
  // The subfolder has to exist on disk, because one row spells the shared directory as a walk into
  // it and back out with "..".
  stdfs::create_directories(shared / "sub");
  // What a launch, a copy and a content install of an instance claim; a content install also
  // works in the game directory the instance may share with others.
  const JobClaim launch{"abc", std::nullopt, kWholeInstanceActions, "准备启动"};
  // The blocked actions are a set joined with |. The Launch rows get their answer from the
  // kGameFilesActions half, as the backup claim shows by blocking a launch with that half alone,
  // and the Delete kind of answer comes from kWholeInstanceActions.
  const JobClaim content{"abc", shared, kWholeInstanceActions | kGameFilesActions, "安装内容"};
  const JobClaim backup{"abc", shared, kGameFilesActions, "备份"};
  // What the launcher's content jobs, world jobs and exports declare.
  const JobClaim install{"abc", shared, kContentJobBlocks, "安装内容"};
  const JobClaim world{"abc", shared, kWorldJobBlocks, "备份世界"};
  const JobClaim export_job{"abc", shared, kExportBlocks, "导出"};
  // Names neither an instance nor a directory, so it asks whether a running job anywhere blocks
  // the action. The world job on "abc" answers it although "abc" is not mentioned, while the
  // export and the install do not have MoveBackups among their actions.
  const BusyQuery anywhere{std::nullopt, std::nullopt, BusyAction::MoveBackups};
  // A version switch as a copy: the source as a whole, and the copy it makes, on every action.
  const JobClaim clone{"abc", std::nullopt, kWholeInstanceActions, "正在切换版本", std::string("abc (1.21)")};
  struct Case {
    const char* name;
    JobClaim claim;
    BusyQuery query;
    bool busy;
  };
  // A row is busy when the action is in the claim's set and the id or directory matches. Ids match
  // whole: a claim on "ab" leaves "abc" free. Directories match as places, not as text:
  // shared/sub/../ is shared, but shared/sub is not, so a claim does not reach down into
  // subfolders. The clone's second id carries its own, wider set: Launch is free on "abc" and
  // blocked on "abc (1.21)".
  const Case cases[] = {
      {"launch blocks a delete", launch, on_instance("abc", BusyAction::Delete), true},
      {"launch blocks a copy", launch, on_instance("abc", BusyAction::Copy), true},
      {"launch blocks a modpack rollback", launch, on_instance("abc", BusyAction::RollbackModpack), true},
      {"launch leaves a second launch to its key", launch, on_instance("abc", BusyAction::Launch), false},
      {"launch leaves content edits to the turns", launch, on_instance("abc", BusyAction::EditContent), false},
      {"another instance is free", launch, on_instance("ab", BusyAction::Delete), false},
      {"an id prefix is another instance", JobClaim{"ab", std::nullopt, kWholeInstanceActions, "复制"},
       on_instance("abc", BusyAction::Delete), false},
      {"content blocks a launch", content, on_instance("abc", BusyAction::Launch), true},
      {"content blocks an export", content, on_instance("abc", BusyAction::Export), true},
      {"content blocks a launch in its directory", content, in_dir(shared, BusyAction::Launch), true},
      {"the directory however it is spelled", content, in_dir(shared / "sub" / ".." / "", BusyAction::Launch), true},
      {"a subfolder is another directory", content, in_dir(shared / "sub", BusyAction::Launch), false},
      {"backup blocks a launch", backup, on_instance("abc", BusyAction::Launch), true},
      {"backup leaves a delete free", backup, on_instance("abc", BusyAction::Delete), false},
      {"a claim without a directory matches no directory", launch, in_dir(shared, BusyAction::Delete), false},
      {"a claim blocking nothing", JobClaim{"abc", shared, {}, "修复"}, on_instance("abc", BusyAction::Launch), false},
      {"a clone's source may still be launched", clone, on_instance("abc", BusyAction::Launch), false},
      {"a clone's copy may not be launched", clone, on_instance("abc (1.21)", BusyAction::Launch), true},
      {"a clone's copy may not change content", clone, on_instance("abc (1.21)", BusyAction::EditContent), true},
      {"a clone's copy may not be deleted", clone, on_instance("abc (1.21)", BusyAction::Delete), true},
      {"another instance beside a clone is free", clone, on_instance("abc (1.20)", BusyAction::Delete), false},
      {"an install leaves immediate changes to the turn", install, on_instance("abc", BusyAction::EditContent), false},
      {"an install holds the instance whole", install, on_instance("abc", BusyAction::Delete), true},
      {"an install's turn is not waited out", install, in_dir(shared, BusyAction::WaitForTurn), true},
      {"a world job leaves content changes to the turn", world, on_instance("abc", BusyAction::EditContent), false},
      {"a world job keeps the backups in place", world, anywhere, true},
      {"a world job's turn is not waited out", world, on_instance("abc", BusyAction::WaitForTurn), true},
      {"an export holds content changes off", export_job, on_instance("abc", BusyAction::EditContent), true},
      {"and in every instance of its folder", export_job, in_dir(shared, BusyAction::EditContent), true},
      {"an export leaves the backups in place", export_job, anywhere, false},
      {"an install asks nothing of the backups", install, anywhere, false},
  };
  for (const auto& c : cases) {
    // A new center for each row, so that no earlier claim can answer the query. The handle must
    // stay in scope until the checks are done, because dropping it would end the job and free the
    // claim.
    Fixture f;
    auto h = f.start("job", claiming(c.claim));
    auto holder = f.center->busy_for(c.query);
    ASSERT_EQ(holder.has_value(), c.busy) << c.name;
    // A row that expects no holder has nothing more to compare; the lines below read the holder
    // and need one.
    if (!holder) continue;
    EXPECT_EQ(holder->job_id, h.id()) << c.name;
    EXPECT_EQ(holder->key, "job") << c.name;
    EXPECT_EQ(holder->activity, c.claim.activity) << c.name;
  }
}

TEST(JobClaims, OnlyARunningJobHoldsItsClaim) {
  Fixture f;
  // The same query is asked after each change of state, so a different answer can come only from
  // the job and not from the question.
  const auto q = on_instance("abc", BusyAction::Delete);
  auto h = f.start("a", claiming({"abc", std::nullopt, kWholeInstanceActions, "复制"}));
  ASSERT_TRUE(f.center->busy_for(q));

  // Pausing suspends the claim without giving it up: the resume below brings it back with no new
  // start and no new claim.
  ASSERT_TRUE(f.center->pause(h.id()));
  EXPECT_FALSE(f.center->busy_for(q));
  ASSERT_TRUE(f.center->resume(h.id()));
  EXPECT_TRUE(f.center->busy_for(q));

  // The handle is still in scope here, so it is the finish that frees the claim and not the
  // handle's destruction.
  h.finish(JobState::Succeeded);
  EXPECT_FALSE(f.center->busy_for(q));

  // A handle let go ends its job and its claim with it; a cancelled job too.
  {
    auto dropped = f.start("b", claiming({"abc", std::nullopt, kWholeInstanceActions, "导出"}));
    EXPECT_TRUE(f.center->busy_for(q));
  }
  EXPECT_FALSE(f.center->busy_for(q));
  auto cancelled = f.start("c", claiming({"abc", std::nullopt, kWholeInstanceActions, "导出"}));
  cancelled.finish_cancelled();
  EXPECT_FALSE(f.center->busy_for(q));
  // A job without a claim never makes anything busy.
  auto plain = f.start("content:abc:sodium");
  // The key has "abc" in it, yet the instance is free: busy answers come from the declared claim,
  // and the key's text is not searched for ids.
  EXPECT_FALSE(f.center->busy_for(q));
}

TEST(JobClaims, TwoJobsWithDifferentClaims) {
  Fixture f;
  auto copy = f.start("one", claiming({"abc", std::nullopt, kWholeInstanceActions, "复制"}));
  // Sets the two start times a second apart, which gives "newest start" a clear meaning in the
  // checks below.
  f.clock.advance(std::chrono::seconds(1));
  // A claim answers queries but does not refuse a start: this job begins on "abc" while the copy
  // already holds it. A start is refused for its key, as the last test shows.
  auto backup = f.start("two", claiming({"abc", std::nullopt, kGameFilesActions, "备份"}));

  // Each answers for its own actions.
  EXPECT_EQ(f.center->busy_for(on_instance("abc", BusyAction::Delete))->job_id, copy.id());
  EXPECT_EQ(f.center->busy_for(on_instance("abc", BusyAction::Launch))->job_id, backup.id());

  // When both block, the newest start answers, as the task list orders them.
  auto upgrade = f.start("three", claiming({"abc", std::nullopt, kWholeInstanceActions, "切换版本"}));
  // Here the copy and the upgrade both block Delete. The upgrade started a second after the copy,
  // so its activity is the one reported; the backup does not count, as Delete is not in its set.
  EXPECT_EQ(f.center->busy_for(on_instance("abc", BusyAction::Delete))->activity, "切换版本");
  // A failed end frees the claim just as a successful one does, and the older holder answers
  // again.
  upgrade.finish(JobState::Failed, orvi_test::text("x"));
  EXPECT_EQ(f.center->busy_for(on_instance("abc", BusyAction::Delete))->activity, "复制");

  // Releasing one leaves the other's claim in place.
  copy.finish(JobState::Succeeded);
  EXPECT_FALSE(f.center->busy_for(on_instance("abc", BusyAction::Delete)));
  EXPECT_TRUE(f.center->busy_for(on_instance("abc", BusyAction::Launch)));
}

TEST(JobClaims, TheKeyStaysAnOpaqueIdForOneUnfinishedJob) {
  Fixture f;
  auto first = f.start("same", claiming({"abc", std::nullopt, kWholeInstanceActions, "复制"}));
  // Calls the center directly because the refusal itself is examined. The key is the same but the
  // claim names another instance, so a claim left behind by the refused start would show up in the
  // last check.
  auto second = f.center->start_job("same", orvi_test::text("again"), ProgressUnit::Bytes,
                                    claiming({"other", std::nullopt, kWholeInstanceActions, "复制"}));
  ASSERT_FALSE(second);
  // The refusal carries the id of the job that has the key, so a caller can point to the running
  // job.
  EXPECT_EQ(second.error().id, first.id());
  // The refused start claimed nothing.
  EXPECT_FALSE(f.center->busy_for(on_instance("other", BusyAction::Delete)));
}
