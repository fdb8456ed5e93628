/*
 * Keeps an instance's timeline as one JSON array that is read whole, changed in memory and written
 * back whole. The recording functions read the nodes, compare a snapshot with the newest one,
 * append or update, and hand the list to write_timeline, which prunes and saves it. New nodes go
 * to the back, so the back is the newest, and the comparisons rely on that. Around a content
 * change the before-state is captured first and passed to the recording call afterwards, so that
 * earlier outside edits get their own node ahead of the change's node.
 */
#include "core/content/timeline.h"

#include <map>
#include <set>

#include "base/log.h"
#include "base/uuid.h"
#include "core/fs/json_read.h"
#include "core/text/rules.h"
#include "core/text/unicode.h"

namespace launcher_core::content::timeline {
namespace {

constexpr std::string_view kTimelineLog = "launcher_core::content::timeline";

struct TimelineInstanceVersion {
  std::optional<std::string> game_version;
};
ORVI_JSON_RECORD(TimelineInstanceVersion, "TimelineInstanceVersion",
                 ORVI_FIELD(game_version, "gameVersion", json::kDefault | json::kNullAsDefault))

bool timeline_sound(std::string_view text) { return json::from_json<std::vector<TimelineNode>>(text).ok(); }

// The node takes the before-state's own time, so it stays ahead of the change that is recorded
// after it.
void append_external_change(std::vector<TimelineNode>& nodes, const Snapshot& before,
                            const std::optional<std::string>& version) {
  nodes.push_back(new_timeline_node(TimelineTrigger::Change, "外部改动内容", false, std::nullopt, version, before));
}

}  // namespace

std::filesystem::path timeline_path(const std::filesystem::path& instance_dir) {
  return instance_dir / "Orvi" / "timeline.json";
}

std::vector<TimelineNode> read_timeline(const std::filesystem::path& instance_dir) {
  const auto file = timeline_path(instance_dir);
  // The size argument, 256u << 20, is 268,435,456 bytes (256 MiB).
  auto bytes = fs::read_file_if_exists(file, 256u << 20);
  if (!bytes) {
    log::warn(kTimelineLog, "时间线快照读不了，按空处理",
              {{"message", "时间线快照读不了，按空处理"}, {"error", bytes.error().message()}});
    return {};
  }
  // No file is the normal state of a new timeline, so it gives an empty list without a warning.
  // Callers can't tell it from a failed read.
  if (!*bytes) return {};
  auto nodes = json::from_json<std::vector<TimelineNode>>(**bytes);
  if (!nodes) {
    log::warn(kTimelineLog, "时间线快照读不了，按空处理",
              {{"message", "时间线快照读不了，按空处理"}, {"error", nodes.error().to_string()}});
    return {};
  }
  return std::move(nodes).value();
}

void write_timeline(const std::filesystem::path& instance_dir, std::vector<TimelineNode> nodes, const Clock& clock) {
  // Drops the oldest nodes first but passes over the newest verified one. With 41 nodes and only
  // index 0 verified, keep is 0 and excess is 1: index 0 stays, index 1 is dropped and the other
  // 39 follow in their old order.
  if (nodes.size() > kTimelineLimit) {
    std::optional<size_t> keep;
    for (size_t i = nodes.size(); i-- > 0;) {
      if (nodes[i].verified) {
        keep = i;
        break;
      }
    }
    size_t excess = nodes.size() - kTimelineLimit;
    std::vector<TimelineNode> kept;
    kept.reserve(kTimelineLimit);
    for (size_t i = 0; i < nodes.size(); ++i) {
      // An empty keep is unequal to every index, so without a verified node the oldest ones simply
      // go.
      if (excess > 0 && keep != i) {
        --excess;
        continue;
      }
      kept.push_back(std::move(nodes[i]));
    }
    nodes = std::move(kept);
  }
  const auto file = timeline_path(instance_dir);
  // Must come before the write, which replaces the file and with it whatever a damaged one still
  // held.
  set_aside_if_damaged(file, timeline_sound, clock);
  if (auto w = fs::atomic::atomic_write(file, json::to_json_pretty(nodes) + "\n"); !w) {
    log::warn(kTimelineLog, "保存时间线快照失败", {{"message", "保存时间线快照失败"}, {"error", w.error().to_string()}});
  }
}

// The node's time, and verified_at when set, come from the snapshot and not from a clock. A caller
// that wants another time must set snapshot.at first. Both are read before the snapshot is moved
// into the node.
TimelineNode new_timeline_node(TimelineTrigger trigger, std::string summary, bool verified,
                               std::optional<std::string> restored_from, std::optional<std::string> game_version,
                               Snapshot snapshot) {
  TimelineNode n;
  n.id = uuid::new_simple();
  n.at = snapshot.at;
  n.trigger = trigger;
  n.summary = std::move(summary);
  n.verified = verified;
  if (verified) n.verified_at = snapshot.at;
  n.restored_from = std::move(restored_from);
  n.game_version = std::move(game_version);
  n.snapshot = std::move(snapshot);
  return n;
}

// Wraps the state from the separate snapshot file as a first node; its verified flag picks the
// trigger and the summary.
TimelineNode timeline_legacy_node(Snapshot snapshot, std::optional<std::string> game_version) {
  const bool verified = snapshot.verified;
  TimelineNode n = new_timeline_node(verified ? TimelineTrigger::VerifiedPlay : TimelineTrigger::Initial,
                                     verified ? "上次已验证可玩" : "初始状态", verified, std::nullopt,
                                     std::move(game_version), std::move(snapshot));
  // A fixed id, because the view builds this node anew on each request until a timeline is stored;
  // a fresh uuid would differ every time.
  n.id = std::string(kLegacyNodeId);
  return n;
}

bool same_content_state(const Snapshot& a, const Snapshot& b) {
  if (!snapshot::diff_snap_files(a.files, b.files).empty()) return false;
  if (a.shader != b.shader) return false;
  // An empty list matches any other, so this equality is not transitive: packs {A} match {} and {}
  // matches {B}, yet {A} and {B} differ. Don't chain results.
  if (!a.resource_packs.empty() && !b.resource_packs.empty() && a.resource_packs != b.resource_packs) return false;
  return true;
}

std::optional<std::string> read_instance_game_version(const std::filesystem::path& instance_dir) {
  auto bytes = fs::read_file_if_exists(instance_dir / "Orvi" / "instance.json", 64u << 20);
  if (!bytes || !*bytes) return std::nullopt;
  auto v = json::from_json_lenient<TimelineInstanceVersion>(**bytes);
  // Every failure ends as "no version" without a log line, and text that isn't valid UTF-8 counts
  // as one.
  if (!v || !v->game_version || !text::is_valid_utf8(*v->game_version)) return std::nullopt;
  std::string trimmed(text::trim(*v->game_version));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

void timeline_note_external_changes(const std::filesystem::path& instance_dir, const Snapshot& before,
                                    const Clock& clock) {
  auto nodes = read_timeline(instance_dir);
  const auto version = read_instance_game_version(instance_dir);
  if (!nodes.empty()) {
    // Nothing changed since the newest node, so the file is not rewritten either.
    if (same_content_state(before, nodes.back().snapshot)) return;
    append_external_change(nodes, before, version);
  } else if (auto legacy = snapshot::read_snapshot(instance_dir)) {
    // Compared before the next line moves the legacy snapshot away.
    const bool differs = !same_content_state(before, *legacy);
    nodes.push_back(timeline_legacy_node(std::move(*legacy), version));
    if (differs) append_external_change(nodes, before, version);
  } else {
    // With no earlier state to compare against, the before-state itself becomes the baseline, and
    // no change node is added.
    nodes.push_back(new_timeline_node(TimelineTrigger::Initial, "初始状态", false, std::nullopt, version, before));
  }
  write_timeline(instance_dir, std::move(nodes), clock);
}

void timeline_note_content_change(const std::filesystem::path& instance_dir, std::string summary, Snapshot after,
                                  const Clock& clock) {
  auto nodes = read_timeline(instance_dir);
  // Only the newest node is compared: going from A to B and back to A gives three nodes, while a
  // change without effect gives none and its summary is dropped.
  if (!nodes.empty() && same_content_state(after, nodes.back().snapshot)) return;
  nodes.push_back(new_timeline_node(TimelineTrigger::Change, std::move(summary), false, std::nullopt,
                                    read_instance_game_version(instance_dir), std::move(after)));
  write_timeline(instance_dir, std::move(nodes), clock);
}

void mark_verified_playable(const std::filesystem::path& instance_dir, const Snapshot& state, const Clock& clock) {
  auto nodes = read_timeline(instance_dir);
  if (!nodes.empty() && same_content_state(state, nodes.back().snapshot)) {
    // The node keeps its trigger, summary and time; only verified_at takes the time of the played
    // state.
    nodes.back().verified = true;
    nodes.back().verified_at = state.at;
  } else {
    nodes.push_back(new_timeline_node(TimelineTrigger::VerifiedPlay, "已验证可玩", true, std::nullopt,
                                      read_instance_game_version(instance_dir), state));
  }
  write_timeline(instance_dir, std::move(nodes), clock);
}

void timeline_record_restore(const std::filesystem::path& instance_dir, const Snapshot& before, const Snapshot& target,
                             std::string summary, std::optional<std::string> restored_from, const Clock& clock) {
  auto nodes = read_timeline(instance_dir);
  const auto version = read_instance_game_version(instance_dir);
  if (nodes.empty()) {
    if (auto legacy = snapshot::read_snapshot(instance_dir)) nodes.push_back(timeline_legacy_node(std::move(*legacy), version));
  }
  // Saves the state about to be replaced, unless the newest node already holds it. After a legacy
  // node was added above, the comparison is with that one.
  if (nodes.empty() || !same_content_state(before, nodes.back().snapshot)) {
    nodes.push_back(new_timeline_node(TimelineTrigger::BeforeRestore, "恢复前自动保存", false, std::nullopt, version, before));
  }
  Snapshot restored = target;
  // The node's time comes from its snapshot, so without this the restored node would carry the
  // target's old time and the view would sort it among the older entries.
  restored.at = static_cast<double>(clock.now_unix_ms());
  nodes.push_back(new_timeline_node(TimelineTrigger::Restored, std::move(summary), target.verified,
                                    std::move(restored_from), version, std::move(restored)));
  write_timeline(instance_dir, std::move(nodes), clock);
}

std::optional<Snapshot> timeline_capture_before(const ContentPaths& paths, FileHashes& hashes, const Clock& clock) {
  auto state = snapshot::capture_snapshot(paths, hashes, false, clock);
  if (!state) return std::nullopt;
  return std::move(state).value();
}

void timeline_append_change(const ContentPaths& paths, FileHashes& hashes, std::string summary, const Clock& clock) {
  auto after = snapshot::capture_snapshot(paths, hashes, false, clock);
  if (!after) {
    log::warn(kTimelineLog, "记录时间线变动节点失败",
              {{"message", "记录时间线变动节点失败"}, {"error", after.error().to_string()}});
    return;
  }
  timeline_note_content_change(paths.home_dir(), std::move(summary), std::move(after).value(), clock);
}

void timeline_record_after_change(const ContentPaths& paths, FileHashes& hashes, const std::optional<Snapshot>& before,
                                  std::string summary, const Clock& clock) {
  // Must precede the append: each step compares with the newest node, and the before-state has to
  // sit below the after-state.
  if (before) timeline_note_external_changes(paths.home_dir(), *before, clock);
  timeline_append_change(paths, hashes, std::move(summary), clock);
}

void timeline_record_switch(const ContentPaths& paths, FileHashes& hashes, const std::optional<Snapshot>& before,
                            ContentKind kind, std::string_view file_name, bool enabled, std::string summary,
                            const Clock& clock) {
  if (kind != ContentKind::Mod || !before) {
    timeline_record_after_change(paths, hashes, before, std::move(summary), clock);
    return;
  }
  timeline_note_external_changes(paths.home_dir(), *before, clock);
  Snapshot after = *before;
  after.at = static_cast<double>(clock.now_unix_ms());
  // The before-state may carry a verified flag earned with the item in its old position.
  // timeline_record_restore reads this flag from its target, so it must not pass to a state nobody
  // has played.
  after.verified = false;
  for (auto& f : after.files) {
    // The name match ignores ASCII case, so "Foo.jar" finds "foo.jar". The first match ends the
    // function, as summary and after have been moved from by then.
    if (f.kind == ContentKind::Mod && text::rules::iequals_ascii(f.file_name, file_name)) {
      f.disabled = !enabled;
      timeline_note_content_change(paths.home_dir(), std::move(summary), std::move(after), clock);
      return;
    }
  }
  // The mod is not in the before-state, so the content is captured again. Outside changes were
  // noted above, hence only the append step here.
  timeline_append_change(paths, hashes, std::move(summary), clock);
}

}  // namespace launcher_core::content::timeline
