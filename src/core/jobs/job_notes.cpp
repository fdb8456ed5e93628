#include "core/jobs/job_notes.h"

#include <algorithm>
#include <system_error>

#include "core/fs/atomic.h"
#include "core/fs/set_aside.h"
#include "core/jobs/detail.h"
#include "core/jobs/job_center.h"

namespace launcher_core::jobs {

using detail::log_warn;

std::filesystem::path instance_job_notes(const std::filesystem::path& home_dir) { return home_dir / "Orvi" / "job-notes"; }

bool is_job_note_name(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  return std::ranges::all_of(id, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

bool note_job(const std::filesystem::path& folder, std::string_view job_id) {
  if (!is_job_note_name(job_id)) {
    log_warn("任务编号不能当记号的文件名，不记", {{"job", std::string(job_id)}});
    return false;
  }
  if (auto written = fs::atomic::atomic_write(folder / std::string(job_id), ""); !written) {
    log_warn("写任务记号失败", {{"job", std::string(job_id)}, {"error", written.error().to_string()}});
    return false;
  }
  return true;
}

std::vector<std::string> noted_jobs(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  if (!fs::is_real_folder(folder)) return out;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    const std::string name = it->path().filename().string();
    if (is_job_note_name(name) && it->is_regular_file(type_ec)) out.push_back(name);
  }
  std::ranges::sort(out);
  return out;
}

void drop_job_note(const std::filesystem::path& folder, std::string_view job_id) {
  if (!is_job_note_name(job_id)) return;
  std::error_code ec;
  std::filesystem::remove(folder / std::string(job_id), ec);
  if (ec) {
    log_warn("删除任务记号失败", {{"job", std::string(job_id)}, {"error", ec.message()}});
    return;
  }
  std::filesystem::remove(folder, ec);  // only once empty: another job's note keeps it
}

void drop_job_note_at_end(JobHandle& job, std::filesystem::path folder) {
  job.after_end([folder = std::move(folder), id = job.id()] { drop_job_note(folder, id); });
}

}  // namespace launcher_core::jobs
