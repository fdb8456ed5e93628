// The desktop shortcut commands: taking the waiting shortcut start and creating a shortcut.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/error.h"
#include "base/result.h"
#include "core/shortcut/play.h"

namespace launcher_app {
struct AppState;
}

namespace launcher_app::commands::shortcuts {

// Where shortcut_create writes: the desktop folder and the program it starts (the shell's path
// service by default; tests give their own).
struct ShortcutPlaces {
  std::optional<std::filesystem::path> desktop;
  std::optional<std::filesystem::path> executable;
};

std::optional<launcher_core::shortcut::PlayRequest> shortcut_take(AppState& state);
launcher_core::Result<std::string, AppError> shortcut_create(AppState& state, const std::string& instance_id,
                                                             const std::optional<std::string>& world,
                                                             const ShortcutPlaces& places = {});

}  // namespace launcher_app::commands::shortcuts
