/*
 * Thin adapters that put the path rule and the level.dat reader behind the shortcut module's own
 * functions.
 */
#include "core/shortcut/world.h"

#include "core/saves/level.h"

namespace launcher_core::shortcut {

paths::PathResult world_folder_path(const std::filesystem::path& game_dir, std::string_view world) {
  return paths::join_relative_safe(game_dir / "saves", world);
}

std::optional<std::string> level_name_from_dat(std::string_view gzipped) {
  // Inflation stops at the cap before any parsing, and a failure at either step gives none, its
  // cause dropped.
  auto raw = saves::gunzip_capped(gzipped, saves::kLevelDatCap);
  if (!raw) return std::nullopt;
  auto root = saves::decode_level_root(raw.value());
  if (!root) return std::nullopt;
  return saves::level_name_of(root.value());
}

std::string read_level_name(const std::filesystem::path& game_dir, std::string_view world) {
  return saves::read_level_name(game_dir, world);
}

}  // namespace launcher_core::shortcut
