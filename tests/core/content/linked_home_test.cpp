// An instance that plays in another launcher's folder keeps its own files (index, locks, history,
// journal, snapshot, timeline) in its home: changes, their undo, a crash at any step and its
// recovery touch nothing in the game folder but the content files and the game's option files.
#include <gtest/gtest.h>

#include <map>

#include "core/content/changes.h"
#include "core/content/rollback.h"
#include "core/content/snapshot.h"
#include "core/content/timeline.h"
#include "core/content/verified.h"
#include "support/temp_dir.h"

namespace content = launcher_core::content;
using content::ContentKind;
using orvi_test::read_file;
using orvi_test::TempDir;
using orvi_test::write_file;

namespace {

std::map<std::string, std::string> linked_home_tree(const std::filesystem::path& root) {
  std::map<std::string, std::string> out;
  if (!std::filesystem::exists(root)) return out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[std::filesystem::relative(e.path(), root).generic_string()] = read_file(e.path());
  return out;
}

struct LinkedHomeFixture {
  TempDir dir;
  launcher_core::ManualClock clock{9000};
  // The other launcher's version folder, and the instance's own folder under the launcher's.
  content::ContentPaths paths{dir / "other/versions/1.20.1", dir / "mc/.qorn-store", dir / "mc/instances/linked"};
  content::FileHashes hashes;
  content::CommitOptions options;

  LinkedHomeFixture() {
    options.journal.clock = &clock;
    options.hashes = &hashes;
    write_file(paths.root / "mods/a.jar", "A");
    write_file(paths.root / "mods/b.jar", "B");
    write_file(paths.root / "resourcepacks/r.zip", "R");
    write_file(paths.root / "options.txt", "resourcePacks:[\"vanilla\",\"file/r.zip\"]\n");
    write_file(paths.home / "Orvi/instance.json", "{\"gameVersion\": \"1.20.1\"}");
  }
};

}  // namespace

TEST(ContentLinkedHome, ChangesTheirUndoAndVerifiedPlaysKeepTheOwnFilesInTheHome) {
  LinkedHomeFixture f;
  ASSERT_TRUE(content::remove_content(f.paths, ContentKind::ResourcePack, {"r.zip"}, f.options));
  ASSERT_TRUE(content::set_content_enabled(f.paths, ContentKind::Mod, {"a.jar"}, false, f.options));
  ASSERT_TRUE(content::set_content_locked(f.paths, ContentKind::Mod, "b.jar", true, f.clock));
  ASSERT_TRUE(content::snapshot::record_verified_snapshot(f.paths, f.hashes, f.clock));

  // The game folder holds the content and the game's options only.
  EXPECT_EQ(linked_home_tree(f.paths.root),
            (std::map<std::string, std::string>{{"mods/a.jar.disabled", "A"}, {"mods/b.jar", "B"},
                                                {"options.txt", "resourcePacks:[\"vanilla\"]\n"}}));
  for (const char* own : {"Orvi/history.json", "Orvi/timeline.json", "Orvi/content-locks.json", "Orvi/snapshot.json"})
    EXPECT_TRUE(std::filesystem::exists(f.paths.home / own)) << own;
  const auto nodes = content::timeline::read_timeline(f.paths.home);
  ASSERT_FALSE(nodes.empty());
  EXPECT_EQ(nodes.back().game_version, "1.20.1");  // read from the home's instance.json
  EXPECT_TRUE(nodes.back().verified);

  // The removal is undone from the history in the home; the pack comes back from the store.
  const auto history = content::read_history(f.paths.home);
  ASSERT_EQ(history.size(), 1u);
  ASSERT_TRUE(content::rollback_history_entry(f.paths, history.front().id, f.options));
  EXPECT_EQ(read_file(f.paths.root / "resourcepacks/r.zip"), "R");
  EXPECT_EQ(read_file(f.paths.root / "options.txt"), "resourcePacks:[\"vanilla\",\"file/r.zip\"]\n");
  EXPECT_FALSE(std::filesystem::exists(f.paths.root / "Orvi"));
}

// A crash after any step of a change leaves the journal in the home; the recovery finds it there
// and puts the game folder back byte for byte.
TEST(ContentLinkedHome, ACrashAtAnyStepIsRecoveredFromTheHome) {
  for (size_t k = 1; k <= 3; ++k) {
    SCOPED_TRACE("step " + std::to_string(k));
    LinkedHomeFixture f;
    const auto game_before = linked_home_tree(f.paths.root);
    const auto home_before = linked_home_tree(f.paths.home);
    auto crashing = f.options;
    crashing.journal.seams.crash_after = [k](size_t step) { return step == k; };
    // The steps: take the pack, write options.txt, write the history.
    ASSERT_FALSE(content::remove_content(f.paths, ContentKind::ResourcePack, {"r.zip"}, crashing));
    EXPECT_TRUE(content::journal_pending(f.paths.home));
    EXPECT_FALSE(content::journal_pending(f.paths.root));
    auto recovered = content::recover_before_change(f.paths, f.clock);
    ASSERT_TRUE(recovered) << recovered.error().to_string();
    EXPECT_FALSE(content::journal_pending(f.paths.home));
    EXPECT_EQ(linked_home_tree(f.paths.root), game_before);
    EXPECT_EQ(linked_home_tree(f.paths.home), home_before);
  }
}
