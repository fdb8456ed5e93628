// Modpack exports: the export sessions and the record of written archives, made after the
// instance services so that the instance commands find them from the first call; at start, the
// temporaries an export cut short left beside its destination are removed.
#include "app/services/exports.h"
#include "app/setup/module.h"
#include "app/setup/setup.h"
#include "core/modpack/export/leftovers.h"

namespace launcher_app::modules::exports {

namespace {

launcher_core::Status<std::string> setup(SetupContext& s) {
  (void)services::export_sessions(s.state);
  (void)services::exported_files(s.state);
  launcher_core::modpack::pack_export::remove_export_leftovers(s.state.data_dir);
  return launcher_core::ok_unit();
}

}  // namespace

Module module() { return Module{.name = "exports", .setup = &setup, .needs = {"instances", "jobs"}}; }

}  // namespace launcher_app::modules::exports
