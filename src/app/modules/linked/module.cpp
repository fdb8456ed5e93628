// Linked folders of other launchers: the roots service (linked-roots.json, its lock, the folders
// shown by id), the mounted folders handed to the download engine's reuse of local files, and the
// start-up rescan of every mounted folder, in the background once the state is complete.
#include "app/services/linked_roots.h"
#include "app/setup/module.h"
#include "app/setup/setup.h"

namespace launcher_app::modules::linked {

namespace {

launcher_core::Status<std::string> setup(SetupContext& s) {
  (void)services::linked_roots(s.state);
  services::give_reuse_roots(s.state);
  services::spawn_linked_rescan(s.state);
  return launcher_core::ok_unit();
}

}  // namespace

Module module() { return Module{.name = "linked", .setup = &setup, .needs = {kEveryOtherStep}}; }

}  // namespace launcher_app::modules::linked
