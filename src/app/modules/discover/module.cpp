// Discover: the service of the discover pages (search cache and the other in-memory caches),
// built after the CurseForge client. Its commands live in their own area.
#include "app/services/discover.h"
#include "app/setup/module.h"
#include "app/setup/setup.h"

namespace launcher_app::modules::discover {

namespace {

launcher_core::Status<std::string> setup(SetupContext& s) {
  services::setup_discover(s.state);
  return launcher_core::ok_unit();
}

}  // namespace

Module module() { return Module{.name = "discover", .setup = &setup, .needs = {"claims", "game_directory"}}; }

}  // namespace launcher_app::modules::discover
