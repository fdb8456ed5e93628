// The game sessions: the session table and the seams of the launch job, which reach the window,
// the settings, the network, the accounts, Java and the instance services.
#include "app/services/launch_wiring.h"
#include "app/services/sessions.h"
#include "app/setup/module.h"
#include "app/setup/setup.h"

namespace launcher_app::modules::sessions {

namespace {

launcher_core::Status<std::string> setup(SetupContext& s) {
  services::open_game_sessions(s.state);
  services::wire_launch_seams(s.state);
  return launcher_core::ok_unit();
}

}  // namespace

Module module() {
  return Module{.name = "sessions",
                .setup = &setup,
                .needs = {"launcher", "settings", "network", "accounts", "java", "instances", "jobs"}};
}

}  // namespace launcher_app::modules::sessions
