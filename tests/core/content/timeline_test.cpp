/*
 * Checks the timeline, the list of content states an instance went through, and the view that
 * merges it with launches. States made by tl_test_state are passed to the note, verify and restore
 * calls; the list is then read back from disk to see which nodes were added, altered or left
 * alone. A state equal to the latest node adds nothing, and the view derives its flags from the
 * order of nodes and launches in time. Order within the long test matters, since each step builds
 * on the nodes left by the one before.
 */
#include "core/content/timeline.h"

#include <gtest/gtest.h>

#include "core/content/restore.h"
#include "core/content/timeline_view.h"
#include "support/temp_dir.h"

namespace content = launcher_core::content;
namespace snap = launcher_core::content::snapshot;
namespace tl = launcher_core::content::timeline;
using orvi_test::read_file;
using orvi_test::TempDir;
using orvi_test::write_file;

namespace {

// Gives each mod the same placeholder hash and leaves it enabled, so two states differ by their
// file names and time alone.
snap::Snapshot tl_test_state(std::vector<std::string> mods, double at = 1000) {
  snap::Snapshot s;
  s.at = at;
  for (auto& m : mods) s.files.push_back({content::ContentKind::Mod, m, std::string(40, 'a'), false});
  return s;
}

}  // namespace

TEST(ContentTimeline, PruningKeepsTheNewestVerifiedNode) {
  TempDir dir;
  std::vector<tl::TimelineNode> nodes;
  // One node more than the list keeps, with node 0 as the sole verified one. Plain pruning would
  // drop node 0; instead node 1 goes, so the list reads 0, 2, 3 and so on.
  for (int i = 0; i < 41; ++i)
    nodes.push_back(tl::new_timeline_node(tl::TimelineTrigger::Change, std::to_string(i), i == 0, {}, {}, tl_test_state({})));
  tl::write_timeline(dir.path(), nodes);
  auto read = tl::read_timeline(dir.path());
  ASSERT_EQ(read.size(), 40u);
  EXPECT_EQ(read[0].summary, "0");
  EXPECT_EQ(read[1].summary, "2");
  // Generated ids are 32 lower-case hex digits.
  EXPECT_EQ(read[0].id.size(), 32u);
  EXPECT_EQ(read[0].id.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(ContentTimeline, DamagedFileReadsEmptyAndIsReplacedByTheNextNote) {
  // The first text is no list; the second is well formed but has an unknown trigger. Either way
  // the whole file reads as empty, not just the bad node.
  for (const char* text : {"{}", R"([{"id": "x", "at": 1, "trigger": "other", "summary": "", "verified": false,
                                      "snapshot": {"at": 1, "verified": false, "files": []}}])"}) {
    TempDir dir;
    write_file(tl::timeline_path(dir.path()), text);
    EXPECT_TRUE(tl::read_timeline(dir.path()).empty());
    tl::timeline_note_content_change(dir.path(), "装了 a", tl_test_state({"a.jar"}));
    auto nodes = tl::read_timeline(dir.path());
    // The note starts a new list with itself as the first node, and the damaged content is not
    // carried over.
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].summary, "装了 a");
  }
}

TEST(ContentTimeline, NotesAroundChangesPlaysAndRestores) {
  TempDir dir;
  const auto inst = dir.path();
  // The blanks around the version are deliberate: the node is expected to hold it trimmed.
  write_file(inst / "Orvi" / "instance.json", R"({"gameVersion": "  1.20.1 "})");
  // A verified snapshot with no timeline beside it. The first note must turn it into a node, or
  // the state known to work would be missing from the list.
  auto legacy = tl_test_state({"a.jar"}, 500);
  legacy.verified = true;
  ASSERT_TRUE(snap::write_snapshot(snap::snapshot_file_path(inst), legacy).ok());

  tl::timeline_note_external_changes(inst, tl_test_state({"a.jar", "b.jar"}));
  auto nodes = tl::read_timeline(inst);
  // The old snapshot comes first, then the external change, because b.jar is not in that snapshot.
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].id, "legacy-snapshot");
  EXPECT_EQ(nodes[0].summary, "上次已验证可玩");
  EXPECT_EQ(nodes[1].summary, "外部改动内容");
  EXPECT_EQ(nodes[1].game_version, std::optional<std::string>("1.20.1"));

  const auto mtime = std::filesystem::last_write_time(tl::timeline_path(inst));
  // The same two mods in another order and with another time: neither counts as a change, so the
  // file is not even written again.
  tl::timeline_note_content_change(inst, "same", tl_test_state({"b.jar", "a.jar"}, 9999));
  EXPECT_EQ(std::filesystem::last_write_time(tl::timeline_path(inst)), mtime);

  tl::mark_verified_playable(inst, tl_test_state({"a.jar", "b.jar"}, 2000));
  nodes = tl::read_timeline(inst);
  // The state matches the latest node, so that node is marked instead of a third being added; its
  // verified time is the state's, 2000.
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_TRUE(nodes[1].verified);
  EXPECT_EQ(nodes[1].verified_at, std::optional<double>(2000));

  launcher_core::ManualClock clock(7000);
  tl::timeline_record_restore(inst, tl_test_state({"c.jar"}), nodes[0].snapshot, "恢复到「x」", nodes[0].id, clock);
  nodes = tl::read_timeline(inst);
  // The state with c.jar was in no node yet, so it gets one before the restored state gets its
  // own: 2 + 2 = 4. Without it the user could not return to c.jar.
  ASSERT_EQ(nodes.size(), 4u);
  EXPECT_EQ(nodes[2].trigger, tl::TimelineTrigger::BeforeRestore);
  EXPECT_EQ(nodes[3].trigger, tl::TimelineTrigger::Restored);
  // The time comes from the clock, not from the restored snapshot, whose own time is 500.
  EXPECT_EQ(nodes[3].at, 7000);
  EXPECT_EQ(nodes[3].restored_from, std::optional<std::string>("legacy-snapshot"));
}

