/*
 * Checks removing, switching and locking an instance's mods, resource packs and shader packs. The
 * tests start from small instances on disk, call the content functions and compare the side files
 * byte for byte: records, locks, options.txt and iris.properties. Removals go through a journal,
 * keep the removed file in a store outside the instance and add a history entry from which the
 * last test undoes one. Mods are switched by renaming the file, packs by editing the game's
 * settings, and this difference explains most of the separate expectations. Where a call must
 * refuse, the file tree is read before and after it and has to be equal.
 */
#include "core/content/changes.h"

#include <gtest/gtest.h>

#include "core/content/rollback.h"

#include <map>

#include "core/content/identify/items.h"
#include "core/content/store.h"
#include "core/fs/sha1.h"
#include "support/temp_dir.h"

namespace content = launcher_core::content;
using content::ContentKind;
using orvi_test::read_file;
using orvi_test::TempDir;
using orvi_test::write_file;

namespace {

// The store files objects under the hash of their bytes, so the tests can work out where a removed
// file should be from its content alone.
std::string changes_test_sha1(const std::string& bytes) {
  launcher_core::fs::Sha1 h;
  h.update(bytes);
  return h.finish_hex();
}

// Every regular file below `root` with its bytes.
std::map<std::string, std::string> changes_test_tree(const std::filesystem::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[std::filesystem::relative(e.path(), root).generic_string()] = read_file(e.path());
  return out;
}

// Deliberately in a tighter layout than the code writes. Any rewrite of the file therefore shows
// up in a byte comparison, even if the meaning stayed the same.
const char* const kChangesRecords =
    "{\n"
    "  \"mods/keep.jar\": {\"projectId\": \"pk\", \"versionId\": \"vk\", \"title\": \"Keep\", \"versionNumber\": \"1\"},\n"
    "  \"mods/m.jar\": {\"projectId\": \"pm\", \"versionId\": \"vm\", \"title\": \"Mod M\", \"versionNumber\": \"2\"}\n"
    "}\n";

// An instance with a disabled mod, a kept mod, an active resource pack, the selected shader pack
// and a folder pack.
struct ChangesFixture {
  // Order matters: the paths are built from the temporary folder, so it has to be declared before
  // them. The store lies beside the instance "i" and not in it, so snapshots of the instance do
  // not include stored objects.
  TempDir dir;
  launcher_core::ManualClock clock{5000};
  content::ContentPaths paths{dir / "i", dir / ".qorn-store"};
  content::CommitOptions options;

  ChangesFixture() {
    // The options hold a pointer to this fixture's own clock. A copied or moved fixture would
    // still point at the clock of the first one, so use it in place.
    options.journal.clock = &clock;
    write_file(paths.root / "mods" / "m.jar.disabled", "M");
    write_file(paths.root / "mods" / "keep.jar", "K");
    write_file(paths.root / "resourcepacks" / "r.zip", "R");
    write_file(paths.root / "resourcepacks" / "other.zip", "O");
    write_file(paths.root / "shaderpacks" / "s.zip", "S");
    // A pack given as a folder, which removal and locking have to treat differently from a file.
    std::filesystem::create_directories(paths.root / "shaderpacks" / "folder");
    write_file(paths.root / "options.txt", "lang:zh_cn\nresourcePacks:[\"vanilla\",\"file/r.zip\",\"file/other.zip\"]\n");
    write_file(paths.root / "config" / "iris.properties", "enableShaders=true\nshaderPack=s.zip\n");
    write_file(content::content_records_path(paths.root), kChangesRecords);
    write_file(content::content_locks_path(paths.root), "[\"mods/keep.jar\", \"mods/m.jar\"]");
  }
};

}  // namespace

