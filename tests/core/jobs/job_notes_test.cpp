// A job's note lives until its end is saved: written where its work lands, dropped by the handle
// once the end is in the history file and before it is shown (never when that save failed). Only a job id names a
// note; the notes folder is opened once, never through a link, and what is listed and removed is
// what was opened; a note settles only a job of its instance and of a kind that writes notes.
// What goes before an end is shown runs between its save and its showing.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/uuid.h"
#include "core/jobs/history.h"
#include "core/jobs/job_notes.h"
#include "jobs_test_support.h"
#include "support/temp_dir.h"

using namespace jobs_test;
namespace stdfs = std::filesystem;

TEST(JobNotes, ANoteGoesOnlyOnceItsJobsEndIsSaved) {
  orvi_test::TempDir dir;
  const auto notes = instance_job_notes(dir / "home");
  stdfs::create_directories(dir / "home");  // the instance's folder is there; its notes' folders come with the first note
  const auto history = dir / "jobs-history.json";
  Fixture f({}, history);
  auto done = f.start("instance-copy:a");
  auto other = f.start("instance-copy:b");
  ASSERT_TRUE(note_job(notes, done.id()));
  ASSERT_TRUE(note_job(notes, other.id()));
  drop_job_note_at_end(done, notes);
  drop_job_note_at_end(other, notes);
  // Looked at after the note's drop, before the end is shown: the end saved, the note gone while
  // the job still reads running.
  bool saved_first = false, gone_before_shown = false;
  done.before_shown([&, id = done.id()] {
    for (const auto& e : load_jobs_history(history))
      if (e.job.id == id) saved_first = e.job.state == JobState::Succeeded;
    gone_before_shown = f.snap(id).state == JobState::Running && noted_jobs(notes) == std::vector<std::string>{other.id()};
  });
  done.finish(JobState::Succeeded);
  EXPECT_TRUE(saved_first);
  EXPECT_TRUE(gone_before_shown);
  EXPECT_EQ(noted_jobs(notes), std::vector<std::string>{other.id()});  // the other job's note stays
  const std::string other_id = other.id();
  { auto dropped = std::move(other); }  // a body that drops its handle ends its job too
  EXPECT_TRUE(noted_jobs(notes).empty());
  EXPECT_FALSE(stdfs::exists(notes.path()));  // nothing left once empty
  EXPECT_EQ(f.snap(other_id).state, JobState::Failed);

  // An end that could not be saved keeps the note for the next start.
  orvi_test::write_file(dir / "blocker", "x");
  Fixture unsaved({}, dir / "blocker" / "jobs-history.json");
  auto kept = unsaved.start("instance-create:c");
  const std::string kept_id = kept.id();
  ASSERT_TRUE(note_job(notes, kept_id));
  drop_job_note_at_end(kept, notes);
  kept.finish(JobState::Succeeded);
  EXPECT_EQ(noted_jobs(notes), std::vector<std::string>{kept_id});
}

// What must be gone when a job reads ended goes between the save of its end and its showing; an
// end that could not be saved runs none of it.
TEST(JobNotes, WhatGoesBeforeTheEndIsShownRunsOnceItIsSaved) {
  orvi_test::TempDir dir;
  const auto history = dir / "jobs-history.json";
  Fixture f({}, history);
  auto done = f.start("modpack-import:a");
  const std::string id = done.id();
  std::optional<JobState> saved, shown;
  done.before_shown([&] {
    for (const auto& e : load_jobs_history(history))
      if (e.job.id == id) saved = e.job.state;
    shown = f.snap(id).state;
  });
  done.finish(JobState::Succeeded);
  EXPECT_EQ(saved, JobState::Succeeded);
  EXPECT_EQ(shown, JobState::Running);
  EXPECT_EQ(f.snap(id).state, JobState::Succeeded);

  orvi_test::write_file(dir / "blocker", "x");
  Fixture unsaved({}, dir / "blocker" / "jobs-history.json");
  auto kept = unsaved.start("modpack-import:b");
  bool ran = false;
  kept.before_shown([&] { ran = true; });
  kept.finish(JobState::Succeeded);
  EXPECT_FALSE(ran);
}

// A note's name is a job id as the center makes it; a name of another form is never written,
// listed or dropped, whatever stands in the folder under it.
TEST(JobNotes, OnlyAJobIdNamesANote) {
  orvi_test::TempDir dir;
  const auto notes = instance_job_notes(dir / "home");
  const std::string id = launcher_core::uuid::new_simple();
  EXPECT_TRUE(is_job_note_name(id));
  std::string upper = id;
  upper[0] = 'A';
  std::string not_v4 = id;
  not_v4[12] = '1';
  for (const std::string& name : {std::string(), std::string("../escaped"), std::string("a/b"), std::string("."),
                                  std::string("Makefile"), std::string("README"), std::string("config"), upper, not_v4,
                                  id.substr(1), id + "0", launcher_core::uuid::new_hyphenated()}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(is_job_note_name(name));
    EXPECT_FALSE(note_job(notes, name));
  }
  EXPECT_FALSE(stdfs::exists(notes.path()));
  EXPECT_FALSE(stdfs::exists(dir / "escaped"));
  for (const char* planted : {"Makefile", "README", "0123456789abcdef0123456789ABCDEF"})
    orvi_test::write_file(notes.path() / planted, "the player's");
  const std::string linked = launcher_core::uuid::new_simple();
  orvi_test::write_file(dir / "outside", "the player's");
  stdfs::create_symlink(dir / "outside", notes.path() / linked);
  ASSERT_TRUE(note_job(notes, id));
  EXPECT_EQ(noted_jobs(notes), std::vector<std::string>{id});
  EXPECT_FALSE(note_job(notes, linked));  // a link under a note's name is not written through
  drop_job_note(notes, "Makefile");
  drop_job_note(notes, id);
  EXPECT_EQ(orvi_test::read_file(notes.path() / "Makefile"), "the player's");
  EXPECT_EQ(orvi_test::read_file(dir / "outside"), "the player's");
  EXPECT_TRUE(noted_jobs(notes).empty());
}

