/*
 * Converts errors between the command side and the task center, and builds the job center from its
 * stored history. Code, message, detail and text values survive both directions; the kind is
 * dropped one way and set to Starter the other.
 */
#include "app/services/jobs.h"

#include "core/jobs/history.h"

namespace launcher_app::services {

AppError app_error_from_job_error(const launcher_core::jobs::JobError& e) {
  AppError out = AppError::make(e.code, e.message);
  if (e.detail) out = std::move(out).with_detail(*e.detail);
  out.text_args = e.text_args;
  return out;
}

launcher_core::jobs::JobError job_error_from_starter(const AppError& e) {
  return launcher_core::jobs::JobError{launcher_core::jobs::JobError::Kind::Starter, e.code, e.message, e.detail,
                                       e.text_args};
}

void open_job_services(AppState& state, const std::filesystem::path& data_dir, const launcher_core::Clock& clock) {
  launcher_core::jobs::JobCenterConfig config;
  // Only the address is kept, so the clock must outlive the job center.
  config.clock = &clock;
  const auto file = data_dir / launcher_core::jobs::kHistoryFileName;
  auto loaded = launcher_core::jobs::read_jobs_history(file, clock);
  // A file that could neither be read nor kept aside is never written over: memory only.
  if (loaded.may_save) config.history_path = file;
  config.restored = std::move(loaded.entries);
  config.cut_short = std::move(loaded.cut_short);
  // Created last, since the config is moved into it with the restored entries.
  state.jobs = launcher_core::jobs::JobCenter::create(std::move(config));
  state.retry_starters = std::make_shared<launcher_core::jobs::RetryStarters>();
}

}  // namespace launcher_app::services