// Removing a disabled mod, an active resource pack and the selected shader pack: each side file
// comes out exactly as written here, every file is kept in the store, one history entry a removal.
TEST(ContentChanges, RemovalsLeaveGoldenSideFiles) {
  ChangesFixture f;
  // The mod is addressed by its enabled name although the file on disk is "m.jar.disabled".
  auto removed = content::remove_content(f.paths, ContentKind::Mod, {"m.jar"}, f.options);
  ASSERT_TRUE(removed) << removed.error().to_string();
  EXPECT_EQ(*removed, 1u);
  // The removed mod's record is gone, and the remaining one is written out in full: fields that
  // the input left out now appear with their defaults, such as a null iconUrl and "modrinth" as
  // the source.
  EXPECT_EQ(read_file(content::content_records_path(f.paths.root)),
            "{\n  \"mods/keep.jar\": {\n    \"projectId\": \"pk\",\n    \"versionId\": \"vk\",\n"
            "    \"title\": \"Keep\",\n    \"versionNumber\": \"1\",\n    \"iconUrl\": null,\n"
            "    \"source\": \"modrinth\",\n    \"autoDependency\": false\n  }\n}\n");
  EXPECT_EQ(read_file(content::content_locks_path(f.paths.root)), "[\n  \"mods/keep.jar\"\n]\n");
  EXPECT_FALSE(std::filesystem::exists(f.paths.root / "mods" / "m.jar.disabled"));

  ASSERT_TRUE(content::remove_content(f.paths, ContentKind::ResourcePack, {"r.zip"}, f.options));
  // Just the entry of the removed pack leaves the list; the language line and the order of the
  // other packs stay.
  EXPECT_EQ(read_file(f.paths.root / "options.txt"),
            "lang:zh_cn\nresourcePacks:[\"vanilla\",\"file/other.zip\"]\n");
  ASSERT_TRUE(content::remove_content(f.paths, ContentKind::Shader, {"s.zip"}, f.options));
  // Removing the selected shader pack turns shaders off but keeps its name in the shaderPack line.
  EXPECT_EQ(read_file(f.paths.root / "config" / "iris.properties"), "enableShaders=false\nshaderPack=s.zip\n");
  EXPECT_EQ(read_file(f.paths.root / "options.txt"),
            "lang:zh_cn\nresourcePacks:[\"vanilla\",\"file/other.zip\"]\n");

  for (const char* b : {"M", "R", "S"}) EXPECT_TRUE(content::store::has_object({f.paths.store}, changes_test_sha1(b)));
  // Entries come oldest first, one for each of the three removals above.
  const auto history = content::read_history(f.paths.root);
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history[0].summary, "删除 Mod M");
  EXPECT_EQ(history[0].action, content::HistoryAction::Remove);
  // The time comes from the fixture's manual clock, which is what makes it exact.
  EXPECT_EQ(history[0].at, 5000);
  ASSERT_EQ(history[0].changes.size(), 1u);
  // The reference keeps the plain name and notes separately that the file was disabled, so an undo
  // can tell which of the two names to restore. The mod's record is kept with it, as it is no
  // longer in the records file.
  const content::FileRef& mod = *history[0].changes[0].removed;
  EXPECT_EQ(mod.file_name, "m.jar");
  EXPECT_EQ(mod.sha1, changes_test_sha1("M"));
  EXPECT_TRUE(mod.disabled);
  EXPECT_FALSE(mod.enabled);
  ASSERT_TRUE(mod.record);
  EXPECT_EQ(mod.record->title, "Mod M");
  // The pack has no record, so its label is the file name without the extension. Its enabled flag
  // is true because it was active in the options when it was removed.
  EXPECT_EQ(history[1].summary, "删除 r");
  EXPECT_TRUE(history[1].changes[0].removed->enabled);
  EXPECT_EQ(history[2].summary, "删除 s");
  EXPECT_TRUE(history[2].changes[0].removed->enabled);
  // A journal still pending after a finished commit would look like an interrupted one.
  EXPECT_FALSE(content::journal_pending(f.paths.root));
}

