// The instance commands: the library list and opening folders, creating and repairing instances,
// the game directory, notes, groups and pins, covers, copying and deleting, and an instance's own
// settings. Each file of this folder registers its commands through one of these functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/error.h"
#include "app/registry/command.h"
#include "core/external/launcher.h"
#include "core/instance/config.h"
#include "core/modpack/rollback_summary.h"
#include "core/saves/cover.h"
#include "core/json/json.h"

namespace launcher_app::commands::instances {

// One row of the instance library; every key is written, null when empty.
struct InstanceSummary {
  std::string id;
  std::string name;
  std::string game_version;
  std::optional<std::string> loader;  // "NeoForge 21.1.248"; none for the plain game
  std::optional<std::string> pack;
  std::optional<std::string> pack_version;
  std::optional<std::string> pack_source;  // "modrinth" or "curseForge"
  std::optional<std::string> pack_project_id;
  std::optional<std::string> pack_version_id;
  std::optional<launcher_core::modpack::update::PackRollbackSummary> pack_rollback;
  double created_at = 0;
  std::optional<double> last_played;
  std::optional<std::string> group;
  std::optional<double> pinned_at;
  std::optional<launcher_core::external::Launcher> linked;
  std::optional<std::string> cover_url;
  launcher_core::saves::cover::ImageFit cover_fit = launcher_core::saves::cover::ImageFit::Cover;
  std::optional<std::string> cover_preset;
};
ORVI_JSON_RECORD(InstanceSummary, "InstanceSummary", ORVI_FIELD(id, "id"), ORVI_FIELD(name, "name"),
                 ORVI_FIELD(game_version, "gameVersion"),
                 ORVI_FIELD(loader, "loader", launcher_core::json::doc(" 例如「NeoForge 21.1.248」；原版为空")),
                 ORVI_FIELD(pack, "pack", launcher_core::json::doc(" 来自哪个整合包")),
                 ORVI_FIELD(pack_version, "packVersion", launcher_core::json::doc(" 当前安装的整合包版本号")),
                 ORVI_FIELD(pack_source, "packSource",
                            launcher_core::json::doc(" 若来自在线整合包平台（Modrinth / CurseForge 且带 project_id），标识其平台")),
                 ORVI_FIELD(pack_project_id, "packProjectId", launcher_core::json::doc(" 整合包在平台上的项目 ID（在线一键检查更新用）")),
                 ORVI_FIELD(pack_version_id, "packVersionId", launcher_core::json::doc(" 整合包在平台上的当前版本 ID")),
                 ORVI_FIELD(pack_rollback, "packRollback", launcher_core::json::doc(" 是否存在可一键无损回滚的整合包更新记录")),
                 ORVI_FIELD(created_at, "createdAt"), ORVI_FIELD(last_played, "lastPlayed"),
                 ORVI_FIELD(group, "group", launcher_core::json::doc(" 实例库里的分组；没分组为空")),
                 ORVI_FIELD(pinned_at, "pinnedAt", launcher_core::json::doc(" 置顶的时间；没置顶为空")),
                 ORVI_FIELD(linked, "linked", launcher_core::json::doc(" 挂上的别家版本：是哪家的；本启动器自己的实例为空")),
                 ORVI_FIELD(cover_url, "coverUrl",
                            launcher_core::json::doc(" 实例级自定义封面（或整合包官方封面/图标 URL）；无自定义且非整合包时为空")),
                 ORVI_FIELD(cover_fit, "coverFit", launcher_core::json::doc(" 实例级自定义封面的显示方式")),
                 ORVI_FIELD(cover_preset, "coverPreset",
                            launcher_core::json::doc(" 默认微光矢量封面预设（`<徽章>:<色板>`）；为空则按实例自动分配")))
constexpr std::string_view orvi_registry_module(const InstanceSummary*) { return "launcher_app_lib::game"; }

// The game directory as the interface shows it.
struct GameDirInfo {
  std::string path;  // for display only; the interface never sends it back
  bool locked = false;  // QORN_GAME_DIR fixed it; it cannot be changed here
};
ORVI_JSON_RECORD(GameDirInfo, "GameDirInfo", ORVI_FIELD(path, "path", launcher_core::json::doc(" 只用来显示；界面不会把它传回来")),
                 ORVI_FIELD(locked, "locked", launcher_core::json::doc(" 由开发用的环境变量指定，界面里不能改")))
constexpr std::string_view orvi_registry_module(const GameDirInfo*) { return "launcher_app_lib::game"; }

// The answer of instances_copy: the job and the id the copy will have once the job succeeded.
struct CopyStarted {
  std::string job_id;
  std::string instance_id;
};
ORVI_JSON_RECORD(CopyStarted, "CopyStarted", ORVI_FIELD(job_id, "jobId"),
                 ORVI_FIELD(instance_id, "instanceId", launcher_core::json::doc(" 复制出来的实例的 ID（复制完才有这个实例）")))
constexpr std::string_view orvi_registry_module(const CopyStarted*) { return "launcher_app_lib::instances"; }

void register_list_commands(registry::CommandRegistry& reg);
void register_library_commands(registry::CommandRegistry& reg);
void register_cover_commands(registry::CommandRegistry& reg);
void register_manage_commands(registry::CommandRegistry& reg);
void register_settings_commands(registry::CommandRegistry& reg);
void register_game_dir_commands(registry::CommandRegistry& reg);
void register_install_commands(registry::CommandRegistry& reg);
void register_export_commands(registry::CommandRegistry& reg);
void register_upgrade_commands(registry::CommandRegistry& reg);

}  // namespace launcher_app::commands::instances
