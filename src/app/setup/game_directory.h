// The setup steps around the game directory: the installer's choice (.orvi-setup-game-dir beside
// the executable, installed mode only), the choice itself (QORN_GAME_DIR in installed mode, the
// setting, "minecraft" in the data folder; an empty or relative value is passed over with a
// warning, since every game path would otherwise depend on the working folder), the move of
// old instances into instances/, and the instance services of AppState.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/setup/setup.h"

namespace launcher_app::setup {

inline constexpr std::string_view kSetupMarkerName = ".orvi-setup-game-dir";

struct SetupMarker {
  enum class Mode { Default, Selected };
  Mode mode = Mode::Default;
  std::string folder;  // absolute
};
// UTF-16 LE with a byte-order mark: the mode on the first line, the folder after it.
std::optional<SetupMarker> parse_setup_marker(std::string_view bytes);

// The game directory from the environment value, the setting and the data folder, with whether
// the environment decided; `warn` receives the texts of values passed over.
struct GameDirChoice {
  std::filesystem::path dir;
  bool from_env = false;
};
GameDirChoice choose_game_directory(const char* env_value, const std::optional<std::string>& setting,
                                    const std::filesystem::path& data_dir);

launcher_core::Status<std::string> installer_marker_step(SetupContext& s);
launcher_core::Status<std::string> game_directory_step(SetupContext& s);
launcher_core::Status<std::string> instance_layout_step(SetupContext& s);
launcher_core::Status<std::string> instance_services_step(SetupContext& s);

}  // namespace launcher_app::setup