TEST(ContentChanges, RemovalSummariesAndFolders) {
  EXPECT_EQ(content::removal_summary({"A"}), "删除 A");
  // Up to three labels are written out; with five, the first three are followed by an ellipsis and
  // the count tells the rest. Switching is shorter: one item is named without its extension,
  // several are just counted.
  EXPECT_EQ(content::removal_summary({"A", "B", "C"}), "删除 3 项：A、B、C");
  EXPECT_EQ(content::removal_summary({"A", "B", "C", "D", "E"}), "删除 5 项：A、B、C……");
  EXPECT_EQ(content::switch_summary(false, {"x.jar"}), "停用 x");
  EXPECT_EQ(content::switch_summary(true, {"a.zip", "b.zip"}), "启用 2 项");

  ChangesFixture f;
  const auto before = changes_test_tree(f.paths.root);
  // A folder alone: nothing removed, nothing committed.
  EXPECT_EQ(*content::remove_content(f.paths, ContentKind::Shader, {"folder"}, f.options), 0u);
  EXPECT_EQ(changes_test_tree(f.paths.root), before);
  // The batch call passes over a folder and returns 0, while the call for a single item reports an
  // error, since there the folder is all that was asked for.
  auto one = content::remove_content_item(f.paths, ContentKind::Shader, "folder", f.options);
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error().to_string(), "文件夹形式的光影或材质包请在文件夹里手动删除");
  // Among files, the folder stays and is not counted; a name given twice counts once; a file
  // without a record is labelled by its name.
  EXPECT_EQ(*content::remove_content(f.paths, ContentKind::Shader, {"folder", "s.zip", "s.zip"}, f.options), 1u);
  // Checked directly because the tree snapshot holds files and would miss a deleted empty folder.
  EXPECT_TRUE(std::filesystem::is_directory(f.paths.root / "shaderpacks" / "folder"));
  EXPECT_EQ(content::read_history(f.paths.root).back().summary, "删除 s");
  // An empty list of names is a success that removes nothing, not an error.
  EXPECT_EQ(*content::remove_content(f.paths, ContentKind::Mod, {}, f.options), 0u);
}

// A bad or missing name, a twin mod, or a commit that fails: the instance stays byte for byte.
TEST(ContentChanges, RefusalsChangeNothing) {
  ChangesFixture f;
  write_file(f.paths.root / "mods" / "twin.jar", "T1");
  // The twin has other bytes than the plain file, so a rename that overwrote it would show in the
  // snapshot.
  write_file(f.paths.root / "mods" / "twin.jar.disabled", "T2");
  const auto before = changes_test_tree(f.paths.root);
  struct Case {
    ContentKind kind;
    std::vector<std::string> names;
    // Empty for names that must be refused as unsafe paths; those rows compare the error kind
    // instead of the text.
    std::string message;
  } cases[] = {
      {ContentKind::Mod, {"keep.jar", "missing.jar"}, "找不到文件 missing.jar"},
      {ContentKind::Mod, {"keep.jar", ".."}, ""},
      {ContentKind::Mod, {"keep.jar", ""}, ""},
      {ContentKind::Mod, {"keep.jar", "a/b.jar"}, ""},
  };
  // In each row a good name comes before the bad one. The whole list therefore has to be checked
  // before the first file is touched, or keep.jar would already be renamed or removed when the bad
  // name is found.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.names.back());
    auto off = content::set_content_enabled(f.paths, c.kind, c.names, false, f.options);
    auto gone = content::remove_content(f.paths, c.kind, c.names, f.options);
    ASSERT_FALSE(off);
    ASSERT_FALSE(gone);
    if (c.message.empty()) {
      EXPECT_EQ(off.error().kind, content::ContentError::Kind::UnsafePath);
      EXPECT_EQ(gone.error().kind, content::ContentError::Kind::UnsafePath);
      // The calls for one item take the name on its own and must refuse it too, as they do not
      // pass through the batch check.
      EXPECT_FALSE(content::switch_content_item(f.paths.root, c.kind, c.names.back(), true));
      EXPECT_FALSE(content::set_content_locked(f.paths.root, c.kind, c.names.back(), true, f.clock));
    } else {
      EXPECT_EQ(off.error().to_string(), c.message);
      EXPECT_EQ(gone.error().to_string(), c.message);
    }
    EXPECT_EQ(changes_test_tree(f.paths.root), before);
  }

  // A mod under both names is its plain file: already on, and not to be switched off onto its
  // twin's name. Either way nothing changes, and the switch says so.
  const std::string twin = "「twin.jar」和「twin.jar.disabled」同时存在，分不清要改哪一个：先在文件夹里去掉其中一个再试";
  // An already enabled item is not an error for the batch call: the list of changed names is just
  // empty.
  auto on = content::set_content_enabled(f.paths, ContentKind::Mod, {"twin.jar"}, true, f.options);
  ASSERT_TRUE(on) << on.error().to_string();
  EXPECT_TRUE(on->empty());
  // Switching off means renaming to "twin.jar.disabled", which is taken. The refusal also covers
  // keep.jar, which could have been renamed on its own.
  auto off = content::set_content_enabled(f.paths, ContentKind::Mod, {"keep.jar", "twin.jar"}, false, f.options);
  ASSERT_FALSE(off);
  EXPECT_EQ(off.error().kind, content::ContentError::Kind::Twin);
  EXPECT_EQ(off.error().to_string(), twin);
  // Unlike the batch call, the single switch refuses in both directions, so asking for "on" is an
  // error here although the plain file is already on.
  for (bool on : {true, false})
    EXPECT_EQ(content::switch_content_item(f.paths.root, ContentKind::Mod, "twin.jar", on).error().to_string(), twin);
  EXPECT_EQ(changes_test_tree(f.paths.root), before);

  // A commit that fails at its first step is rolled back, and the locks stay.
  content::CommitOptions failing = f.options;
  // The hook ignores the step number and returns an I/O error whenever it is asked, so the commit
  // cannot get past its first step.
  failing.journal.seams.fail_before = [](size_t) { return content::IoFailure::os(std::make_error_code(std::errc::io_error)); };
  auto failed = content::remove_content(f.paths, ContentKind::Mod, {"m.jar", "keep.jar"}, failing);
  ASSERT_FALSE(failed);
  // This kind tells the caller that the commit failed and was undone, and the snapshot below
  // confirms it for the files, the records and the locks.
  EXPECT_EQ(failed.error().kind, content::ContentError::Kind::Reverted);
  EXPECT_EQ(changes_test_tree(f.paths.root), before);
}

