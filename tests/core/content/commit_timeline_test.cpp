// The timeline around content changes: every committed change that asks for it leaves one node
// with the state after it, a change made outside the launcher since the newest node gets its own
// node first, a failed change leaves none, and a restore adds only its own nodes.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/content/changes.h"
#include "core/content/restore.h"
#include "core/content/rollback.h"
#include "core/content/timeline.h"
#include "support/temp_dir.h"

namespace content = launcher_core::content;
namespace tl = launcher_core::content::timeline;
using content::ContentKind;
using orvi_test::TempDir;
using orvi_test::write_file;

namespace {

struct CommitTimelineFixture {
  TempDir dir;
  launcher_core::ManualClock clock{7000};
  content::ContentPaths paths{dir / "i", dir / ".qorn-store"};
  content::FileHashes hashes;
  content::CommitOptions options;

  CommitTimelineFixture() {
    options.journal.clock = &clock;
    options.hashes = &hashes;
    write_file(paths.root / "mods" / "a.jar", "A");
    write_file(paths.root / "mods" / "b.jar", "B");
  }

  std::vector<std::string> summaries() const {
    std::vector<std::string> out;
    for (const auto& n : tl::read_timeline(paths.root)) out.push_back(n.summary);
    return out;
  }
  // The newest node's mods as "name" or "name(off)".
  std::vector<std::string> newest_mods() const {
    std::vector<std::string> out;
    const auto nodes = tl::read_timeline(paths.root);
    if (nodes.empty()) return out;
    for (const auto& f : nodes.back().snapshot.files)
      if (f.kind == ContentKind::Mod) out.push_back(f.file_name + (f.disabled ? "(off)" : ""));
    std::sort(out.begin(), out.end());
    return out;
  }
};

}  // namespace

TEST(ContentCommitTimeline, ChangesLeaveNodesAndFailuresLeaveNone) {
  CommitTimelineFixture f;
  using Mods = std::vector<std::string>;

  // The first change: the state before it starts the timeline, then the change's node.
  auto off = content::set_content_enabled(f.paths, ContentKind::Mod, {"a.jar"}, false, f.options);
  ASSERT_TRUE(off) << off.error().to_string();
  EXPECT_EQ(f.summaries(), (Mods{"初始状态", "停用 a"}));
  EXPECT_EQ(f.newest_mods(), (Mods{"a.jar(off)", "b.jar"}));
  EXPECT_EQ(tl::read_timeline(f.paths.root).front().trigger, tl::TimelineTrigger::Initial);

  // A file dropped into the folder by hand shows as an outside change before the next change.
  write_file(f.paths.root / "mods" / "c.jar", "C");
  ASSERT_TRUE(content::remove_content(f.paths, ContentKind::Mod, {"b.jar"}, f.options));
  EXPECT_EQ(f.summaries(), (Mods{"初始状态", "停用 a", "外部改动内容", "删除 b"}));
  EXPECT_EQ(f.newest_mods(), (Mods{"a.jar(off)", "c.jar"}));

  // A change that the journal rolled back adds nothing.
  auto failing = f.options;
  failing.journal.seams.fail_before = [](size_t) { return content::IoFailure::os(std::make_error_code(std::errc::io_error)); };
  ASSERT_FALSE(content::remove_content(f.paths, ContentKind::Mod, {"c.jar"}, failing));
  EXPECT_EQ(f.summaries().size(), 4u);

  // Undoing the removal from the history is a change of its own.
  const auto history = content::read_history(f.paths.root);
  ASSERT_EQ(history.size(), 1u);
  ASSERT_TRUE(content::rollback_history_entry(f.paths, history.front().id, f.options));
  EXPECT_EQ(f.summaries().back(), "撤销「删除 b」");
  EXPECT_EQ(f.newest_mods(), (Mods{"a.jar(off)", "b.jar", "c.jar"}));

  // A single switch outside the journal: the node is the state before with the switch flipped.
  ASSERT_TRUE(content::switch_content_item_noted(f.paths, f.hashes, ContentKind::Mod, "a.jar", true, f.clock));
  EXPECT_EQ(f.summaries().back(), "启用 a");
  EXPECT_EQ(f.newest_mods(), (Mods{"a.jar", "b.jar", "c.jar"}));
  // Switching to the state it is already in adds nothing; a failed switch adds nothing.
  ASSERT_TRUE(content::switch_content_item_noted(f.paths, f.hashes, ContentKind::Mod, "a.jar", true, f.clock));
  EXPECT_FALSE(content::switch_content_item_noted(f.paths, f.hashes, ContentKind::Mod, "zz.jar", true, f.clock));
  EXPECT_EQ(f.summaries().size(), 6u);

  // Returning to a node records the protection and the restored node only, not a change node.
  const auto nodes = tl::read_timeline(f.paths.root);
  content::snapshot::RestoreOptions restore;
  restore.clock = &f.clock;
  auto restored = tl::restore_timeline_node(f.paths, f.hashes, nodes[1].id, restore);
  ASSERT_TRUE(restored) << restored.error().to_string();
  const auto after = tl::read_timeline(f.paths.root);
  ASSERT_EQ(after.size(), 7u);
  EXPECT_EQ(after.back().trigger, tl::TimelineTrigger::Restored);
  EXPECT_EQ(f.newest_mods(), (Mods{"a.jar(off)", "b.jar"}));
}

