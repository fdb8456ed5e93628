// The content timeline of an instance (`Orvi/timeline.json`): the states its content went through,
// oldest first, each a complete snapshot with why it was made, a summary and whether it was played
// normally. Nodes are added around content changes, after verified plays and around restores;
// at most 40 are kept, never dropping the newest verified one. Reading never fails (a damaged file
// reads as empty with a warning and is set aside before the next write); writing only logs its
// failures. No lock of its own: callers hold the instance's lock around a read-modify-write.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "core/content/snapshot.h"

namespace launcher_core::content::timeline {

using snapshot::Snapshot;

enum class TimelineTrigger { Initial, Change, VerifiedPlay, BeforeRestore, Restored };
ORVI_JSON_ENUM(TimelineTrigger, {TimelineTrigger::Initial, "initial", " 首次改动前自动记录的基线状态"},
               {TimelineTrigger::Change, "change", " 安装 / 更新 / 切换版本 / 删除 / 启停 / 撤销等改动后的状态"},
               {TimelineTrigger::VerifiedPlay, "verifiedPlay", " 游戏进过世界并正常退出验证可玩的状态"},
               {TimelineTrigger::BeforeRestore, "beforeRestore",
                " 恢复任意历史节点前自动为当前态保存的保护节点（永不丢状态）"},
               {TimelineTrigger::Restored, "restored", " 恢复到某个历史节点后形成的状态"})
constexpr std::string_view orvi_registry_module(const TimelineTrigger*) { return "launcher_core::content::timeline"; }

struct TimelineNode {
  std::string id;
  double at = 0;
  TimelineTrigger trigger = TimelineTrigger::Change;
  std::string summary;
  bool verified = false;
  std::optional<double> verified_at;
  std::optional<std::string> restored_from;
  std::optional<std::string> game_version;
  Snapshot snapshot;
  bool operator==(const TimelineNode&) const = default;
};
ORVI_JSON_RECORD(TimelineNode, "TimelineNode", ORVI_FIELD(id, "id"), ORVI_FIELD(at, "at"),
                 ORVI_FIELD(trigger, "trigger"), ORVI_FIELD(summary, "summary"), ORVI_FIELD(verified, "verified"),
                 ORVI_FIELD(verified_at, "verifiedAt"), ORVI_FIELD(restored_from, "restoredFrom"),
                 ORVI_FIELD(game_version, "gameVersion"), ORVI_FIELD(snapshot, "snapshot"))

inline constexpr size_t kTimelineLimit = 40;
inline constexpr std::string_view kLegacyNodeId = "legacy-snapshot";

std::filesystem::path timeline_path(const std::filesystem::path& instance_dir);
std::vector<TimelineNode> read_timeline(const std::filesystem::path& instance_dir);
// Prunes to 40 (keeping the newest verified node) and writes; failures are logged.
void write_timeline(const std::filesystem::path& instance_dir, std::vector<TimelineNode> nodes,
                    const Clock& clock = system_clock());

TimelineNode new_timeline_node(TimelineTrigger trigger, std::string summary, bool verified,
                               std::optional<std::string> restored_from, std::optional<std::string> game_version,
                               Snapshot snapshot);
TimelineNode timeline_legacy_node(Snapshot snapshot, std::optional<std::string> game_version);
// Same files (by kind and name, with hash and state), same shader, and the same resource-pack
// list when both lists are non-empty; times, flags and records do not count.
bool same_content_state(const Snapshot& a, const Snapshot& b);
// "gameVersion" of Orvi/instance.json, trimmed; none when missing, unreadable or blank.
std::optional<std::string> read_instance_game_version(const std::filesystem::path& instance_dir);

// The state captured just before a change: recorded when it differs from the newest node (an
// empty timeline starts with the snapshot file's state, or an initial node).
void timeline_note_external_changes(const std::filesystem::path& instance_dir, const Snapshot& before,
                                    const Clock& clock = system_clock());
// The state after a change, unless it equals the newest node.
void timeline_note_content_change(const std::filesystem::path& instance_dir, std::string summary, Snapshot after,
                                  const Clock& clock = system_clock());
// A verified play: marks the newest node when it holds this state, else appends one.
void mark_verified_playable(const std::filesystem::path& instance_dir, const Snapshot& state,
                            const Clock& clock = system_clock());
// A restore from `before` to `target`: a protection node when needed, then the restored node
// (its time the restore's).
void timeline_record_restore(const std::filesystem::path& instance_dir, const Snapshot& before, const Snapshot& target,
                             std::string summary, std::optional<std::string> restored_from,
                             const Clock& clock = system_clock());

// Around a change: the state before it (none when it cannot be captured; nothing is logged), then
// the state after it as a change node, after noting what changed outside the launcher since the
// newest node when a before-state is given. `hashes` is the identity cache's table of file hashes.
// A failed capture after the change is logged ("记录时间线变动节点失败") and adds no node.
std::optional<Snapshot> timeline_capture_before(const ContentPaths& paths, FileHashes& hashes,
                                                const Clock& clock = system_clock());
void timeline_append_change(const ContentPaths& paths, FileHashes& hashes, std::string summary,
                            const Clock& clock = system_clock());
void timeline_record_after_change(const ContentPaths& paths, FileHashes& hashes, const std::optional<Snapshot>& before,
                                  std::string summary, const Clock& clock = system_clock());
// After one item was switched outside the journal: for a mod found in the before-state, the node
// is that state with the item's switch flipped (the folder is not read again); otherwise as
// `timeline_record_after_change`.
void timeline_record_switch(const ContentPaths& paths, FileHashes& hashes, const std::optional<Snapshot>& before,
                            ContentKind kind, std::string_view file_name, bool enabled, std::string summary,
                            const Clock& clock = system_clock());

}  // namespace launcher_core::content::timeline