// A pack under both names is its plain file: listed once, switched by the settings alone, its
// twin left as it is. A switch that would change nothing says why.
TEST(ContentChanges, APackUnderBothNamesIsItsPlainFile) {
  ChangesFixture f;
  write_file(f.paths.root / "resourcepacks" / "p.zip", "P1");
  write_file(f.paths.root / "resourcepacks" / "p.zip.disabled", "P2");
  write_file(f.paths.root / "shaderpacks" / "t.zip", "T1");
  write_file(f.paths.root / "shaderpacks" / "t.zip.disabled", "T2");
  // Returns one flag for each listed row with that name. Comparing with a list of one flag thus
  // checks two things at once: that the pack is listed once, and whether it is on.
  auto rows = [&](ContentKind kind, const std::string& name) {
    std::vector<bool> out;
    // Kept in a local: a loop over a temporary result's value would read it after it is gone.
    const auto items = content::build_content_items(f.paths, kind);
    for (const auto& item : items.value())
      if (item.file_name == name) out.push_back(item.enabled);
    return out;
  };
  const auto files = [&] {
    return std::vector<std::string>{read_file(f.paths.root / "resourcepacks/p.zip"), read_file(f.paths.root / "resourcepacks/p.zip.disabled"),
                                    read_file(f.paths.root / "shaderpacks/t.zip"), read_file(f.paths.root / "shaderpacks/t.zip.disabled")};
  };
  const auto kept = files();
  const auto is_twin = [](const launcher_core::Status<content::ContentError>& s) {
    return !s && s.error().kind == content::ContentError::Kind::Twin;
  };
  struct Case {
    ContentKind kind;
    std::string name;
  } cases[] = {{ContentKind::ResourcePack, "p.zip"}, {ContentKind::Shader, "t.zip"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both packs start off: p.zip is not in the fixture's resource pack list, and the selected
    // shader pack is s.zip.
    EXPECT_EQ(rows(c.kind, c.name), std::vector<bool>{false});
    auto on = content::set_content_enabled(f.paths, c.kind, {c.name}, true, f.options);
    ASSERT_TRUE(on) << on.error().to_string();
    EXPECT_EQ(*on, std::vector<std::string>{c.name});
    EXPECT_EQ(rows(c.kind, c.name), std::vector<bool>{true});
    // Without a twin, repeating a switch succeeds quietly. With one, a switch that changes nothing
    // is reported as a twin error, so the user learns why nothing happened. The row then goes off,
    // off again, and back on to cover both directions.
    EXPECT_TRUE(is_twin(content::switch_content_item(f.paths.root, c.kind, c.name, true)));
    EXPECT_TRUE(content::switch_content_item(f.paths.root, c.kind, c.name, false));
    EXPECT_EQ(rows(c.kind, c.name), std::vector<bool>{false});
    EXPECT_TRUE(is_twin(content::switch_content_item(f.paths.root, c.kind, c.name, false)));
    EXPECT_TRUE(content::switch_content_item(f.paths.root, c.kind, c.name, true));
    EXPECT_EQ(rows(c.kind, c.name), std::vector<bool>{true});
    auto off = content::set_content_enabled(f.paths, c.kind, {c.name}, false, f.options);
    ASSERT_TRUE(off) << off.error().to_string();
    EXPECT_EQ(*off, std::vector<std::string>{c.name});
    EXPECT_EQ(rows(c.kind, c.name), std::vector<bool>{false});
  }
  // After all the switching the four files still hold their own bytes, so nothing was renamed or
  // swapped.
  EXPECT_EQ(files(), kept);
}

TEST(ContentChanges, BatchSwitches) {
  ChangesFixture f;
  write_file(f.paths.root / "mods" / "a.jar", "A");
  // With the records file gone, the test can also show that switching mods does not create it
  // anew.
  std::filesystem::remove(content::content_records_path(f.paths.root));
  // Mods: renames only; a repeated name once; an item already off is not reported.
  auto off = content::set_content_enabled(f.paths, ContentKind::Mod, {"a.jar", "a.jar", "m.jar", "keep.jar"}, false,
                                          f.options);
  ASSERT_TRUE(off) << off.error().to_string();
  // Four names come in and two go out: the second a.jar is a repeat, and m.jar was off from the
  // start. The result keeps the order of the request.
  EXPECT_EQ(*off, (std::vector<std::string>{"a.jar", "keep.jar"}));
  EXPECT_TRUE(std::filesystem::exists(f.paths.root / "mods" / "a.jar.disabled"));
  EXPECT_TRUE(std::filesystem::exists(f.paths.root / "mods" / "keep.jar.disabled"));
  // Unlike a removal, a switch leaves no history entry, so it cannot be undone from there.
  EXPECT_FALSE(std::filesystem::exists(content::history_path(f.paths.root)));
  EXPECT_FALSE(std::filesystem::exists(content::content_records_path(f.paths.root)));
  const auto after_off = changes_test_tree(f.paths.root);
  EXPECT_TRUE(content::set_content_enabled(f.paths, ContentKind::Mod, {"a.jar", "keep.jar"}, false, f.options)->empty());
  EXPECT_EQ(changes_test_tree(f.paths.root), after_off);

  // Packs: an active pack not last keeps its place; a pack switched on goes last; an unselected
  // shader pack switched off changes nothing.
  write_file(f.paths.root / "resourcepacks" / "new.zip", "N");
  // r.zip is already active in the middle of the list, so the batch call leaves it in place and
  // does not report it. The single switch differs: it moves an active pack to the end.
  auto on = content::set_content_enabled(f.paths, ContentKind::ResourcePack, {"r.zip", "new.zip"}, true, f.options);
  EXPECT_EQ(*on, (std::vector<std::string>{"new.zip"}));
  EXPECT_EQ(read_file(f.paths.root / "options.txt"),
            "lang:zh_cn\nresourcePacks:[\"vanilla\",\"file/r.zip\",\"file/other.zip\",\"file/new.zip\"]\n");
  write_file(f.paths.root / "shaderpacks" / "t.zip", "T");
  EXPECT_TRUE(content::set_content_enabled(f.paths, ContentKind::Shader, {"t.zip"}, false, f.options)->empty());
  EXPECT_EQ(read_file(f.paths.root / "config" / "iris.properties"), "enableShaders=true\nshaderPack=s.zip\n");
  // One shader pack is selected at a time, so switching t.zip on replaces s.zip without a separate
  // switch off.
  EXPECT_EQ(*content::set_content_enabled(f.paths, ContentKind::Shader, {"t.zip"}, true, f.options),
            (std::vector<std::string>{"t.zip"}));
  EXPECT_EQ(read_file(f.paths.root / "config" / "iris.properties"), "enableShaders=true\nshaderPack=t.zip\n");
  // From an empty list the pack comes after "vanilla".
  write_file(f.paths.root / "options.txt", "lang:zh_cn\n");
  ASSERT_TRUE(content::set_content_enabled(f.paths, ContentKind::ResourcePack, {"r.zip"}, true, f.options));
  EXPECT_EQ(read_file(f.paths.root / "options.txt"), "lang:zh_cn\nresourcePacks:[\"vanilla\",\"file/r.zip\"]\n");
}

TEST(ContentChanges, SingleSwitchEditsTheFileOrTheOptions) {
  struct Case {
    const char* what;
    std::string options_before;
    bool enabled;
    std::string options_after;
  } packs[] = {
      {"on from no list", "lang:zh_cn\n", true, "lang:zh_cn\nresourcePacks:[\"vanilla\",\"file/a.zip\"]\n"},
      {"on moves it last", "resourcePacks:[\"vanilla\",\"file/a.zip\",\"file/b.zip\"]\n", true,
       "resourcePacks:[\"vanilla\",\"file/b.zip\",\"file/a.zip\"]\n"},
      {"off from no list", "", false, "resourcePacks:[\"vanilla\"]\n"},
  };
  for (const auto& c : packs) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // An empty text means that options.txt does not exist at all; the last row shows that
    // switching off still creates it, with "vanilla" alone.
    if (!c.options_before.empty()) write_file(dir / "options.txt", c.options_before);
    // The folder has no a.zip in it: for packs the single switch edits the settings without
    // looking for the file. A mod has to exist, since its switch is a rename.
    ASSERT_TRUE(content::switch_content_item(dir.path(), ContentKind::ResourcePack, "a.zip", c.enabled));
    EXPECT_EQ(read_file(dir / "options.txt"), c.options_after);
  }

  TempDir dir;
  const auto iris = dir / "config" / "iris.properties";
  ASSERT_TRUE(content::switch_content_item(dir.path(), ContentKind::Shader, "s.zip", true));
  EXPECT_EQ(read_file(iris), "enableShaders=true\nshaderPack=s.zip\n");
  // Switching off a pack that is not the selected one must leave the setting alone, or it would
  // turn off shaders that belong to s.zip. The next call names s.zip itself and does turn them
  // off.
  ASSERT_TRUE(content::switch_content_item(dir.path(), ContentKind::Shader, "other.zip", false));
  EXPECT_EQ(read_file(iris), "enableShaders=true\nshaderPack=s.zip\n");
  ASSERT_TRUE(content::switch_content_item(dir.path(), ContentKind::Shader, "s.zip", false));
  EXPECT_EQ(read_file(iris), "enableShaders=false\nshaderPack=s.zip\n");

  write_file(dir / "mods" / "x.jar", "X");
  // Switching on a mod that is already on succeeds without a change, as no twin is in the way.
  ASSERT_TRUE(content::switch_content_item(dir.path(), ContentKind::Mod, "x.jar", true));
  ASSERT_TRUE(content::switch_content_item(dir.path(), ContentKind::Mod, "x.jar", false));
  EXPECT_EQ(read_file(dir / "mods" / "x.jar.disabled"), "X");
  EXPECT_FALSE(std::filesystem::exists(dir / "mods" / "x.jar"));
  EXPECT_EQ(content::switch_content_item(dir.path(), ContentKind::Mod, "y.jar", true).error().to_string(),
            "找不到文件 y.jar");
}

