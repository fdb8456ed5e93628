// CurseForge and hand-fetched files: the CurseForge client, built once the network stack exists
// (its key registered with the log redactor; without one CurseForge stays off and Modrinth works
// as usual), and the claim service after it. The claim commands live in their own area.
#include "app/services/claims.h"
#include "app/setup/module.h"
#include "app/setup/setup.h"

namespace launcher_app::modules::claims {

namespace {

launcher_core::Status<std::string> setup(SetupContext& s) {
  services::setup_curseforge_and_claims(s.state, s.app.portable);
  return launcher_core::ok_unit();
}

}  // namespace

Module module() { return Module{.name = "claims", .setup = &setup, .needs = {"settings", "network", "game_directory"}}; }

}  // namespace launcher_app::modules::claims
