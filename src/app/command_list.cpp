#include "app/command_list.h"

#include <cstdio>
#include <cstdlib>

#include "app/app_commands.h"
#include "app/commands/jobs.h"
#include "app/registry/command.h"
#include "app/settings_commands.h"

namespace launcher_app {

std::shared_ptr<registry::CommandRegistry> collect_commands() {
  auto reg = std::make_shared<registry::CommandRegistry>();
  // Registration order of the command table; each area inserts its commands where it belongs.
  register_app_commands(*reg);       // app_info .. app_log
  register_settings_commands(*reg);  // settings_get .. settings_import
  commands::register_job_list_commands(*reg);     // jobs_list, jobs_cancel
  commands::register_job_history_commands(*reg);  // jobs_history .. jobs_clear_history
  commands::register_claim_folder_commands(*reg); // claim_folder_info, claim_folder_reset
  register_window_commands(*reg);    // window_show, window_progress
  if (auto done = reg->finish(); !done) {
    std::fprintf(stderr, "%s\n", done.error().c_str());
    std::abort();
  }
  return reg;
}

}  // namespace launcher_app
