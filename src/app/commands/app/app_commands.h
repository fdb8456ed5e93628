// The app commands: what the interface asks of the application shell (its information, the
// ready handshake that shows the window, its language, the shell's modpack hand-over and its own
// log lines).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/earlier_data.h"
#include "app/services/old_folders_left.h"
#include "app/state.h"

namespace launcher_app::commands::app {

// The result of app_info.
struct AppInfo {
  std::string version;
  Backdrop backdrop = Backdrop::Solid;
  std::optional<std::uint32_t> memory_mb;
  bool community_mirrors_enabled = false;
  // The earlier data this start could not move in: given once a run, then noted as told.
  std::optional<EarlierData> earlier_data;
  // The old instances' folders the migration could not remove: each told once, then noted as told.
  std::vector<services::OldFolderLeftNotice> old_folders_left;
};

enum class FrontendLogLevel { Info, Warn, Error };

AppInfo app_info(AppState& state);
void app_ready(AppState& state);
void set_ui_language(AppState& state, std::string_view language);

// The interface is ready for drops: the modpack file handed over at start (once per run) goes
// into the drop recognition ("files-reading", then "files-dropped").
void drops_shell_ready(AppState& state);

// The language the interface reports, trimmed of Unicode white space; none (ignored) when the
// result is empty or longer than 32 bytes.
std::optional<std::string> accepted_ui_language(std::string_view language);

// The text of one interface log line: its first 4000 characters, redacted.
std::string frontend_log_text(std::string_view message);

// Total memory in whole MB, capped at 4294967295; none when unknown or below 1 MB.
std::optional<std::uint32_t> memory_mb_from_bytes(std::optional<std::uint64_t> bytes);

}  // namespace launcher_app::commands::app