TEST(ContentChanges, VersionLocks) {
  ChangesFixture f;
  const auto locks = content::content_locks_path(f.paths.root);
  write_file(locks, "[]");
  // A disabled mod is locked under its enabled name; locking twice leaves the file as it is.
  ASSERT_TRUE(content::set_content_locked(f.paths.root, ContentKind::Mod, "m.jar", true, f.clock));
  EXPECT_EQ(read_file(locks), "[\n  \"mods/m.jar\"\n]\n");
  // Written back in the tight layout on purpose: the code's own layout puts each name on its own
  // line, so a needless rewrite by either of the next two calls would be seen. One locks what is
  // locked, the other unlocks what is not.
  write_file(locks, "[\"mods/m.jar\"]");
  ASSERT_TRUE(content::set_content_locked(f.paths.root, ContentKind::Mod, "m.jar", true, f.clock));
  ASSERT_TRUE(content::set_content_locked(f.paths.root, ContentKind::Mod, "keep.jar", false, f.clock));
  EXPECT_EQ(read_file(locks), "[\"mods/m.jar\"]");
  ASSERT_TRUE(content::set_content_locked(f.paths.root, ContentKind::Mod, "m.jar", false, f.clock));
  // The trailing newline shows that the file was written this time, as the empty list put there at
  // the start had none.
  EXPECT_EQ(read_file(locks), "[]\n");

  EXPECT_EQ(content::set_content_locked(f.paths.root, ContentKind::Shader, "folder", true, f.clock).error().to_string(),
            "文件夹形式的内容不支持锁定版本");
  EXPECT_EQ(content::set_content_locked(f.paths.root, ContentKind::Mod, "none.jar", true, f.clock).error().to_string(),
            "找不到文件 none.jar");
  // Neither refused lock left a trace in the file.
  EXPECT_EQ(read_file(locks), "[]\n");
}

