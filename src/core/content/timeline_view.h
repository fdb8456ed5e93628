// The timeline as the interface shows it: the timeline's nodes and the instance's launches merged,
// newest first, each node with its badges (verified playable, the state the instance is in now,
// crashed right after a change, restorable in one click) and what it changed from the node before.
// Computed afresh on every request from the stored files; nothing is written. The launches come in
// as plain facts (the launch records belong to the launch module).
#pragma once

#include <utility>
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/content/differences.h"
#include "core/content/timeline.h"

namespace launcher_core::content::timeline {

// How a launch ended, in the launch records' spelling.
enum class TimelineLaunchOutcome { Running, Exited, Crashed, Stopped, Failed, Interrupted };
ORVI_JSON_ENUM(TimelineLaunchOutcome, {TimelineLaunchOutcome::Running, "running"},
               {TimelineLaunchOutcome::Exited, "exited"}, {TimelineLaunchOutcome::Crashed, "crashed"},
               {TimelineLaunchOutcome::Stopped, "stopped"}, {TimelineLaunchOutcome::Failed, "failed"},
               {TimelineLaunchOutcome::Interrupted, "interrupted"})
constexpr std::string_view orvi_registry_module(const TimelineLaunchOutcome*) {
  return "launcher_core::content::timeline";
}

// One launch record as the timeline needs it.
struct TimelineLaunch {
  std::string record_id;
  double started_at = 0;
  std::optional<double> ended_at;
  TimelineLaunchOutcome outcome = TimelineLaunchOutcome::Running;
  bool reached_world = false;
  std::optional<int32_t> exit_code;
  std::string game_version;
  std::optional<std::string> loader;
  uint64_t mod_count = 0;
  bool has_crash_report = false;
  std::optional<std::string> error;
};

enum class TimelineEntryKind { Snapshot, Launch };
ORVI_JSON_ENUM(TimelineEntryKind, {TimelineEntryKind::Snapshot, "snapshot"}, {TimelineEntryKind::Launch, "launch"})
constexpr std::string_view orvi_registry_module(const TimelineEntryKind*) { return "launcher_core::content::timeline"; }

// One entry of the merged list, tagged by "kind": a node ("snapshot") or a launch ("launch"). On
// the wire each carries only its own variant's fields, in the order declared below.
struct TimelineEntry {
  TimelineEntryKind kind = TimelineEntryKind::Snapshot;
  double at = 0;
  // Snapshot.
  std::string id;
  TimelineTrigger trigger = TimelineTrigger::Change;
  std::string summary;
  bool verified = false;
  bool is_latest_verified = false;
  bool is_current = false;
  bool same_as_current = false;
  std::optional<std::string> game_version;
  bool version_mismatch = false;
  bool crashed_after = false;
  uint32_t file_count = 0;
  std::vector<snapshot::OfferChange> changes;
  bool restorable = false;
  // Launch.
  std::string record_id;
  std::optional<double> ended_at;
  TimelineLaunchOutcome outcome = TimelineLaunchOutcome::Running;
  bool reached_world = false;
  std::optional<int32_t> exit_code;
  std::optional<std::string> loader;
  uint32_t mod_count = 0;
  bool has_crash_report = false;
  std::optional<std::string> error;
  bool crashed_after_change = false;
  bool verified_play = false;
  bool operator==(const TimelineEntry&) const = default;
};
// Declared for the type registry; the wire form is the tagged one above.
ORVI_JSON_RECORD(TimelineEntry, "TimelineEntry", ORVI_FIELD(kind, "kind"), ORVI_FIELD(at, "at"),
                 ORVI_FIELD(id, "id", json::kSkipIfEmpty), ORVI_FIELD(trigger, "trigger", json::kDefault),
                 ORVI_FIELD(summary, "summary", json::kDefault),
                 ORVI_FIELD(verified, "verified", json::kDefault, json::doc(" 该状态经过进世界正常退出验证")),
                 ORVI_FIELD(is_latest_verified, "isLatestVerified", json::kDefault,
                            json::doc(" 是否是最近一次「上次已验证可玩」节点（绿色主徽章）")),
                 ORVI_FIELD(is_current, "isCurrent", json::kDefault,
                            json::doc(" 是否为当前实例所处的状态（时间轴最新且内容一致）")),
                 ORVI_FIELD(same_as_current, "sameAsCurrent", json::kDefault,
                            json::doc(" 内容是否与当前磁盘状态完全一致（用于历史同态节点防呆禁点）")),
                 ORVI_FIELD(game_version, "gameVersion", json::kDefault,
                            json::doc(" 该节点记录时的 Minecraft 版本（老节点可能为空）")),
                 ORVI_FIELD(version_mismatch, "versionMismatch", json::kDefault,
                            json::doc(" 该节点所属 Minecraft 版本与当前实例不同（恢复时仅动模组/光影/资源包，不改游戏版本）")),
                 ORVI_FIELD(crashed_after, "crashedAfter", json::kDefault,
                            json::doc(" 该节点之后紧接着发生过崩溃或启动失败（红色警告标记）")),
                 ORVI_FIELD(file_count, "fileCount", json::kDefault,
                            json::doc(" 该节点包含的内容文件总数（模组 + 光影 + 资源包）")),
                 ORVI_FIELD(changes, "changes", json::kDefault, json::doc(" 相对上一个时间线节点的详细改动列表")),
                 ORVI_FIELD(restorable, "restorable", json::kDefault,
                            json::doc(" 该节点是否可以直接一键恢复（所需文件均在本地或内容仓库中）")),
                 ORVI_FIELD(record_id, "recordId", json::kSkipIfEmpty), ORVI_FIELD(ended_at, "endedAt", json::kDefault),
                 ORVI_FIELD(outcome, "outcome", json::kDefault),
                 ORVI_FIELD(reached_world, "reachedWorld", json::kDefault),
                 ORVI_FIELD(exit_code, "exitCode", json::kDefault), ORVI_FIELD(loader, "loader", json::kDefault),
                 ORVI_FIELD(mod_count, "modCount", json::kDefault),
                 ORVI_FIELD(has_crash_report, "hasCrashReport", json::kDefault),
                 ORVI_FIELD(error, "error", json::kDefault),
                 ORVI_FIELD(crashed_after_change, "crashedAfterChange", json::kDefault,
                            json::doc(" 该次启动属于「改动后崩溃」（红色徽章）")),
                 ORVI_FIELD(verified_play, "verifiedPlay", json::kDefault, json::doc(" 该次启动属于「已验证可玩」（绿色徽章）")))
bool orvi_json_read(json::Reader& r, TimelineEntry& v);
void orvi_json_write(json::Writer& w, const TimelineEntry& v);
constexpr std::string_view orvi_registry_module(const TimelineEntry*) { return "launcher_core::content::timeline"; }
// Described as a choice tagged by "kind": a node ("snapshot") or a launch ("launch").
constexpr std::string_view orvi_registry_tag(const TimelineEntry*) { return "kind"; }
constexpr std::array<std::pair<std::string_view, std::string_view>, 27> orvi_registry_variant_fields(
    const TimelineEntry*) {
  return {{{"snapshot", "id"}, {"snapshot", "at"}, {"snapshot", "trigger"}, {"snapshot", "summary"}, {"snapshot", "verified"}, {"snapshot", "isLatestVerified"}, {"snapshot", "isCurrent"}, {"snapshot", "sameAsCurrent"}, {"snapshot", "gameVersion"}, {"snapshot", "versionMismatch"}, {"snapshot", "crashedAfter"}, {"snapshot", "fileCount"}, {"snapshot", "changes"}, {"snapshot", "restorable"}, {"launch", "recordId"}, {"launch", "at"}, {"launch", "endedAt"}, {"launch", "outcome"}, {"launch", "reachedWorld"}, {"launch", "exitCode"}, {"launch", "gameVersion"}, {"launch", "loader"}, {"launch", "modCount"}, {"launch", "hasCrashReport"}, {"launch", "error"}, {"launch", "crashedAfterChange"}, {"launch", "verifiedPlay"}}};
}
constexpr std::string_view orvi_registry_doc(const TimelineEntry*) {
  return " 时间线上的一条：kind 为 snapshot（快照节点）或 launch（一次启动），只带自己那一种的字段。";
}

struct TimelineView {
  std::vector<TimelineEntry> entries;
  std::optional<std::string> latest_verified_id;
  bool has_unsaved_changes = false;
  bool changed_since_verified = false;
  bool operator==(const TimelineView&) const = default;
};
ORVI_JSON_RECORD(TimelineView, "TimelineView", ORVI_FIELD(entries, "entries", json::doc(" 融合后的时间线条目（最新的在前）")),
                 ORVI_FIELD(latest_verified_id, "latestVerifiedId",
                            json::doc(" 最近一次「已验证可玩」的快照节点 ID（供顶部一键回退横幅使用）")),
                 ORVI_FIELD(has_unsaved_changes, "hasUnsavedChanges",
                            json::doc(" 当前磁盘状态与最新快照不一致（例如用户在文件夹里手动增删了模组）")),
                 ORVI_FIELD(changed_since_verified, "changedSinceVerified",
                            json::doc(" 相对最近一次「已验证可玩」节点是否存在未验证的改动")))
constexpr std::string_view orvi_registry_module(const TimelineView*) { return "launcher_core::content::timeline"; }
constexpr std::string_view orvi_registry_doc(const TimelineView*) {
  return " 给界面渲染的完整时间线视图（快照节点 + 启动记录按时间倒序融合）。";
}

// The view of the instance's timeline against `current` (the state just captured).
TimelineView build_timeline_view(const ContentPaths& paths, const snapshot::Snapshot& current,
                                 const snapshot::KnownIdentities& identities, std::vector<TimelineLaunch> launches);

}  // namespace launcher_core::content::timeline
