// What a world shortcut reads of the world: its folder under the game folder's "saves", and its
// display name from level.dat, read by the world reader of core/saves.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/paths.h"

namespace launcher_core::shortcut {

// "saves", then the world folder name joined by the safe relative-path rule.
paths::PathResult world_folder_path(const std::filesystem::path& game_dir, std::string_view world);

// The LevelName text of Data in level.dat, trimmed, when present and not empty; none otherwise
// (missing, unreadable, not gzip, malformed NBT). The file and its inflated form are bounded.
std::optional<std::string> level_name_from_dat(std::string_view gzipped);

// The world's display name: the trimmed LevelName, else the folder name. Never fails.
std::string read_level_name(const std::filesystem::path& game_dir, std::string_view world);

}  // namespace launcher_core::shortcut
