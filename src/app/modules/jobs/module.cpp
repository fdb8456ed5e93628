// The job center with the download history of earlier runs, and the table of retry starters the
// other modules fill.
#include "app/services/jobs.h"
#include "app/setup/module.h"
#include "app/setup/setup.h"
#include "base/clock.h"
#include "core/jobs/history.h"

namespace launcher_app::modules::jobs {

namespace {

launcher_core::Status<std::string> setup(SetupContext& s) {
  services::open_job_services(s.state, s.state.data_dir, launcher_core::system_clock());
  return launcher_core::ok_unit();
}

}  // namespace

Module module() {
  return Module{.name = "jobs", .setup = &setup, .needs = {"launcher"}, .own_files = {.data = {launcher_core::jobs::kHistoryFileName}}};
}

}  // namespace launcher_app::modules::jobs
