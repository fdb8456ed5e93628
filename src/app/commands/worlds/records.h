// The records the world and backup commands hand the interface. No file path crosses: a world's
// picture travels as an image address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.h"
#include "core/saves/cover.h"
#include "core/saves/level.h"
#include "core/saves/notes.h"

namespace launcher_app::commands::worlds {

// One world as the interface sees it. The optional fields keep "not known" apart from a real value
// such as zero seconds played, so a consumer has to handle their absence.
struct WorldView {
  std::string folder;
  std::string name;
  // Milliseconds held in a double stay exact for whole numbers up to 2^53 (9007199254740992), far
  // above present-day timestamps of about 1.7 million million.
  double last_played = 0;
  std::optional<double> day;
  std::optional<launcher_core::saves::GameMode> game_mode;
  bool hardcore = false;
  std::optional<std::string> version;
  std::optional<double> play_seconds;
  std::optional<std::string> image_url;
  std::optional<launcher_core::saves::ImageKind> image_kind;
  // A world whose fit is never set is shown as Cover, so this default is what a view carries
  // unless its builder changes it.
  launcher_core::saves::cover::ImageFit image_fit = launcher_core::saves::cover::ImageFit::Cover;
  std::optional<std::string> seed;
  std::optional<launcher_core::saves::notes::NoteLine> note;
  bool operator==(const WorldView&) const = default;
};
// The second argument of each field is its name in the JSON, so `last_played` travels as
// "lastPlayed". Changing that text breaks the interface's side, while renaming the C++ member
// alone does not.
ORVI_JSON_RECORD(WorldView, "WorldView",
                 ORVI_FIELD(folder, "folder", launcher_core::json::doc(" 存档文件夹名：启动时传回来，用来直接进这个存档")),
                 ORVI_FIELD(name, "name"), ORVI_FIELD(last_played, "lastPlayed", launcher_core::json::doc(" 上次游玩（毫秒时间戳）")),
                 ORVI_FIELD(day, "day", launcher_core::json::doc(" 游戏里第几天（从 1 开始）")), ORVI_FIELD(game_mode, "gameMode"),
                 ORVI_FIELD(hardcore, "hardcore"), ORVI_FIELD(version, "version"),
                 ORVI_FIELD(play_seconds, "playSeconds", launcher_core::json::doc(" 玩了多久（秒）")),
                 ORVI_FIELD(image_url, "imageUrl"),
                 ORVI_FIELD(image_kind, "imageKind"),
                 ORVI_FIELD(image_fit, "imageFit", launcher_core::json::doc(" 铺满还是完整显示（只有自己选的图可能是完整显示）")),
                 ORVI_FIELD(seed, "seed", launcher_core::json::doc(" 世界种子（文字：64 位整数界面放不下）")),
                 ORVI_FIELD(note, "note", launcher_core::json::doc(" 世界笔记在首页显示的那一行")))
constexpr std::string_view orvi_registry_module(const WorldView*) { return "launcher_app_lib::worlds"; }
// The unnamed pointer parameter just selects the overload for this type, so the text can be
// fetched without building a WorldView. The string is data returned at run time, not a source
// comment.
constexpr std::string_view orvi_registry_doc(const WorldView*) {
  return " 给界面看的世界信息：图片换成启动器图片协议的地址，不给路径。";
}

// `quick_play` depends on the instance's game version, so it stands once beside the list and not
// in each world.
struct WorldList {
  bool quick_play = false;
  std::vector<WorldView> worlds;
  bool operator==(const WorldList&) const = default;
};
ORVI_JSON_RECORD(WorldList, "WorldList",
                 ORVI_FIELD(quick_play, "quickPlay", launcher_core::json::doc(" 这个实例的游戏版本支不支持启动时直接进存档（1.20 起）")),
                 ORVI_FIELD(worlds, "worlds", launcher_core::json::doc(" 最近玩过的在前")))
constexpr std::string_view orvi_registry_module(const WorldList*) { return "launcher_app_lib::worlds"; }

// Rows of this type come from different instances, so each carries its own instance id and
// `quick_play`, unlike the worlds inside a WorldList.
struct RecentWorld {
  std::string instance_id;
  bool quick_play = false;
  WorldView world;
  bool operator==(const RecentWorld&) const = default;
};
ORVI_JSON_RECORD(RecentWorld, "RecentWorld", ORVI_FIELD(instance_id, "instanceId"), 
                 ORVI_FIELD(quick_play, "quickPlay", launcher_core::json::doc(" 这个实例支不支持直接进存档")), ORVI_FIELD(world, "world"))
constexpr std::string_view orvi_registry_module(const RecentWorld*) { return "launcher_app_lib::worlds"; }
constexpr std::string_view orvi_registry_doc(const RecentWorld*) {
  return " 一个实例最近玩的世界（首页换世界、实例封面用）。";
}

// Totals over the instances of the current game directory. The command that fills it converts the
// byte sum to double and caps the count at the largest uint32_t, so a huge count reads as that
// maximum instead of wrapping.
struct BackupUsage {
  double bytes = 0;
  uint32_t count = 0;
  bool operator==(const BackupUsage&) const = default;
};
ORVI_JSON_RECORD(BackupUsage, "BackupUsage", ORVI_FIELD(bytes, "bytes"), ORVI_FIELD(count, "count"))
constexpr std::string_view orvi_registry_module(const BackupUsage*) { return "launcher_app_lib::backups"; }
constexpr std::string_view orvi_registry_doc(const BackupUsage*) { return " 所有实例的世界备份一共占多少"; }

// A default-built value is already valid: no path and `custom` false describe the default
// location. Code that fills it must keep `custom` equal to whether `path` is set, as
// backup_dir_info_of does.
struct BackupDirInfo {
  std::optional<std::string> path;
  bool custom = false;
  bool operator==(const BackupDirInfo&) const = default;
};
ORVI_JSON_RECORD(BackupDirInfo, "BackupDirInfo",
                 ORVI_FIELD(path, "path", launcher_core::json::doc(" 自定义目录完整路径；使用默认位置（随各实例存放）时为 `None`")),
                 ORVI_FIELD(custom, "custom"))
constexpr std::string_view orvi_registry_module(const BackupDirInfo*) { return "launcher_app_lib::backups"; }
constexpr std::string_view orvi_registry_doc(const BackupDirInfo*) { return " 世界备份目录信息"; }

// `info` is the location in force when the command ends. Both counters stay 0 when the backups
// were already in the wanted place, so zero is a normal success and not a sign of failure.
struct BackupDirChangeResult {
  BackupDirInfo info;
  uint32_t moved_files = 0;
  double moved_bytes = 0;
  bool operator==(const BackupDirChangeResult&) const = default;
};
ORVI_JSON_RECORD(BackupDirChangeResult, "BackupDirChangeResult", ORVI_FIELD(info, "info"),
                 ORVI_FIELD(moved_files, "movedFiles"), ORVI_FIELD(moved_bytes, "movedBytes"))
constexpr std::string_view orvi_registry_module(const BackupDirChangeResult*) { return "launcher_app_lib::backups"; }
constexpr std::string_view orvi_registry_doc(const BackupDirChangeResult*) { return " 切换世界备份目录后的迁移结果"; }

// `active` and `locked` are separate flags because a cover can be in effect without having been
// locked in place. `file` identifies the entry when it is sent back, while `url` is just for
// showing the picture.
struct AutoCoverView {
  std::string file;
  std::string url;
  double taken_at = 0;
  bool active = false;
  bool locked = false;
  bool operator==(const AutoCoverView&) const = default;
};
ORVI_JSON_RECORD(AutoCoverView, "AutoCoverView",
                 ORVI_FIELD(file, "file", launcher_core::json::doc(" 锁定封面时传回的条目文件名（仅作标识，由核心库经 `safe_join` 校验）")),
                 ORVI_FIELD(url, "url"), ORVI_FIELD(taken_at, "takenAt", launcher_core::json::doc(" 截图时间（毫秒）")),
                 ORVI_FIELD(active, "active"), ORVI_FIELD(locked, "locked"))
constexpr std::string_view orvi_registry_module(const AutoCoverView*) { return "launcher_app_lib::worlds"; }
constexpr std::string_view orvi_registry_doc(const AutoCoverView*) {
  return " 供精选弹窗展示的一张自动封面；图片走启动器协议地址，不暴露路径。";
}

}  // namespace launcher_app::commands::worlds
