// A job's note lives until its end is saved: written where its work lands, dropped by the handle
// only once the end is in the history file (never when that save failed), and never made from an
// id that is not one plain file name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/jobs/history.h"
#include "core/jobs/job_notes.h"
#include "jobs_test_support.h"
#include "support/temp_dir.h"

using namespace jobs_test;

TEST(JobNotes, ANoteGoesOnlyOnceItsJobsEndIsSaved) {
  orvi_test::TempDir dir;
  const auto notes = instance_job_notes(dir / "home");
  const auto history = dir / "jobs-history.json";
  Fixture f({}, history);
  auto done = f.start("instance-copy:a");
  auto other = f.start("instance-copy:b");
  ASSERT_TRUE(note_job(notes, done.id()));
  ASSERT_TRUE(note_job(notes, other.id()));
  drop_job_note_at_end(done, notes);
  drop_job_note_at_end(other, notes);
  bool saved_first = false;
  done.after_end([&, id = done.id()] {
    for (const auto& e : load_jobs_history(history))
      if (e.job.id == id) saved_first = e.job.state == JobState::Succeeded;
  });
  done.finish(JobState::Succeeded);
  EXPECT_TRUE(saved_first);
  EXPECT_EQ(noted_jobs(notes), std::vector<std::string>{other.id()});  // the other job's note stays
  const std::string other_id = other.id();
  { auto dropped = std::move(other); }  // a body that drops its handle ends its job too
  EXPECT_TRUE(noted_jobs(notes).empty());
  EXPECT_FALSE(std::filesystem::exists(notes));  // nothing left once empty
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

// An id read back from a file names a note only as one plain file name.
TEST(JobNotes, OnlyAPlainIdNamesANote) {
  orvi_test::TempDir dir;
  const auto notes = dir / "notes";
  for (const std::string& id : std::vector<std::string>{"", "../escaped", "a/b", ".", std::string(65, 'a'), "a b"}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(note_job(notes, id));
  }
  EXPECT_FALSE(std::filesystem::exists(notes));
  EXPECT_FALSE(std::filesystem::exists(dir / "escaped"));
  orvi_test::write_file(notes / "not a note", "");
  ASSERT_TRUE(note_job(notes, "0123456789abcdef0123456789ABCDEF"));
  EXPECT_EQ(noted_jobs(notes), std::vector<std::string>{"0123456789abcdef0123456789ABCDEF"});
}
