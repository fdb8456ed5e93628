// The version switch: the map of running pre-checks and the kept plans, made after the instance
// services so that the instance commands find them from the first call.
#include "app/services/upgrade.h"
#include "app/setup/module.h"
#include "app/setup/setup.h"

namespace launcher_app::modules::upgrade {

namespace {

launcher_core::Status<std::string> setup(SetupContext& s) {
  (void)services::upgrade_preview_requests(s.state);
  (void)services::upgrade_plans(s.state);
  return launcher_core::ok_unit();
}

}  // namespace

Module module() { return Module{.name = "upgrade", .setup = &setup, .needs = {"instances", "jobs"}}; }

}  // namespace launcher_app::modules::upgrade
