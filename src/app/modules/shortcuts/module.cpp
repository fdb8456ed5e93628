// Later starts (the single-instance guard) reach the shortcut hand-over from here on; those that
// came during the setup follow in order. A forwarded start is handled on another thread at once
// and may reach any service, so the hand-over opens after every other step.
#include "app/services/shortcuts.h"
#include "app/setup/module.h"
#include "app/setup/setup.h"

namespace launcher_app::modules::shortcuts {

namespace {

launcher_core::Status<std::string> setup(SetupContext& s) {
  if (s.app.second_starts) {
    s.app.second_starts->install([&app = s.state](launcher_platform::SecondStart start) {
      services::forward_second_start(app, start.args);
    });
  }
  return launcher_core::ok_unit();
}

}  // namespace

Module module() {
  return Module{.name = "shortcuts", .setup = &setup, .needs = {kEveryOtherStep}, .own_files = {.data = {services::kShortcutIconsFolder}}};
}

}  // namespace launcher_app::modules::shortcuts
