#include "app/services/jobs.h"

#include "core/jobs/history.h"

namespace launcher_app::services {

AppError app_error_from_job_error(const launcher_core::jobs::JobError& e) {
  AppError out = AppError::make(e.code, e.message);
  if (e.detail) out = std::move(out).with_detail(*e.detail);
  return out;
}

void open_job_services(AppState& state, const std::filesystem::path& data_dir, const launcher_core::Clock& clock) {
  launcher_core::jobs::JobCenterConfig config;
  config.clock = &clock;
  config.history_path = data_dir / launcher_core::jobs::kHistoryFileName;
  config.restored = launcher_core::jobs::load_jobs_history(*config.history_path);
  state.jobs = launcher_core::jobs::JobCenter::create(std::move(config));
  state.retry_starters = std::make_shared<launcher_core::jobs::RetryStarters>();
}

}  // namespace launcher_app::services