// The captures around a change take a file's SHA-1 from the identity cache's table when its size
// and time are known there: an unchanged file is not read again.
TEST(ContentCommitTimeline, CapturesUseTheCachedFileHashes) {
  CommitTimelineFixture f;
  auto listed = content::list_content_files(f.paths.root, ContentKind::Mod);
  ASSERT_TRUE(listed);
  const auto b = std::find_if(listed->begin(), listed->end(), [](const auto& l) { return l.name == "b.jar"; });
  ASSERT_NE(b, listed->end());
  const std::string cached(40, 'c');
  f.hashes[content::file_hash_key(ContentKind::Mod, "b.jar", b->size, b->mtime_ms)] = cached;

  ASSERT_TRUE(content::set_content_enabled(f.paths, ContentKind::Mod, {"a.jar"}, false, f.options));
  for (const auto& node : tl::read_timeline(f.paths.root)) {
    for (const auto& file : node.snapshot.files)
      if (file.file_name == "b.jar") { EXPECT_EQ(file.sha1, cached) << node.summary; }
  }
  // The disabled mod was hashed once and is found again under its other name's key.
  EXPECT_GE(f.hashes.size(), 3u);
}

// A kill between a change's journal and its node: the note left beside the journal gives the node
// before anything else (not read as an outside change); a change the recovery rolled back takes
// its note with it.
TEST(ContentCommitTimeline, ANodeAKillCutOffIsWrittenLater) {
  CommitTimelineFixture f;
  using Mods = std::vector<std::string>;
  ASSERT_TRUE(content::set_content_enabled(f.paths, ContentKind::Mod, {"a.jar"}, false, f.options));
  // The disk as the kill left it: the change done, its journal gone, its node not written.
  content::CommitOptions no_node = f.options;
  no_node.timeline = false;
  ASSERT_TRUE(content::set_content_enabled(f.paths, ContentKind::Mod, {"b.jar"}, false, no_node));
  write_file(content::timeline_pending_path(f.paths.root), "停用 b");

  content::settle_pending_timeline_node(f.paths, f.hashes, f.clock);
  EXPECT_EQ(f.summaries(), (Mods{"初始状态", "停用 a", "停用 b"}));
  EXPECT_EQ(f.newest_mods(), (Mods{"a.jar(off)", "b.jar(off)"}));
  EXPECT_FALSE(std::filesystem::exists(content::timeline_pending_path(f.paths.root)));

  // Left for the next change, it is settled before that change looks at the disk.
  ASSERT_TRUE(content::set_content_enabled(f.paths, ContentKind::Mod, {"a.jar"}, true, no_node));
  write_file(content::timeline_pending_path(f.paths.root), "启用 a");
  ASSERT_TRUE(content::remove_content(f.paths, ContentKind::Mod, {"b.jar"}, f.options));
  EXPECT_EQ(f.summaries(), (Mods{"初始状态", "停用 a", "停用 b", "启用 a", "删除 b"}));
  EXPECT_FALSE(std::filesystem::exists(content::timeline_pending_path(f.paths.root)));

  // Killed inside the journal: the recovery rolls the change back, and no node is written for it.
  auto crashing = f.options;
  crashing.journal.seams.crash_after = [](size_t step) { return step == 1; };
  (void)content::set_content_enabled(f.paths, ContentKind::Mod, {"a.jar"}, false, crashing);
  ASSERT_TRUE(content::journal_pending(f.paths.root));
  ASSERT_TRUE(std::filesystem::exists(content::timeline_pending_path(f.paths.root)));
  ASSERT_TRUE(content::recover_before_change(f.paths));
  EXPECT_FALSE(std::filesystem::exists(content::timeline_pending_path(f.paths.root)));
  content::settle_pending_timeline_node(f.paths, f.hashes, f.clock);
  EXPECT_EQ(f.summaries().size(), 5u);
  EXPECT_EQ(f.newest_mods(), (Mods{"a.jar"}));
}

