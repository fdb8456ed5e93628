// Modpack exports: the export sessions and the record of written archives, made after the
// instance services so that the instance commands find them from the first call; at start, the
// temporaries an export cut short left beside its destination are removed in the background.
#include "app/services/exports.h"
#include "app/services/start_tasks.h"
#include "app/setup/module.h"
#include "app/setup/setup.h"
#include "core/modpack/export/leftovers.h"

namespace launcher_app::modules::exports {

namespace {

launcher_core::Status<std::string> setup(SetupContext& s) {
  (void)services::export_sessions(s.state);
  (void)services::exported_files(s.state);
  // The notes are taken now, before an export of this run can write one; reading them and the
  // folders they name is left to the blocking pool.
  namespace pex = launcher_core::modpack::pack_export;
  auto notes = pex::running_export_notes(s.state.data_dir);
  if (!notes.empty())
    services::run_blocking_after_start(s.state, [notes = std::move(notes), before = std::filesystem::file_time_type::clock::now()] {
      pex::remove_export_leftovers(notes, before);
    });
  return launcher_core::ok_unit();
}

}  // namespace

Module module() { return Module{.name = "exports", .setup = &setup, .needs = {"instances", "jobs"}}; }

}  // namespace launcher_app::modules::exports
