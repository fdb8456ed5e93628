// The notes a job keeps where its work lands, for the next start: one empty file a job, named by
// the job's id, in a folder of the work's own (an instance's is `Orvi/job-notes`). A job writes its
// note before the step that makes its work whole, or with that step, and drops it only once its
// end is saved (`drop_job_note_at_end`), so a kill at any moment leaves the saved end or the note:
// the next start that finds a note beside whole work reads that job done
// (`JobCenter::settle_interrupted_as_done`) and drops the note.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace launcher_core::jobs {

class JobHandle;

// Where the jobs that made or changed an instance keep their notes: <home>/Orvi/job-notes.
std::filesystem::path instance_job_notes(const std::filesystem::path& home_dir);

// Whether `id` can name a note: letters, digits and '-', 1 to 64 of them (what `start_job` gives).
bool is_job_note_name(std::string_view id);

// Writes the note of `job_id` into `folder` (created when missing); false, logged, when it cannot
// be written or the id cannot name a file.
bool note_job(const std::filesystem::path& folder, std::string_view job_id);
// The ids noted in `folder`, sorted; none when it is missing or not a real folder.
std::vector<std::string> noted_jobs(const std::filesystem::path& folder);
// Drops the note of `job_id`, and the folder once it is empty; a failure is logged.
void drop_job_note(const std::filesystem::path& folder, std::string_view job_id);

// `job` drops its note in `folder` once its end is saved (whatever the end).
void drop_job_note_at_end(JobHandle& job, std::filesystem::path folder);

}  // namespace launcher_core::jobs
