// What the launcher reads of a world (`launcher_core::saves`): the gzip-compressed NBT file
// level.dat (decompressed to at most 16 MiB, never written), the summary of one world folder, the
// rule that keeps the launcher's own ".qorn-" folders out of the world list, and a world's display
// name. Blocking file reads without shared state.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "core/json/json.h"
#include "core/saves/cover.h"
#include "core/saves/notes.h"
#include "core/sync/nbt.h"

namespace launcher_core::saves {

inline constexpr std::string_view kOwnFolderPrefix = ".qorn-";
inline constexpr size_t kLevelDatCap = 16777216;

enum class GameMode { Survival, Creative, Adventure, Spectator };
ORVI_JSON_ENUM(GameMode, {GameMode::Survival, "survival"}, {GameMode::Creative, "creative"},
               {GameMode::Adventure, "adventure"}, {GameMode::Spectator, "spectator"})
constexpr std::string_view orvi_registry_module(const GameMode*) { return "launcher_core::saves"; }
constexpr std::string_view orvi_registry_doc(const GameMode*) { return " 世界的游戏模式。"; }

// Where a world's cover picture comes from.
enum class ImageKind { Screenshot, Icon, Auto, Custom };
ORVI_JSON_ENUM(ImageKind, {ImageKind::Screenshot, "screenshot", " 这个世界上次游玩期间自己截的图"},
               {ImageKind::Icon, "icon", " 世界自带的缩略图（64×64）"},
               {ImageKind::Auto, "auto", " 启动器玩的时候自动截的游戏画面"},
               {ImageKind::Custom, "custom", " 自己给这个世界选的图"})
constexpr std::string_view orvi_registry_module(const ImageKind*) { return "launcher_core::saves"; }
constexpr std::string_view orvi_registry_doc(const ImageKind*) { return " 世界图片的来源。"; }

// One world. The first eight fields come from level.dat; the list (world_list.h) fills the rest.
struct WorldSummary {
  std::string folder;  // the folder's own name under "saves": the key of covers, notes, backups
  std::string name;
  double last_played = 0;  // ms since the Unix epoch
  double day = 1;          // in-game day, from 1
  std::optional<GameMode> game_mode;
  bool hardcore = false;
  std::optional<std::string> version;
  std::optional<std::string> seed;  // decimal text
  std::optional<double> play_seconds;
  std::optional<std::filesystem::path> image_path;
  ImageKind image_kind = ImageKind::Icon;  // meaningful only with image_path
  cover::ImageFit image_fit = cover::ImageFit::Cover;
  std::optional<notes::NoteLine> note;  // the line of the world's notes shown under its name
};

// Inflates one gzip stream, keeping at most `cap` bytes (the rest is neither read nor an error).
// Errors carry the decoder's text.
Result<std::string, std::string> gunzip_capped(std::string_view gzipped, size_t cap);

struct LevelDat {
  sync::TagCompound root;
  std::optional<std::chrono::sys_time<std::filesystem::file_time_type::duration>> modified;
};
// "没有 level.dat：…", "level.dat 解压失败：…", "level.dat 格式不对：…".
Result<LevelDat, std::string> read_level_dat(const std::filesystem::path& world_dir);
// The root compound of decompressed level.dat bytes ("level.dat 格式不对：…" on a bad document).
Result<sync::TagCompound, std::string> decode_level_root(std::string_view bytes);

// The summary of one world folder, or none (logged at debug, "跳过读不了的存档").
std::optional<WorldSummary> read_world_summary(const std::filesystem::path& world_dir);
// False for the launcher's own folders beside the worlds (names starting with ".qorn-").
bool world_folder_wanted(std::string_view file_name);
// The trimmed LevelName when present and not blank, else the folder name. Never fails.
std::string read_level_name(const std::filesystem::path& game_dir, std::string_view folder);
// The trimmed, non-blank LevelName of a decoded level.dat root.
std::optional<std::string> level_name_of(const sync::TagCompound& root);

// Milliseconds since the Unix epoch of a file time; 0 before 1970.
uint64_t unix_ms_of(std::filesystem::file_time_type t);

}  // namespace launcher_core::saves