// A restore cut by a kill after its last file but before its nodes: its note stands for them, so
// the next start records the restore's state under its name and the next change does not read it
// as an outside change. A whole restore, of a node or of the saved snapshot, leaves no note.
TEST(ContentCommitTimeline, ARestoreAKillCutOffBeforeItsNodeStillGetsOne) {
  CommitTimelineFixture f;
  using Mods = std::vector<std::string>;
  const auto pending = content::timeline_pending_path(f.paths.root);
  ASSERT_TRUE(content::set_content_enabled(f.paths, ContentKind::Mod, {"a.jar"}, false, f.options));
  const auto first = tl::read_timeline(f.paths.root).front();
  content::snapshot::RestoreOptions restore;
  restore.clock = &f.clock;

  // The restore's files as the kill left them: restored, no node yet.
  auto current = content::snapshot::capture_snapshot(f.paths, f.hashes, false, f.clock);
  ASSERT_TRUE(current);
  auto cut = content::snapshot::restore_snapshot(f.paths, first.snapshot, *current, "恢复到「初始状态」", restore);
  ASSERT_TRUE(cut) << cut.error().to_string();
  ASSERT_TRUE(std::filesystem::exists(pending));
  content::settle_pending_timeline_node(f.paths, f.hashes, f.clock);
  EXPECT_EQ(f.summaries(), (Mods{"初始状态", "停用 a", "恢复到「初始状态」"}));
  EXPECT_EQ(f.newest_mods(), (Mods{"a.jar", "b.jar"}));
  EXPECT_FALSE(std::filesystem::exists(pending));
  ASSERT_TRUE(content::remove_content(f.paths, ContentKind::Mod, {"b.jar"}, f.options));
  EXPECT_EQ(f.summaries().back(), "删除 b");
  const auto summaries = f.summaries();
  EXPECT_EQ(std::count(summaries.begin(), summaries.end(), "外部改动内容"), 0);

  // Whole restores end their note once their nodes are written.
  const auto nodes = tl::read_timeline(f.paths.root);
  ASSERT_TRUE(tl::restore_timeline_node(f.paths, f.hashes, nodes[1].id, restore));
  EXPECT_EQ(tl::read_timeline(f.paths.root).back().trigger, tl::TimelineTrigger::Restored);
  EXPECT_FALSE(std::filesystem::exists(pending));
  ASSERT_TRUE(content::snapshot::write_snapshot(content::snapshot::snapshot_file_path(f.paths.root), first.snapshot));
  auto saved = content::snapshot::restore_saved_snapshot(f.paths, f.hashes, restore);
  ASSERT_TRUE(saved) << saved.error().to_string();
  EXPECT_GT(*saved, 0u);
  EXPECT_EQ(tl::read_timeline(f.paths.root).back().trigger, tl::TimelineTrigger::Restored);
  EXPECT_FALSE(std::filesystem::exists(pending));
}
