// The notes a job keeps where its work lands, for the next start: one empty file a job, named by
// the job's id, in the folder `Orvi/job-notes` of the instance its work made or changed. A job
// writes its note before the step that makes its work whole, or with that step, and drops it only
// once its end is saved, before the end is shown (`drop_job_note_at_end`: a job that reads ended
// holds no note), so a kill at any moment leaves the saved end or
// the note: the next start that finds a note beside whole work reads that job done
// (`settle_noted_job`) and drops the note.
//
// The notes folder lies in a folder another program may write, so nothing it holds is trusted:
// - it is opened once from the instance's folder, each of `Orvi` and `job-notes` without following
//   a link and on the instance folder's own file system and mount, and every note is listed,
//   written and removed inside what was opened (a link swapped in meanwhile leads nowhere);
// - only a regular file whose name is a job id as the job center makes it counts as a note;
// - a note settles a job only when the saved history names that instance for the job and the
//   job is of a kind that writes notes: a note settles only the kind of job that writes one.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace launcher_core::jobs {

class JobCenter;
class JobHandle;
struct JobSnapshot;

// Where the jobs that made or changed an instance keep their notes: `Orvi/job-notes` of `home`,
// the instance's folder (reached as the caller names it; below it no link is followed).
struct JobNotesFolder {
  std::filesystem::path home;
  std::filesystem::path path() const { return home / "Orvi" / "job-notes"; }
};
inline JobNotesFolder instance_job_notes(const std::filesystem::path& home_dir) { return {home_dir}; }

// Whether `id` can name a note: a job id as `start_job` makes it (a version-4 UUID as 32 lowercase
// hexadecimal digits).
bool is_job_note_name(std::string_view id);
// The title key of a world's restore: the one kind among the jobs of a world's key ("backup:",
// which a restore shares with the world's backups) that writes a note.
inline constexpr std::string_view kRestoreWorldTitleKey = "jobText.title.restoreWorld";
// Whether the job is of a kind that writes notes, by its saved key and title: the creation
// ("instance-create:", a foreign import's "instance-create:import:" too), the copy, the version
// switch, the pack update and the game files' repair of an instance, and a world's restore (never
// a world's backup, which writes none: a note found for one was not the launcher's).
bool job_kind_writes_notes(const JobSnapshot& job);

// The notes folder opened once (nothing opened when it is missing, not a real folder, or reached
// through a link); every call works inside what was opened.
class OpenedJobNotes {
 public:
  explicit OpenedJobNotes(const JobNotesFolder& folder);
  ~OpenedJobNotes();
  OpenedJobNotes(const OpenedJobNotes&) = delete;
  OpenedJobNotes& operator=(const OpenedJobNotes&) = delete;

  bool opened() const { return notes_fd_ >= 0; }
  // The ids noted, sorted; none when nothing was opened.
  std::vector<std::string> ids() const;
  // Drops the note of `id` (a failure is logged).
  void drop(std::string_view id);
  // Removes the folder when no note is left in it.
  void drop_folder_if_empty();

 private:
  int orvi_fd_ = -1;
  int notes_fd_ = -1;
};

// Writes the note of `job_id` (its folders created when missing); false, logged, when it cannot be
// written or the id cannot name a note.
bool note_job(const JobNotesFolder& folder, std::string_view job_id);
// The ids noted in the folder, sorted.
std::vector<std::string> noted_jobs(const JobNotesFolder& folder);
// Drops the note of `job_id`, and the folder once it is empty; a failure is logged.
void drop_job_note(const JobNotesFolder& folder, std::string_view job_id);

// `job` drops its note in `folder` once its end is saved (whatever the end), before it is shown.
void drop_job_note_at_end(JobHandle& job, JobNotesFolder folder);

// A note of `id` found in the instance `instance_id`: the restored job reads done when the last run
// was cut off in it, the saved history names that instance for it and its kind writes notes
// (`JobCenter::settle_interrupted_as_done`). False, nothing changed, otherwise.
bool settle_noted_job(JobCenter& center, const std::string& id, const std::string& instance_id);

}  // namespace launcher_core::jobs
