// The worlds of a game directory (`launcher_core::saves`): the folders under "saves" that are worlds
// (real folders only: links and junctions to folders elsewhere are never listed, nor the
// launcher's own ".qorn-" folders; at most 200 folders looked at), their details for the world
// page (time played from the statistics, the cover picture), the most recently played one, the
// pictures of a folder, the safe path of one world folder and the game versions that can enter a
// world at start. Reading never fails as a whole: what cannot be read is left out. Blocking file
// reads without shared state; callers run them on the blocking pool.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/paths.h"
#include "core/saves/cover.h"
#include "core/saves/level.h"
#include "core/saves/notes.h"

namespace launcher_core::saves {

inline constexpr size_t kMaxWorldFolders = 200;

// One picture file of a folder and its last-write time from the listing.
struct ImageFile {
  std::filesystem::path path;
  std::filesystem::file_time_type modified;
};

// Whether `world_dir`, an entry of G/saves, is a folder the list looks at: a real folder (never a
// link), not one of the launcher's own ".qorn-" folders. G/saves itself is read as it is reached
// (a linked saves folder is followed).
bool listed_world_folder(const std::filesystem::path& world_dir);

// (world folder, summary) in the listing order of G/saves.
std::vector<std::pair<std::filesystem::path, WorldSummary>> world_summaries(const std::filesystem::path& game_dir);

// Every world with its details, most recently played first (stable for equal times).
// `player_uuid` (hyphenated, may be empty) names the statistics file that counts first.
std::vector<WorldSummary> list_world_details(const std::filesystem::path& game_dir, std::string_view player_uuid);

// The world with the greatest last-played time (the first listed among equals), details not filled.
std::optional<std::pair<std::filesystem::path, WorldSummary>> most_recent_world(const std::filesystem::path& game_dir);

// What the details of one world are read against: the game directory's screenshots and covers.
struct WorldDetailSources {
  std::vector<ImageFile> screenshots;
  cover::CoverStore covers;  // an unreadable index reads as empty
  std::map<std::string, notes::WorldNotes> notes;
};
WorldDetailSources detail_sources_of(const std::filesystem::path& game_dir);

// Fills `play_seconds`, the cover fields and the note line of a summary. The picture is the first
// there of: the world's own picture, its locked automatic cover, a screenshot of its last play,
// the automatic cover `pick_auto_cover` chooses, its icon.png.
WorldSummary read_world_details(WorldSummary summary, const std::filesystem::path& world_dir,
                                std::string_view player_uuid, const WorldDetailSources& sources);

// The play time a statistics file records, in game ticks.
std::optional<uint64_t> play_ticks_from_stats(const std::filesystem::path& stats_file);

// The .png and .jpg entries of a folder (any case), in listing order; empty when unreadable.
std::vector<ImageFile> list_images(const std::filesystem::path& folder);

// Whether this game version can enter a world directly at start (1.20 and later, snapshots from 23w14).
bool supports_quick_play(std::string_view version);

// G/saves/<folder>, refused when the name is not one safe folder name.
paths::PathResult world_folder_path(const std::filesystem::path& game_dir, std::string_view folder);

}  // namespace launcher_core::saves
