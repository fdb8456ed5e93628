// Settings and the interface's preferences: missing or damaged files give the defaults, which are not written here; what cannot
// be read is moved aside first, or, when that fails, never saved over.
#include "app/setup/module.h"
#include "app/setup/setup.h"
#include "core/config/settings_store.h"
#include "core/config/ui_prefs.h"

namespace launcher_app::modules::settings {

namespace {

launcher_core::Status<std::string> setup(SetupContext& s) {
  const auto path = s.state.data_dir / launcher_core::config::kSettingsFileName;
  s.state.settings = launcher_core::config::SettingsStore::open(path);
  s.state.ui_prefs = std::make_shared<launcher_core::config::UiPrefsStore>(s.state.data_dir / launcher_core::config::kUiPrefsFileName);
  return launcher_core::ok_unit();
}

}  // namespace

Module module() { return Module{.name = "settings", .setup = &setup, .needs = {"launcher"}}; }

}  // namespace launcher_app::modules::settings