// Names that differ only in letter case are two files on this disk: both are switched, both are
// removed and counted, and the undo brings both back byte for byte.
TEST(ContentChanges, NamesDifferingInCaseAreTwoFiles) {
  ChangesFixture f;
  // The test needs a file system that tells letter case apart; otherwise the second write would
  // land in the first file.
  write_file(f.paths.root / "mods" / "Sodium.jar", "upper");
  write_file(f.paths.root / "mods" / "sodium.jar", "lower");
  // The snapshot covers the whole mods folder, so the fixture's other two mods are checked as
  // well.
  const auto before = changes_test_tree(f.paths.root / "mods");
  auto off = content::set_content_enabled(f.paths, ContentKind::Mod, {"Sodium.jar", "sodium.jar"}, false, f.options);
  ASSERT_TRUE(off) << off.error().to_string();
  // Two names that differ in case are not taken for a repeat, unlike the same name given twice.
  EXPECT_EQ(*off, (std::vector<std::string>{"Sodium.jar", "sodium.jar"}));
  EXPECT_EQ(read_file(f.paths.root / "mods" / "Sodium.jar.disabled"), "upper");
  EXPECT_EQ(read_file(f.paths.root / "mods" / "sodium.jar.disabled"), "lower");
  ASSERT_TRUE(content::set_content_enabled(f.paths, ContentKind::Mod, {"Sodium.jar", "sodium.jar"}, true, f.options));
  EXPECT_EQ(changes_test_tree(f.paths.root / "mods"), before);

  // The one the identity cache knows is named by its title, as the item list names it.
  write_file(f.paths.store / "identity.json",
             "{\"format\":1,\"fileReading\":" + std::to_string(content::kIdentityFileReading) + ",\"byHash\":{\"" + changes_test_sha1("upper") +
                 "\":{\"title\":\"Sodium Upper\",\"source\":\"file\"}}}");
  auto removed = content::remove_content(f.paths, ContentKind::Mod, {"Sodium.jar", "sodium.jar"}, f.options);
  ASSERT_TRUE(removed) << removed.error().to_string();
  EXPECT_EQ(*removed, 2u);
  // The first label is the cached title, the second falls back to the file name without its
  // extension.
  EXPECT_EQ(content::read_history(f.paths.root).back().summary, "删除 2 项：Sodium Upper、sodium");
  EXPECT_FALSE(std::filesystem::exists(f.paths.root / "mods" / "Sodium.jar"));
  EXPECT_FALSE(std::filesystem::exists(f.paths.root / "mods" / "sodium.jar"));
  const auto history = content::read_history(f.paths.root);
  ASSERT_FALSE(history.empty());
  // The undo is asked for by the id of the newest entry, which is the removal just made. Both
  // files have to come back under their own names with their own bytes, although they were removed
  // in one step.
  auto undone = content::rollback_history_entry(f.paths, history.back().id, f.options);
  ASSERT_TRUE(undone) << undone.error().to_string();
  EXPECT_EQ(changes_test_tree(f.paths.root / "mods"), before);
}