TEST(ContentTimeline, RestoredSummariesDoNotNest) {
  EXPECT_EQ(tl::restored_node_summary("恢复到「装了 a」"), "恢复到「装了 a」");
  // Opens like a restored summary but lacks the closing bracket, so it counts as an ordinary title
  // and is wrapped.
  EXPECT_EQ(tl::restored_node_summary("恢复到「"), "恢复到「恢复到「」");
  EXPECT_EQ(tl::restored_node_summary("装了 a"), "恢复到「装了 a」");
}

TEST(ContentTimeline, ViewTiesLaunchesToNodes) {
  TempDir dir;
  const content::ContentPaths paths{dir.path() / "inst", dir.path() / "store"};
  // Both nodes are created unverified, at times 100 and 200, so a verified mark in the view has to
  // come from a launch.
  auto first = tl::new_timeline_node(tl::TimelineTrigger::Initial, "初始状态", false, {}, {}, tl_test_state({"a.jar"}, 100));
  auto second = tl::new_timeline_node(tl::TimelineTrigger::Change, "装了 b", false, {}, {}, tl_test_state({"a.jar", "b.jar"}, 200));
  tl::write_timeline(paths.root, {first, second});
  auto launch = [](std::string id, double at, tl::TimelineLaunchOutcome o, bool world) {
    tl::TimelineLaunch l;
    l.record_id = std::move(id);
    l.started_at = at;
    l.outcome = o;
    l.reached_world = world;
    return l;
  };
  // Two nodes and four launches, newest first: played 300, crash 250, same-time 200, second node
  // 200, crash 150, first node 100.
  const auto view = tl::build_timeline_view(
      paths, tl_test_state({"a.jar", "b.jar"}), {},
      {launch("crash-on-initial", 150, tl::TimelineLaunchOutcome::Crashed, false),
       launch("crash-after-change", 250, tl::TimelineLaunchOutcome::Crashed, false),
       launch("played", 300, tl::TimelineLaunchOutcome::Exited, true),
       launch("same-time", 200, tl::TimelineLaunchOutcome::Stopped, false)});
  ASSERT_EQ(view.entries.size(), 6u);
  EXPECT_EQ(view.entries[0].record_id, "played");
  // The launch reached a world and exited normally, which counts as proof that the state plays.
  EXPECT_TRUE(view.entries[0].verified_play);
  EXPECT_TRUE(view.entries[1].crashed_after_change);
  EXPECT_EQ(view.entries[2].record_id, "same-time");  // a launch before a node of the same time
  EXPECT_EQ(view.entries[3].id, second.id);
  // The second node takes its flags from around it: the crash at 250 followed it, the play at 300
  // verifies it, and its files equal the current state.
  EXPECT_TRUE(view.entries[3].crashed_after && view.entries[3].verified && view.entries[3].is_current);
  // Compared with the first node, b.jar is the one difference.
  ASSERT_EQ(view.entries[3].changes.size(), 1u);
  EXPECT_FALSE(view.entries[4].crashed_after_change);  // after an initial first node
  // The oldest node has nothing before it to compare with.
  EXPECT_TRUE(view.entries[5].changes.empty());
  EXPECT_EQ(view.latest_verified_id, std::optional<std::string>(second.id));
  EXPECT_FALSE(view.has_unsaved_changes);
  const std::string wire = launcher_core::json::to_json(view.entries[0]);
  // Fixes the leading keys and their order, and that a whole time is sent as 300.0.
  EXPECT_TRUE(wire.starts_with(R"({"kind":"launch","recordId":"played","at":300.0,)")) << wire;
}
