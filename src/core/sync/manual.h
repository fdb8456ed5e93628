// The manual side of the sync: the preview of how far each participating instance is from the
// library, the apply with its three strategies (gather into the library, then pull into every
// participating instance), and the overview counts of the settings page. Blocking file work.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/config/settings.h"
#include "core/json/json.h"
#include "core/sync/errors.h"
#include "core/sync/packs.h"

namespace launcher_core::sync {

// One instance's distance from the library, as filled in by preview_sync. Each counter belongs to
// a sync switch and keeps its default when that switch is off, so zero means either no difference
// or not compared.
struct InstanceSyncDiff {
  std::string instance_id;
  std::string instance_name;
  // One-directional: library keys that the instance lacks or holds with another value. Settings
  // found only in the instance add nothing.
  uint32_t options_conflicts = 0;
  // The sum of both directions, clamped to 32 bits. One server missing on each side gives 2, not
  // 1.
  uint32_t servers_diff = 0;
  // Resource packs and shader packs share this counter, each kind contributing only if its own
  // switch is on.
  uint32_t packs_pending = 0;
  // Commands held by one side only, added over both directions. A different order of the same
  // commands gives 0.
  uint32_t commands_diff = 0;
  // Also true when just one side has a hotbar file, so it does not promise that there are two
  // files to compare.
  bool hotbar_diff = false;
  // Looks at the options, servers and hotbar files only; pending packs or commands never set it.
  bool will_backup_first = false;
  bool operator==(const InstanceSyncDiff&) const = default;
};
ORVI_JSON_RECORD(InstanceSyncDiff, "InstanceSyncDiff", ORVI_FIELD(instance_id, "instanceId"),
                 ORVI_FIELD(instance_name, "instanceName"),
                 ORVI_FIELD(options_conflicts, "optionsConflicts", json::doc(" 该实例与共享库在已启用设置下值不同的设置键数量")),
                 ORVI_FIELD(servers_diff, "serversDiff", json::doc(" 共享库有而该实例没有（或反之）的服务器数量")),
                 ORVI_FIELD(packs_pending, "packsPending", json::doc(" 待同步的通用资源包与光影包数量")),
                 ORVI_FIELD(commands_diff, "commandsDiff", json::doc(" 命令历史差异条数")),
                 ORVI_FIELD(hotbar_diff, "hotbarDiff", json::doc(" 创造模式物品栏是否与共享库不一致")),
                 ORVI_FIELD(will_backup_first, "willBackupFirst",
                            json::doc(" 是否尚未创建过首次原文件备份（首次写入时会自动创建）")))
constexpr std::string_view orvi_registry_module(const InstanceSyncDiff*) { return "launcher_core::sync"; }
constexpr std::string_view orvi_registry_doc(const InstanceSyncDiff*) { return " 单个实例相对共享库的差异摘要"; }

// A snapshot for display. Applying does not take it as input and reads everything again, so the
// outcome can differ if files change in between.
struct SyncPreview {
  // Holds participating instances only, in the order in which they were listed; one whose
  // directory cannot be resolved is left out.
  std::vector<InstanceSyncDiff> instances;
  // True as soon as any kind of item is present in the library, whatever the switches say.
  bool shared_has_data = false;
  bool operator==(const SyncPreview&) const = default;
};
ORVI_JSON_RECORD(SyncPreview, "SyncPreview", ORVI_FIELD(instances, "instances"),
                 ORVI_FIELD(shared_has_data, "sharedHasData"))
constexpr std::string_view orvi_registry_module(const SyncPreview*) { return "launcher_core::sync"; }
constexpr std::string_view orvi_registry_doc(const SyncPreview*) { return " 同步冲突与差异预览"; }

// Merge is the only strategy that pulls without overwriting, and PullFromInstance the only one
// that needs a source id. OverwriteFromShared skips gathering and leaves the library's contents as
// they are.
enum class SyncStrategy { Merge, OverwriteFromShared, PullFromInstance };
ORVI_JSON_ENUM(SyncStrategy,
               {SyncStrategy::Merge, "merge",
                " 智能合并（推荐）：先汇总各实例独有设置/服务器/命令记录到共享库，再推送到所有参与实例"},
               {SyncStrategy::OverwriteFromShared, "overwriteFromShared",
                " 以共享库为准覆盖所有参与实例的已启用项（首次覆盖前自动备份）"},
               {SyncStrategy::PullFromInstance, "pullFromInstance",
                " 从指定实例采集设置与服务器更新共享库，再同步给其余参与实例"})
constexpr std::string_view orvi_registry_module(const SyncStrategy*) { return "launcher_core::sync"; }
constexpr std::string_view orvi_registry_doc(const SyncStrategy*) { return " 手动执行同步时的冲突处理策略"; }

// Totals over all instances of a successful run; a failed run returns the error in its place.
struct SyncApplyResult {
  // Counts instances, while the fields below count items. An instance that only received a backup
  // is not included.
  uint32_t updated_instances = 0;
  uint32_t backups_created = 0;
  // Summed per instance: if 5 options are written in each of 3 instances, this is 15.
  uint32_t options_written = 0;
  uint32_t servers_merged = 0;
  uint32_t packs_synced = 0;
  uint32_t commands_merged = 0;
  uint32_t hotbars_synced = 0;
  bool operator==(const SyncApplyResult&) const = default;
};
ORVI_JSON_RECORD(SyncApplyResult, "SyncApplyResult", ORVI_FIELD(updated_instances, "updatedInstances"),
                 ORVI_FIELD(backups_created, "backupsCreated"), ORVI_FIELD(options_written, "optionsWritten"),
                 ORVI_FIELD(servers_merged, "serversMerged"), ORVI_FIELD(packs_synced, "packsSynced"),
                 ORVI_FIELD(commands_merged, "commandsMerged"), ORVI_FIELD(hotbars_synced, "hotbarsSynced"))
constexpr std::string_view orvi_registry_module(const SyncApplyResult*) { return "launcher_core::sync"; }
constexpr std::string_view orvi_registry_doc(const SyncApplyResult*) { return " 执行一次批量同步的结果"; }

// The instance counts come from the configurations alone, the shared counts from the library
// folder alone; nothing is compared between the two.
struct SyncOverview {
  uint32_t participating_instances = 0;
  // Instances with sync disabled that are not linked as well; linked ones are counted separately.
  uint32_t detached_instances = 0;
  uint32_t linked_instances = 0;
  // Leaves out keys that are never synced, so it can be lower than the number of keys in the
  // library's options file.
  uint32_t shared_options_keys = 0;
  uint32_t shared_servers = 0;
  uint32_t shared_resource_packs = 0;
  uint32_t shared_shader_packs = 0;
  uint32_t shared_commands = 0;
  // Empty when the library has no regular hotbar file, which keeps that case apart from a file of
  // 0 bytes.
  std::optional<double> shared_hotbar_bytes;
  bool operator==(const SyncOverview&) const = default;
};
ORVI_JSON_RECORD(SyncOverview, "SyncOverview", ORVI_FIELD(participating_instances, "participatingInstances"),
                 ORVI_FIELD(detached_instances, "detachedInstances"), ORVI_FIELD(linked_instances, "linkedInstances"),
                 ORVI_FIELD(shared_options_keys, "sharedOptionsKeys"), ORVI_FIELD(shared_servers, "sharedServers"),
                 ORVI_FIELD(shared_resource_packs, "sharedResourcePacks"),
                 ORVI_FIELD(shared_shader_packs, "sharedShaderPacks"), ORVI_FIELD(shared_commands, "sharedCommands"),
                 ORVI_FIELD(shared_hotbar_bytes, "sharedHotbarBytes"))
constexpr std::string_view orvi_registry_module(const SyncOverview*) { return "launcher_core::sync"; }
constexpr std::string_view orvi_registry_doc(const SyncOverview*) {
  return " 实例同步总览（用于设置页顶部状态条与 6 行资产实时计数）";
}

// Entries of the file's `servers` list (with or without an address); 0 when unreadable.
size_t shared_servers_count(const std::filesystem::path& servers_dat);

// Has no error result: an instance whose directory cannot be resolved is skipped without a report.
SyncPreview preview_sync(const std::filesystem::path& game_dir, const config::SyncSettings& settings);

// The caller holds the game directory's library lock and has refused while a game runs. A stop
// (`stopping`, asked while a placed pack is removed) fails it at the instance it reached.
Result<SyncApplyResult, SyncError> apply_sync(const std::filesystem::path& game_dir, const config::SyncSettings& settings,
                                              SyncStrategy strategy, const std::optional<std::string>& source_id,
                                              const std::function<bool()>& stopping,
                                              const FileOps& ops = FileOps::real());

// Needs no settings, so items are counted even for kinds whose sync is switched off.
SyncOverview sync_overview(const std::filesystem::path& game_dir);

}  // namespace launcher_core::sync
