// The settings commands: read and save the whole settings record, export the transferable
// preferences to a file and import them from one. Eleven machine-local settings (paths, the proxy,
// network addresses, launch hooks, environment variables, JVM arguments, the sign-in's client id)
// never travel; a client id that is given must be a UUID ("settings.invalid_client_id"); a file
// whose own custom proxy is unusable is still refused ("network.invalid_proxy"). The import reads
// only a regular file of at most 8 MiB. Save failures go through app_error_from_settings_error.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "app/error.h"
#include "core/config/settings.h"
#include "base/result.h"

namespace launcher_app {
struct AppState;
}

namespace launcher_app::commands::settings {

// Copies the eleven machine-local fields of `from` into `to` and leaves every other field.
void copy_machine_local(const launcher_core::config::Settings& from, launcher_core::config::Settings& to);

// The file dialogs the import and export use (the platform's by default; tests give their own).
struct SettingsDialogs {
  // A chosen path, none when cancelled, or the dialog's failure text.
  using Answer = launcher_core::Result<std::optional<std::filesystem::path>, std::string>;
  std::function<Answer()> choose_export;
  std::function<Answer()> choose_import;
  // The system's dialogs, worded in the window's language; a quit closes one still open, answered
  // as cancelled.
  static SettingsDialogs platform(AppState& state);
};

// What the settings record carries as `curseforgeApiKey` when the player has stored a key: the key
// itself never leaves the credential store. Given back unchanged, it keeps the key; an empty text
// removes it; any other text is stored as the new key. (It holds a space, so no key equals it.)
inline constexpr std::string_view kStoredCurseForgeKey = "(stored key)";

// The settings as the interface sees them (the stored key shown by its marker).
launcher_core::config::Settings settings_get(const AppState& state);
// The interface's own preferences (core/config/ui_prefs.h), and one of them set or removed (none);
// a refused or unwritten change is "settings.prefs_failed" with the reason as its message.
std::map<std::string, std::string> ui_prefs_get(const AppState& state);
launcher_core::Status<AppError> ui_prefs_set(const AppState& state, const std::string& name, const std::optional<std::string>& value);
launcher_core::Result<launcher_core::config::Settings, AppError> settings_set(
    AppState& state, launcher_core::config::Settings settings);
launcher_core::Result<bool, AppError> settings_export(AppState& state, const SettingsDialogs& dialogs);
launcher_core::Result<std::optional<launcher_core::config::Settings>, AppError> settings_import(
    AppState& state, const SettingsDialogs& dialogs);

}  // namespace launcher_app::commands::settings
