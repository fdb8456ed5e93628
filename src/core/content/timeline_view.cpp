/*
 * Merges the stored nodes and the given launches into one list for display, and reads and writes
 * its entries as JSON. build_timeline_view first lets the launches mark nodes as verified or
 * crashed, then builds the node entries from those marks, and finally sorts both kinds together.
 * The marks live in local vectors indexed like the nodes, so they last for one call and must be
 * complete before any node entry is built.
 */
#include "core/content/timeline_view.h"

#include <algorithm>
#include <compare>
#include <limits>

namespace launcher_core::content::timeline {
namespace {

template <class T>
void view_field(json::Writer& w, std::string_view key, const T& value) {
  w.key(key);
  json::write_value(w, value);
}

// Total order on doubles, as for sorting.
bool view_total_less(double a, double b) { return std::strong_order(a, b) < 0; }

// Clamps instead of wrapping: 4,294,967,296 becomes 4,294,967,295, where a plain cast would give
// 0.
uint32_t view_saturate(uint64_t n) {
  return static_cast<uint32_t>(std::min<uint64_t>(n, std::numeric_limits<uint32_t>::max()));
}

}  // namespace

bool orvi_json_read(json::Reader& r, TimelineEntry& v) {
  return json::read_object(r, "struct TimelineEntry", [&](std::string_view key) {
    bool found = false, ok = true;
    json::for_each_field<TimelineEntry>([&](const auto& f) {
      // The walk over the fields doesn't stop at a match, so found keeps the value from being read
      // twice. A key that matches no field has its value skipped and is not an error.
      if (found || !f.named(key)) return;
      found = true;
      ok = json::read_value(r, v.*(f.member));
    });
    return found ? ok : r.skip_value();
  });
}

void orvi_json_write(json::Writer& w, const TimelineEntry& v) {
  w.begin_object();
  view_field(w, "kind", v.kind);
  if (v.kind == TimelineEntryKind::Snapshot) {
    view_field(w, "id", v.id);
    view_field(w, "at", v.at);
    view_field(w, "trigger", v.trigger);
    view_field(w, "summary", v.summary);
    view_field(w, "verified", v.verified);
    view_field(w, "isLatestVerified", v.is_latest_verified);
    view_field(w, "isCurrent", v.is_current);
    view_field(w, "sameAsCurrent", v.same_as_current);
    view_field(w, "gameVersion", v.game_version);
    view_field(w, "versionMismatch", v.version_mismatch);
    view_field(w, "crashedAfter", v.crashed_after);
    view_field(w, "fileCount", v.file_count);
    view_field(w, "changes", v.changes);
    view_field(w, "restorable", v.restorable);
  } else {
    view_field(w, "recordId", v.record_id);
    view_field(w, "at", v.at);
    view_field(w, "endedAt", v.ended_at);
    view_field(w, "outcome", v.outcome);
    view_field(w, "reachedWorld", v.reached_world);
    view_field(w, "exitCode", v.exit_code);
    // A launch's version is a plain string in TimelineLaunch, so an unset one goes out as "" here,
    // while the snapshot branch passes on the optional itself.
    view_field(w, "gameVersion", v.game_version.value_or(""));
    view_field(w, "loader", v.loader);
    view_field(w, "modCount", v.mod_count);
    view_field(w, "hasCrashReport", v.has_crash_report);
    view_field(w, "error", v.error);
    view_field(w, "crashedAfterChange", v.crashed_after_change);
    view_field(w, "verifiedPlay", v.verified_play);
  }
  w.end_object();
}

TimelineView build_timeline_view(const ContentPaths& paths, const snapshot::Snapshot& current,
                                 const snapshot::KnownIdentities& identities, std::vector<TimelineLaunch> launches) {
  const auto game_version = read_instance_game_version(paths.home_dir());
  auto nodes = read_timeline(paths.home_dir());
  if (nodes.empty()) {
    // Added in memory only, so the older snapshot file shows up before any change has stored a
    // timeline.
    if (auto legacy = snapshot::read_snapshot(paths.home_dir())) nodes.push_back(timeline_legacy_node(std::move(*legacy), game_version));
  }
  // Oldest first, because the loop below depends on what earlier launches did to a node. The total
  // order keeps the sort well defined even for NaN, which a plain < would not.
  std::stable_sort(launches.begin(), launches.end(),
                   [](const TimelineLaunch& a, const TimelineLaunch& b) { return view_total_less(a.started_at, b.started_at); });

  std::vector<bool> verified(nodes.size()), crashed(nodes.size(), false);
  for (size_t i = 0; i < nodes.size(); ++i) verified[i] = nodes[i].verified;

  std::vector<TimelineEntry> launch_entries;
  for (const auto& r : launches) {
    std::optional<size_t> anchor;
    // The anchor is the last node not later than the launch's start. With nodes at 100, 200 and
    // 300, a launch at 250 anchors to the second and one at 50 to none.
    for (size_t i = nodes.size(); i-- > 0;) {
      if (nodes[i].at <= r.started_at) {  // NaN never anchors
        anchor = i;
        break;
      }
    }
    TimelineEntry e;
    e.kind = TimelineEntryKind::Launch;
    if (r.outcome == TimelineLaunchOutcome::Exited) {
      e.verified_play = r.reached_world;
      // Verifying the node here shields it from later crashes. A crash at 210, a good play at 220
      // and a crash at 230 on one node flag the first crash only, and the node ends up both
      // crashed and verified.
      if (r.reached_world && anchor) verified[*anchor] = true;
    } else if ((r.outcome == TimelineLaunchOutcome::Crashed || r.outcome == TimelineLaunchOutcome::Failed) && anchor &&
               !verified[*anchor]) {
      const TimelineTrigger first = nodes[0].trigger;
      // The first node is usually a baseline with no change to blame. It counts only when its own
      // trigger says it came from a change or a restore.
      if (*anchor > 0 || first == TimelineTrigger::Change || first == TimelineTrigger::Restored) {
        e.crashed_after_change = true;
        crashed[*anchor] = true;
      }
    }
    e.record_id = r.record_id;
    e.at = r.started_at;
    e.ended_at = r.ended_at;
    e.outcome = r.outcome;
    e.reached_world = r.reached_world;
    e.exit_code = r.exit_code;
    e.game_version = r.game_version;
    e.loader = r.loader;
    e.mod_count = view_saturate(r.mod_count);
    e.has_crash_report = r.has_crash_report;
    e.error = r.error;
    launch_entries.push_back(std::move(e));
  }

  TimelineView view;
  std::optional<size_t> latest;
  // Uses the marks and not the stored flags, so a node verified only by a launch record can be the
  // latest too.
  for (size_t i = nodes.size(); i-- > 0;) {
    if (verified[i]) {
      latest = i;
      break;
    }
  }
  if (latest) view.latest_verified_id = nodes[*latest].id;
  // Without nodes there is nothing to compare with, and this stays false.
  view.has_unsaved_changes = !nodes.empty() && !same_content_state(nodes.back().snapshot, current);
  view.changed_since_verified = latest && !same_content_state(nodes[*latest].snapshot, current);

  std::vector<TimelineEntry> entries;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const auto& n = nodes[i];
    TimelineEntry e;
    e.kind = TimelineEntryKind::Snapshot;
    e.id = n.id;
    e.at = n.at;
    e.trigger = n.trigger;
    e.summary = n.summary;
    e.game_version = n.game_version;
    e.file_count = view_saturate(n.snapshot.files.size());
    e.verified = verified[i];
    e.crashed_after = crashed[i];
    e.is_latest_verified = latest == i;
    e.same_as_current = same_content_state(n.snapshot, current);
    // An older node with the same content gets only same_as_current; the current one must also be
    // the last.
    e.is_current = e.same_as_current && i + 1 == nodes.size();
    e.version_mismatch = game_version && n.game_version && *game_version != *n.game_version;
    // A node equal to the current state needs nothing from the store, so the lookup is skipped.
    e.restorable = e.same_as_current || snapshot::missing_store_objects(paths, n.snapshot.files, current.files).empty();
    // The first node has no predecessor, so its change list stays empty.
    if (i > 0) e.changes = snapshot::snapshot_changes(nodes[i - 1].snapshot, n.snapshot, identities);
    entries.push_back(std::move(e));
  }
  for (auto& e : launch_entries) entries.push_back(std::move(e));
  // Newest first. At equal times the launch goes above the node, in line with the anchor rule,
  // where a node at the launch's exact start counts as already there.
  std::stable_sort(entries.begin(), entries.end(), [](const TimelineEntry& a, const TimelineEntry& b) {
    if (view_total_less(b.at, a.at)) return true;
    if (view_total_less(a.at, b.at)) return false;
    return a.kind == TimelineEntryKind::Launch && b.kind == TimelineEntryKind::Snapshot;
  });
  view.entries = std::move(entries);
  return view;
}

}  // namespace launcher_core::content::timeline
