/*
 * Builds export plans from small game folders written to a temporary root and checks which rows
 * come out, under which key, label and group, and whether they are preselected. The fixture holds
 * the root, the instance folder and the config. A test writes files first and then scans, because
 * a plan describes the folder as it stood at that moment. The helper reads the config member on
 * each call, so a test may change files or config between two scans. Links, cached hashes, notes,
 * patches and failing scans are covered besides the plain listing.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "core/content/identity.h"
#include "core/fs/sha1.h"
#include "core/json/json.h"
#include "core/modpack/export/scan.h"
#include "core/saves/world_fixture.h"
#include "support/temp_dir.h"

using namespace launcher_core::modpack::pack_export;
using launcher_core::instance::InstanceConfig;
using launcher_core::instance::LoaderKind;
using launcher_core::instance::LoaderRef;
using orvi_test::write_file;

namespace {

class ExportScanTest : public ::testing::Test {
 protected:
  orvi_test::TempDir root;
  // Must stay declared after root: members are initialised in declaration order, and this path is
  // built from root.
  std::filesystem::path game = root / "instances/abc";
  InstanceConfig config;

  // Writing instance.json also brings the game folder into being, which tests that begin with
  // create_symlink inside it depend on.
  void SetUp() override {
    config.name = "My Pack";
    config.game_version = "1.20.1";
    config.loader = LoaderRef{LoaderKind::NeoForge, "21.1.265"};
    config.recommended_memory_mb = 4096;
    write_file(game / "Orvi/instance.json", "{}");
  }

  // A failed plan is recorded as a test failure but does not stop the test: the caller gets an
  // empty plan. Callers therefore assert the number of items before they index into them. Tests
  // that expect an error call build_export_plan themselves.
  ExportPlan scan() {
    auto plan = build_export_plan(root.path(), "abc", config);
    EXPECT_TRUE(plan) << (plan ? "" : plan.error().to_string());
    return plan ? plan.value() : ExportPlan{};
  }

  // The result points into plan.items, so the plan has to outlive it; a temporary plan would leave
  // it dangling. The key is compared exactly, letter case included, and nullptr means no such row.
  const ExportPlanItem* find(const ExportPlan& plan, const std::string& key) {
    for (const auto& i : plan.items)
      if (i.key == key) return &i;
    return nullptr;
  }
};

TEST_F(ExportScanTest, GroupsPreselectionAndPrivacyOnAFixtureInstance) {
  // The folder is Mods on disk, yet the rows below carry keys starting with mods/. The suffixes
  // are matched in any casing too: OptiFine.JAR is a mod and x.jar.DISABLED a disabled one.
  write_file(game / "Mods/sodium.jar", "jar");
  write_file(game / "Mods/OptiFine.JAR", "of");
  write_file(game / "Mods/x.jar.DISABLED", "x");
  write_file(game / "Mods/y.jar.disabled", "y");
  // The next three files get no row: one has no name before its suffix, one is not a jar, and one
  // lies in a subfolder of the mods folder.
  write_file(game / "Mods/.disabled", "");
  write_file(game / "Mods/readme.txt", "r");
  write_file(game / "Mods/sub/inner.jar", "i");
  write_file(game / "resourcepacks/pack.zip", "zz");
  write_file(game / "resourcepacks/readme.txt", "r");
  write_file(game / "resourcepacks/pack.zip.disabled", "d");
  write_file(game / "resourcepacks/Folder/a.png", "a");
  write_file(game / "resourcepacks/Folder/b/c.json", "cc");
  // An empty folder is not offered as a pack, unlike Folder above, which becomes a single row
  // however many files it holds.
  std::filesystem::create_directories(game / "resourcepacks/empty");
  write_file(game / "shaderpacks/bsl.zip", "s");
  write_file(game / "shaderpacks/bsl.zip.txt", "settings");
  // Disabled archives differ by folder: this one is left out, while
  // resourcepacks/pack.zip.disabled is listed like a normal pack.
  write_file(game / "shaderpacks/pack.zip.disabled", "no");
  write_file(game / "Options.TXT", "o");
  write_file(game / "servers.dat", "s");
  // From here to .qorn-tmp nothing may appear in the plan. The names beginning with abc match the
  // instance id, and ABC.JAR shows that casing does not matter there.
  write_file(game / "usercache.json", "u");
  write_file(game / "Logs/latest.log", "l");
  write_file(game / "natives-windows/a.dll", "n");
  write_file(game / "abc.json", "v");
  write_file(game / "ABC.JAR", "v");
  write_file(game / "abc-natives/x", "v");
  write_file(game / ".qorn-tmp/x", "v");
  // Config and config are two folders on a case-sensitive file system. Both are scanned, and their
  // keys keep the casing found on disk.
  write_file(game / "Config/JEI/Bookmarks.ini", "b");
  write_file(game / "Config/jei/worlds.txt", "w");
  write_file(game / "config/jei/world/x.dat", "w");
  write_file(game / "config/somemod/favorites.json5", "f");
  write_file(game / "kubejs/server_scripts/a.js", "k");
  write_file(game / "local/ftbquests/data.snbt", "q");
  write_file(game / "local/other.txt", "o");
  write_file(game / "screenshots/a.png", "p");
  std::filesystem::create_directories(game / "cache");
  // The world's folder is Beta and its own name Alpha, so its label shows both. For the next world
  // the two are equal and the label is just Same.
  orvi_test::worlds::make_world(game, "Beta", "Alpha");
  orvi_test::worlds::make_world(game, "Same", "Same");
  write_file(game / "saves/Beta/session.lock", "lock");
  // A save without level.dat is still offered, labelled by its folder name, whereas .qorn-restore
  // is left out although it has a level.dat.
  write_file(game / "saves/NoLevel/region/r.0.0.mca", "r");
  write_file(game / "saves/.qorn-restore/level.dat", "x");
  // Neither link may give a row, even though the second ends in .jar and points to a mod that is
  // itself listed.
  std::filesystem::create_symlink(game / "servers.dat", game / "mods_link");
  std::filesystem::create_symlink(game / "Mods/sodium.jar", game / "Mods/linked.jar");

  const ExportPlan plan = scan();
  using Row = std::tuple<std::string, std::string, ExportGroup, bool, bool>;  // key, label, group, folder, default_on
  // Flattening the items to tuples lets one comparison cover order, keys, labels, groups and flags
  // together, so an extra or missing row fails as well.
  std::vector<Row> got;
  for (const auto& i : plan.items) got.emplace_back(i.key, i.label, i.group, i.folder, i.default_on);
  // Rows are ordered by key without regard to case: config/jei/world/x.dat comes before
  // Config/jei/worlds.txt because a slash sorts before s. The label of saves/Beta is written as
  // two adjacent literals because a hex escape would otherwise run on into the B of Beta, which is
  // a hex digit.
  const std::vector<Row> want = {
      {"Config/JEI/Bookmarks.ini", "Config/JEI/Bookmarks.ini", ExportGroup::Privacy, false, false},
      {"config/jei/world/x.dat", "config/jei/world/x.dat", ExportGroup::Privacy, false, false},
      {"Config/jei/worlds.txt", "Config/jei/worlds.txt", ExportGroup::ModConfigs, false, true},
      {"config/somemod/favorites.json5", "config/somemod/favorites.json5", ExportGroup::Privacy, false, false},
      {"kubejs/server_scripts/a.js", "kubejs/server_scripts/a.js", ExportGroup::ModConfigs, false, true},
      {"local/ftbquests/data.snbt", "local/ftbquests/data.snbt", ExportGroup::Privacy, false, false},
      {"local/other.txt", "local/other.txt", ExportGroup::Other, false, true},
      {"mods/OptiFine.JAR", "OptiFine.JAR", ExportGroup::Mods, false, true},
      {"mods/sodium.jar", "sodium.jar", ExportGroup::Mods, false, true},
      {"mods/x.jar.DISABLED", "x.jar.DISABLED", ExportGroup::DisabledMods, false, false},
      {"mods/y.jar.disabled", "y.jar", ExportGroup::DisabledMods, false, false},
      {"Options.TXT", "Options.TXT", ExportGroup::GameOptions, false, true},
      {"resourcepacks/Folder", "Folder", ExportGroup::ResourcePacks, true, true},
      {"resourcepacks/pack.zip", "pack.zip", ExportGroup::ResourcePacks, false, true},
      {"resourcepacks/pack.zip.disabled", "pack.zip.disabled", ExportGroup::ResourcePacks, false, true},
      {"resourcepacks/readme.txt", "readme.txt", ExportGroup::ResourcePacks, false, true},
      {"saves/Beta", "Alpha\xEF\xBC\x88" "Beta\xEF\xBC\x89", ExportGroup::Worlds, true, false},
      {"saves/NoLevel", "NoLevel", ExportGroup::Worlds, true, false},
      {"saves/Same", "Same", ExportGroup::Worlds, true, false},
      {"screenshots", "screenshots/", ExportGroup::Privacy, true, false},
      {"servers.dat", "servers.dat", ExportGroup::Privacy, false, false},
      {"shaderpacks/bsl.zip", "bsl.zip", ExportGroup::ShaderPacks, false, true},
      {"shaderpacks/bsl.zip.txt", "bsl.zip.txt", ExportGroup::ShaderPacks, false, true},
  };
  EXPECT_EQ(got, want);

  const auto* sodium = find(plan, "mods/sodium.jar");
  ASSERT_TRUE(sodium);
  EXPECT_TRUE(sodium->is_content_file);
  EXPECT_EQ(sodium->sha1, launcher_core::fs::sha1_file(game / "Mods/sodium.jar").value());
  // The key is normalised to mods/, but the path to read from must keep the casing on disk or the
  // file would not be found.
  EXPECT_EQ(sodium->files.at(0).path, game / "Mods/sodium.jar");
  const auto* disabled = find(plan, "mods/y.jar.disabled");
  EXPECT_TRUE(disabled->disabled && disabled->is_content_file && disabled->sha1);
  // A file in a content folder is not necessarily a content file: the readme is offered, but
  // carries no hash.
  EXPECT_FALSE(find(plan, "resourcepacks/readme.txt")->sha1);
  const auto* world = find(plan, "saves/Beta");
  // The lock file was written into the world above, so its absence here shows that it was dropped
  // from the row's files.
  for (const auto& f : world->files) EXPECT_FALSE(f.rel.ends_with("session.lock")) << f.rel;
  EXPECT_EQ(world->files.front().rel, "saves/Beta/level.dat");

  // The preview shows the same rows with the loader's name, summed sizes and no links.
  const ExportPreview preview = export_preview(plan, false);
  EXPECT_EQ(preview.loader, "NeoForge 21.1.265");
  EXPECT_EQ(preview.items.size(), plan.items.size());
  // Row 12, counted from zero in the list above. Its size adds up the folder's files: 1 byte for
  // a.png and 2 for b/c.json make 3.
  EXPECT_EQ(preview.items[12].key, "resourcepacks/Folder");
  EXPECT_EQ(preview.items[12].size, 3.0);
  EXPECT_EQ(preview.patch_count, 0u);
  EXPECT_FALSE(preview.has_notes);
  EXPECT_EQ(scan(), plan);  // an unchanged instance scans the same
}

TEST_F(ExportScanTest, TheIdentityCacheSparesKnownContentFiles) {
  write_file(game / "mods/known.jar", "known");
  struct stat st {};
  ASSERT_EQ(::stat((game / "mods/known.jar").c_str(), &st), 0);
  // Whole milliseconds, with the rest cut off: 12 s and 345678901 ns give 12345. The time has to
  // be taken after the file is written, since writing changes it.
  const int64_t ms = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  launcher_core::content::IdentityCache cache;
  cache.format = 1;
  // The key joins path, size and modification time; known is 5 bytes long. The value is no real
  // digest, so finding it in the plan proves that it came from the cache.
  cache.file_hashes["mods/known.jar|5|" + std::to_string(ms)] = "cached-hash";
  write_file(root / ".qorn-store/identity.json", launcher_core::json::to_json(cache));
  ::chmod((game / "mods/known.jar").c_str(), 0);  // would fail if it were read
  // Changing the mode leaves size and modification time alone, so the cache key still matches.
  const ExportPlan plan = scan();
  ASSERT_EQ(plan.items.size(), 1u);
  EXPECT_EQ(plan.items[0].sha1, "cached-hash");
}

TEST_F(ExportScanTest, InstanceExtrasNotesPatchesAndLibraries) {
  write_file(game / "Orvi/notes.md", "\n  Play on hard.\n\n");
  write_file(game / "Orvi/patches.json", R"({"format":1,"patches":[{"uid":"org.lwjgl3","version":"3.3.1"}]})");
  write_file(game / "Orvi/libraries/x/lib.jar", "lib");
  write_file(game / "options.txt", "o");
  const ExportPlan plan = scan();
  EXPECT_EQ(plan.notes, "Play on hard.");
  ASSERT_TRUE(plan.patches);
  EXPECT_EQ(plan.patches->patches.at(0).uid, "org.lwjgl3");
  ASSERT_EQ(plan.libraries.size(), 1u);
  // Library paths are relative to Orvi/libraries, not to the game folder.
  EXPECT_EQ(plan.libraries[0].rel, "x/lib.jar");
  EXPECT_EQ(plan.items.size(), 1u);  // Orvi itself is never listed

  // Notes of nothing but white space and patches that do not parse both count as absent; neither
  // makes the scan fail.
  write_file(game / "Orvi/notes.md", "\n\n  \n");
  write_file(game / "Orvi/patches.json", "{broken");
  const ExportPlan blank = scan();
  EXPECT_FALSE(blank.notes);
  EXPECT_FALSE(blank.patches);

  // Notes reached through a link are no notes of this instance's.
  write_file(root / "elsewhere/notes.md", "someone else's notes");
  // The old notes must go first, as create_symlink fails on a name that exists.
  std::filesystem::remove(game / "Orvi/notes.md");
  std::filesystem::create_symlink(root / "elsewhere/notes.md", game / "Orvi/notes.md");
  EXPECT_FALSE(scan().notes);
}

TEST_F(ExportScanTest, FailuresAndLinkedInstances) {
  // A file named mods cannot be listed as a folder: the scan fails naming it.
  write_file(game / "mods", "not a folder");
  // Called directly, since scan() would report the expected error as a test failure.
  auto failed = build_export_plan(root.path(), "abc", config);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, launcher_core::modpack::ModpackError::Kind::Io);
  EXPECT_EQ(failed.error().path, game / "mods");

  // Joined to the instances folder, this id would lead out of it, to root/x.
  auto unsafe = build_export_plan(root.path(), "../x", config);
  ASSERT_FALSE(unsafe);
  EXPECT_EQ(unsafe.error().kind, launcher_core::modpack::ModpackError::Kind::UnsafePath);

  // A linked instance scans its game folder and leaves out its version's own files.
  const auto foreign = root / "other/.minecraft";
  write_file(foreign / "1.20.1-forge.json", "v");
  write_file(foreign / "options.txt", "o");
  // The version is spelled 1.20.1-Forge while its file is 1.20.1-forge.json, so the match ignores
  // case. The unlistable mods file still lies in the instance's own folder, and the scan succeeds
  // because it lists the linked folder instead.
  config.link = launcher_core::instance::Link{(root / "other").string(), "1.20.1-Forge", foreign.string(), {}};
  const ExportPlan plan = scan();
  ASSERT_EQ(plan.items.size(), 1u);
  EXPECT_EQ(plan.items[0].key, "options.txt");

  config.link->game_dir = (root / "gone").string();
  EXPECT_FALSE(build_export_plan(root.path(), "abc", config));
}

// Content folders that are links (shared pack folders, or one aimed at the home) lead out of the
// instance: nothing they reach is offered, in any casing of the folder's name.
TEST_F(ExportScanTest, LinkedContentFoldersAreNotFollowed) {
  write_file(root / "outside/.ssh/id_rsa", "key");
  // A jar directly under the link's target would show up as a mod if the link were followed.
  write_file(root / "outside/stolen.jar", "jar");
  std::filesystem::create_symlink(root / "outside/.ssh", game / "resourcepacks");
  std::filesystem::create_symlink(root / "outside", game / "Mods");
  std::filesystem::create_symlink(root / "outside", game / "shaderpacks");
  write_file(game / "options.txt", "o");
  const ExportPlan plan = scan();
  ASSERT_EQ(plan.items.size(), 1u);
  EXPECT_EQ(plan.items[0].key, "options.txt");
  // The preview says which folders were left out, so the player knows why their mods are missing.
  EXPECT_EQ(plan.linked_folders, (std::vector<std::string>{"mods", "resourcepacks", "shaderpacks"}));
  // The names are lower case although the link was made as Mods, and the preview passes the list
  // on unchanged.
  EXPECT_EQ(export_preview(plan, false).linked_folders, plan.linked_folders);
}

}  // namespace