// `Orvi` a link to another program's folder holding note-named files: nothing is read or removed
// there. Swapped in after the notes were opened: the drops land in the folder that was opened.
TEST(JobNotes, NotesAreReadAndDroppedOnlyInTheFolderOpened) {
  orvi_test::TempDir dir;
  const stdfs::path home = dir / "home";
  const auto notes = instance_job_notes(home);
  const stdfs::path outside = dir / "outside";
  const std::string first = launcher_core::uuid::new_simple();
  const std::string second = launcher_core::uuid::new_simple();
  for (const auto& name : {first, second}) orvi_test::write_file(outside / "job-notes" / name, "the player's");

  stdfs::create_directories(home);
  stdfs::create_directory_symlink(outside, home / "Orvi");
  EXPECT_TRUE(noted_jobs(notes).empty());
  drop_job_note(notes, first);
  EXPECT_FALSE(note_job(notes, second));
  EXPECT_TRUE(stdfs::exists(outside / "job-notes" / first));
  stdfs::remove(home / "Orvi");

  ASSERT_TRUE(note_job(notes, first));
  ASSERT_TRUE(note_job(notes, second));
  {
    OpenedJobNotes opened(notes);
    ASSERT_TRUE(opened.opened());
    stdfs::rename(home / "Orvi", dir / "moved");
    stdfs::create_directory_symlink(outside, home / "Orvi");
    EXPECT_EQ(opened.ids(), (std::vector<std::string>{std::min(first, second), std::max(first, second)}));
    opened.drop(first);
    opened.drop(second);
    opened.drop_folder_if_empty();
  }
  EXPECT_EQ(orvi_test::read_file(outside / "job-notes" / first), "the player's");
  EXPECT_EQ(orvi_test::read_file(outside / "job-notes" / second), "the player's");
  EXPECT_FALSE(stdfs::exists(dir / "moved/job-notes"));  // the folder opened, emptied and gone
}

// A note found in instance "pack" settles only an interrupted job the history names for "pack",
// of a kind that writes notes (of a world's jobs, which share a key, only the restore); any other
// job keeps its state, instance, error and retry.
TEST(JobNotes, ANoteSettlesOnlyItsOwnInstancesJobOfAKindThatWritesNotes) {
  struct Case {
    const char* what;
    std::string key;
    std::optional<std::string> instance;
    bool settles;
    std::string title_key = "jobText.title.named";
  };
  const std::vector<Case> cases = {
      {"a copy made for pack", "instance-copy:src", "pack", true},
      {"a creation of pack", "instance-create:Pack", "pack", true},
      {"a switch of pack", "instance-upgrade:pack", "pack", true},
      {"a pack update of pack", "modpack-update:pack", "pack", true},
      {"a repair of pack's game files", "repair:pack", "pack", true},
      {"a copy made for another instance", "instance-copy:src", "other", false},
      {"a job naming no instance", "instance-copy:src", std::nullopt, false},
      {"a world's restore in pack", "backup:pack:world", "pack", true, "jobText.title.restoreWorld"},
      {"a world's backup in pack (it writes no note)", "backup:pack:world", "pack", false, "jobText.title.backupWorld"},
      {"a world's job of pack without its title's key", "backup:pack:world", "pack", false, ""},
      {"a world's restore in another instance", "backup:other:world", "other", false, "jobText.title.restoreWorld"},
      {"a foreign import of pack", "instance-create:import:pack", "pack", true},
      {"a world drop into pack (its world's name settles it)", "drop:pack:x", "pack", false},
      {"a map install into pack (its world's name settles it)", "map-install:pack:1", "pack", false},
  };
  std::vector<StoredEntry> restored;
  for (size_t i = 0; i < cases.size(); ++i) {
    StoredEntry e = stored(launcher_core::uuid::new_simple(), JobState::Interrupted, double(i));
    e.job.key = cases[i].key;
    if (!cases[i].title_key.empty()) e.job.title_text = launcher_core::LocalText{cases[i].title_key, {}};
    e.job.instance_id = cases[i].instance;
    e.job.error = "上次没做完";
    e.job.retryable = true;
    e.retry = std::make_shared<const nlohmann::json>(nlohmann::json{{"kind", "copy"}});
    restored.push_back(std::move(e));
  }
  Fixture f(restored);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    const std::string& id = restored[i].job.id;
    EXPECT_EQ(settle_noted_job(*f.center, id, "pack"), cases[i].settles);
    const auto after = f.center->find_job_entry(id);
    ASSERT_TRUE(after);
    if (cases[i].settles) {
      EXPECT_EQ(after->job.state, JobState::Succeeded);
      EXPECT_FALSE(after->job.retryable);
      continue;
    }
    EXPECT_EQ(after->job.state, JobState::Interrupted);
    EXPECT_EQ(after->job.instance_id, cases[i].instance);
    EXPECT_EQ(after->job.error, std::optional<std::string>("上次没做完"));
    EXPECT_TRUE(after->job.retryable);
    EXPECT_TRUE(after->retry);
  }
}
