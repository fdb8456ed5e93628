// Discover: the service of the discover pages (the in-memory caches and the favourites read at
// start), built after the CurseForge client, and the retry of world map installs ("mapInstall").
// Its commands live in their own area.
#include "app/services/discover.h"
#include "app/services/map_install.h"
#include "app/setup/module.h"
#include "app/setup/setup.h"

namespace launcher_app::modules::discover {

namespace {

launcher_core::Status<std::string> setup(SetupContext& s) {
  services::setup_discover(s.state);
  return launcher_core::ok_unit();
}

}  // namespace

Module module() {
  return Module{.name = "discover",
                .setup = &setup,
                .needs = {"claims", "game_directory", "jobs", "network"},
                .add_retry_starters = &services::register_map_install_starter};
}

}  // namespace launcher_app::modules::discover
