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
                 ORVI_FIELD(game_version, "gameVersion"), ORVI_FIELD(loader, "loader"), ORVI_FIELD(pack, "pack"),
                 ORVI_FIELD(pack_version, "packVersion"), ORVI_FIELD(pack_source, "packSource"),
                 ORVI_FIELD(pack_project_id, "packProjectId"), ORVI_FIELD(pack_version_id, "packVersionId"),
                 ORVI_FIELD(pack_rollback, "packRollback"), ORVI_FIELD(created_at, "createdAt"),
                 ORVI_FIELD(last_played, "lastPlayed"), ORVI_FIELD(group, "group"),
                 ORVI_FIELD(pinned_at, "pinnedAt"), ORVI_FIELD(linked, "linked"), ORVI_FIELD(cover_url, "coverUrl"),
                 ORVI_FIELD(cover_fit, "coverFit"), ORVI_FIELD(cover_preset, "coverPreset"))
constexpr std::string_view orvi_registry_module(const InstanceSummary*) { return "launcher_app_lib::game"; }

// The game directory as the interface shows it.
struct GameDirInfo {
  std::string path;  // for display only; the interface never sends it back
  bool locked = false;  // QORN_GAME_DIR fixed it; it cannot be changed here
};
ORVI_JSON_RECORD(GameDirInfo, "GameDirInfo", ORVI_FIELD(path, "path"), ORVI_FIELD(locked, "locked"))
constexpr std::string_view orvi_registry_module(const GameDirInfo*) { return "launcher_app_lib::game"; }

// The answer of instances_copy: the job and the id the copy will have once the job succeeded.
struct CopyStarted {
  std::string job_id;
  std::string instance_id;
};
ORVI_JSON_RECORD(CopyStarted, "CopyStarted", ORVI_FIELD(job_id, "jobId"), ORVI_FIELD(instance_id, "instanceId"))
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
