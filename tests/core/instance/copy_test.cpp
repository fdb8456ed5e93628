/*
 * Builds small game folders in a temporary directory, copies, trashes or imports instances from
 * them, and compares the resulting file tree with an exact list. The helpers plant a source tree
 * and stored records, then list what came out, links included, so a file too many fails a test as
 * surely as one missing. Failed and cancelled runs are checked by error kind and mostly by the
 * absence of a new instance folder too. The import tests pass in a reader function that returns
 * prepared Prism data, so the outcome depends on that data and the planted folder alone.
 */
#include "core/instance/copy.h"
#include "core/instance/foreign_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include "../../app/log_capture.h"
#include "core/instance/naming.h"
#include "core/instance/notes.h"
#include "support/bind_mounts.h"
#include "support/temp_dir.h"
#include "support/trash_home.h"

namespace stdfs = std::filesystem;
using namespace launcher_core::instance;
using namespace launcher_core::instance::copy;
using orvi_test::read_file;
using orvi_test::write_file;

namespace {

// A source instance with game files, worlds, launcher-own files, logs and two links that point
// outside of it.
void make_source(const orvi_test::TempDir& tmp, const stdfs::path& src) {
  write_file(src / "mods/a.jar", "aaaa");
  write_file(src / "mods/natives/lib.so", "n");
  write_file(src / "config/deep/x.toml", "x");
  write_file(src / "saves/World/level.dat", "lvl");
  // The upper-case name shows that the session lock is recognised whatever its case: with worlds
  // asked for, level.dat beside it is copied and this file is not.
  write_file(src / "saves/World/SESSION.LOCK", "lock");
  write_file(src / "saves/.qorn-removing-0123456789abcdef0123456789abcdef-.qorn-old-1/level.dat", "being removed");
  write_file(src / "backups/b.zip", "zip");
  // Copied even without worlds although it begins like `saves`: the folder name is compared whole,
  // not by its start.
  write_file(src / "Saves2/keep.txt", "k");
  write_file(src / "LOGS/latest.log", "log");
  write_file(src / "Screenshots/s.png", "png");
  write_file(src / "natives-windows/x.dll", "dll");
  write_file(src / "Orvi/instance.json", "{}");
  write_file(src / "Orvi/launches/1.json", "{}");
  // Differs from the folder above only in case and is copied, while `Orvi/launches` is not. The
  // tree therefore needs a file system that tells case apart.
  write_file(src / "Orvi/Launches/kept.json", "{}");
  write_file(src / "Orvi/notes.md", "notes");
  write_file(src / "Orvi/patches.json", "{}");
  write_file(src / "Orvi/world-notes.json", "{}");
  write_file(src / "Orvi/covers/custom.json", "{}");
  write_file(src / "orvi/launches/kept.json", "{}");
  stdfs::create_directories(src / "empty/inner");
  write_file(tmp / "secret/passwd", "secret");
  // One link to a folder and one to a file, both leading out of the source. Following either would
  // bring the secret file into the copy.
  stdfs::create_directory_symlink(tmp / "secret", src / "mods/escape");
  stdfs::create_symlink(tmp / "secret/passwd", src / "config/passwd");
}

// Lists files and links below `dir` by relative path. Folders are not listed, so an empty one has
// to be checked for separately.
std::vector<std::string> files_below(const stdfs::path& dir) {
  std::vector<std::string> out;
  for (auto it = stdfs::recursive_directory_iterator(dir); it != stdfs::recursive_directory_iterator(); ++it) {
    // The link test comes first because is_regular_file follows links and would report
    // config/passwd as a plain file. The iterator does not enter linked folders by default, so
    // mods/escape gives a single entry.
    if (it->is_symlink()) out.push_back("LINK " + stdfs::relative(it->path(), dir).string());
    else if (it->is_regular_file()) out.push_back(stdfs::relative(it->path(), dir).string());
  }
  // Directory order is unspecified. Sorting is by byte, which puts upper case first: Orvi, Saves2,
  // config. The expected lists must be written in that order.
  std::sort(out.begin(), out.end());
  return out;
}

// Takes raw text so that a test decides exactly which keys the stored record has. It has to run
// after make_source, which writes a bare {} to the same path.
void put_copy_record(const stdfs::path& root, const std::string& id, const std::string& bytes) {
  write_file(root / "instances" / id / "Orvi" / "instance.json", bytes);
}

}  // namespace

TEST(InstanceCopy, CopiesWhatBelongsToTheCopyAndNeverFollowsALink) {
  orvi_test::TempDir tmp;
  const stdfs::path root = tmp / "game";
  make_source(tmp, root / "instances/src");
  put_copy_record(root, "src",
             R"({"format":2,"name":"Src","gameVersion":"1.20.1","createdAt":1,"lastPlayed":9,"pinnedAt":8,)"
             R"("group":"g","coverPreset":"a:b","source":{"kind":"mrpack","name":"P","version":"1"}})");

  orvi_test::LogCapture logs;
  std::vector<CopyProgress> reports;
  launcher_core::ManualClock clock(1'700'000'000'777);
  // The request gives the source folder, the name to show, the new folder's name and whether
  // worlds come along. The name arrives with blanks around it and is stored trimmed.
  auto copied = copy_instance(root, {"src", "  The Copy  ", "The Copy", false}, [] { return false; },
                              [&](const CopyProgress& p) { reports.push_back(p); }, clock);
  ASSERT_TRUE(copied.ok()) << copied.error().to_string();
  EXPECT_EQ(files_below(root / "instances/The Copy"),
            (std::vector<std::string>{"Orvi/Launches/kept.json", "Orvi/instance.json", "Orvi/notes.md",
                                      "Orvi/patches.json", "Saves2/keep.txt", "config/deep/x.toml", "mods/a.jar",
                                      "mods/natives/lib.so", "orvi/launches/kept.json"}));
  // The source has empty/inner without a file in it. Folders come into being only for the files
  // they hold, so neither appears in the copy.
  EXPECT_FALSE(stdfs::exists(root / "instances/The Copy/empty"));
  const auto& c = copied->instance.config;
  EXPECT_EQ(c.name, "The Copy");
  // The creation time is that of the clock passed in, not the 1 in the source's record.
  EXPECT_EQ(c.created_at, 1700000000777.0);
  // The source was played and pinned (9 and 8 in its record). These belong to that one instance
  // and are dropped, whereas group, cover and source carry over.
  EXPECT_FALSE(c.last_played || c.pinned_at || c.link);
  EXPECT_EQ(c.group, "g");
  EXPECT_EQ(c.cover_preset, "a:b");
  EXPECT_EQ(c.source->name, "P");
  // The record has no versionId and no loader, so the version id is the plain game version.
  EXPECT_EQ(c.version_id, "1.20.1");

  // One report before the first file and one after each of the 8 files copied.
  ASSERT_EQ(reports.size(), 9u);
  // Bytes done and in total, then files done and in total. The 18 bytes are 2+5+2 for
  // Launches/kept.json, notes.md and patches.json, 1+1 for keep.txt and x.toml, 4+1 for the mods
  // and 2 for orvi/launches. instance.json is not counted: the copy gets a record of its own.
  EXPECT_EQ(reports.front(), (CopyProgress{0, 18, 0, 8}));
  EXPECT_EQ(reports.back(), (CopyProgress{18, 18, 8, 8}));
  int link_warnings = 0;
  for (const auto& r : logs.records()) link_warnings += r.message == "符号链接不复制";
  EXPECT_EQ(link_warnings, 2);
  auto left_out = copied->links_left_out;
  // The links are found in directory order, which differs between file systems, so they are sorted
  // before the comparison.
  std::sort(left_out.begin(), left_out.end());
  EXPECT_EQ(left_out, (std::vector<std::string>{"config/passwd", "mods/escape"}));
  // The stage folder itself may stay, but nothing staged may be left in it.
  EXPECT_TRUE(stdfs::is_empty(root / ".qorn-tmp"));

  // With the worlds: saves without its session lock, backups, world notes and covers.
  auto worlds = copy_instance(root, {"src", "W", "W", true}, {}, {}, clock);
  ASSERT_TRUE(worlds.ok());
  const auto w = files_below(root / "instances/W");
  // Only some paths are looked up here, since the full list was compared above and the worlds flag
  // is the one thing that changed.
  for (const char* want : {"saves/World/level.dat", "backups/b.zip", "Orvi/world-notes.json", "Orvi/covers/custom.json"}) {
    EXPECT_NE(std::find(w.begin(), w.end(), want), w.end()) << want;
  }
  EXPECT_EQ(std::find(w.begin(), w.end(), "saves/World/SESSION.LOCK"), w.end());
  // Nor the launcher's own folders beside the worlds.
  EXPECT_TRUE(std::none_of(w.begin(), w.end(), [](const std::string& f) { return f.starts_with("saves/.qorn-"); }));
}

TEST(InstanceCopy, RefusalsCancellationAndCleanUp) {
  orvi_test::TempDir tmp;
  const stdfs::path root = tmp / "game";
  write_file(root / "instances/src/mods/a.jar", "a");
  write_file(root / "instances/src/mods/b.jar", "b");
  put_copy_record(root, "src", R"({"format":2,"name":"Src","gameVersion":"1","createdAt":1})");
  // A bare folder without a record already takes the name: the copy must not merge into it.
  stdfs::create_directories(root / "instances/taken");

  auto taken = copy_instance(root, {"src", "x", "taken", false}, {}, {});
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error().to_string(), "已经有一个叫「taken」的实例了");
  EXPECT_EQ(copy_instance(root, {"gone", "x", "y", false}, {}, {}).error().kind, CopyError::Kind::NotFound);
  // A folder name of `..` would land outside `instances`, so it is refused as a path before it
  // counts as a name.
  EXPECT_EQ(copy_instance(root, {"src", "x", "..", false}, {}, {}).error().kind, CopyError::Kind::UnsafePath);

  auto cancelled = copy_instance(root, {"src", "x", "x", false}, [] { return true; }, {});
  EXPECT_EQ(cancelled.error().kind, CopyError::Kind::Cancelled);
  int checks = 0;
  // The first check answers no and the second yes, so the copy is stopped after it has begun. This
  // reaches the clean-up, which the cancellation above may not need.
  auto late = copy_instance(root, {"src", "x", "x", false}, [&] { return ++checks > 1; }, {});
  EXPECT_EQ(late.error().kind, CopyError::Kind::Cancelled);
  EXPECT_FALSE(stdfs::exists(root / "instances/x"));
  // Both outcomes are fine: a stage that was never made, or one that was emptied.
  EXPECT_TRUE(!stdfs::exists(root / ".qorn-tmp") || stdfs::is_empty(root / ".qorn-tmp"));

  // A folder to copy that is itself a link (another launcher's game folder linked to the home)
  // is refused before anything is listed or copied.
  write_file(tmp / "home/.ssh/id_rsa", "key");
  stdfs::create_symlink(tmp / "home", tmp / "linked-game");
  auto linked = copy_folder_to_new_instance(root, "Linked", tmp / "linked-game", true, {}, {}, {});
  ASSERT_FALSE(linked.ok());
  EXPECT_EQ(linked.error().kind, CopyError::Kind::Link);
  EXPECT_NE(linked.error().to_string().find("符号链接"), std::string::npos);
  EXPECT_FALSE(stdfs::exists(root / "instances/Linked"));
}

TEST(InstanceCopy, LinkedSourceLeavesTheOtherLaunchersFilesBehind) {
  orvi_test::TempDir tmp;
  const stdfs::path root = tmp / "game";
  const stdfs::path other = tmp / "dot-minecraft";
  write_file(other / "versions/1.20.1/1.20.1.json", "{}");
  write_file(other / "launcher_profiles.json", "{}");
  write_file(other / "Fabric 1.20.1.jar", "j");
  write_file(other / "options.txt", "o");
  write_file(other / "mods/a.jar", "a");
  // Both the root and the game folder of the link are `other`, so the game files are read from
  // there. The instance's own folder holds the record and the notes.
  put_copy_record(root, "linked",
             R"({"format":2,"name":"L","gameVersion":"1.20.1","loader":{"kind":"fabric","version":"0.15.0"},)"
             R"("versionId":"Fabric 1.20.1","createdAt":1,"link":{"root":")" + other.string() +
                 R"(","version":"Fabric 1.20.1","gameDir":")" + other.string() + R"(","launcher":"official"}})");
  ASSERT_TRUE(write_instance_notes(root, "linked", "my notes").ok());

  auto copied = copy_instance(root, {"linked", "Mine", "Mine", false}, {}, {});
  ASSERT_TRUE(copied.ok()) << copied.error().to_string();
  // Left behind are `versions`, launcher_profiles.json and the jar named after the linked version.
  // What remains is the game's own content plus the record and notes.
  EXPECT_EQ(files_below(root / "instances/Mine"),
            (std::vector<std::string>{"Orvi/instance.json", "Orvi/notes.md", "mods/a.jar", "options.txt"}));
  EXPECT_FALSE(copied->instance.config.link);
  // The linked version's name means nothing without its `versions` folder. The id is built anew
  // from loader and game version: fabric, 0.15.0 and 1.20.1.
  EXPECT_EQ(copied->instance.config.version_id, "fabric-loader-0.15.0-1.20.1");
  EXPECT_EQ(read_instance_notes(root, "Mine").value(), "my notes");

  // A file named like the launcher's own folder in the game folder: the record cannot be written
  // and the new folder goes away again.
  write_file(other / "Orvi", "not a folder");
  auto no_record = copy_instance(root, {"linked", "Blocked", "Blocked", false}, {}, {});
  ASSERT_FALSE(no_record.ok());
  EXPECT_EQ(no_record.error().kind, CopyError::Kind::Instance);
  EXPECT_EQ(no_record.error().to_string(), "实例设置保存失败");
  EXPECT_FALSE(stdfs::exists(root / "instances/Blocked"));

  // With the linked game folder gone, the copy must fail and name that path, not produce an
  // instance with no game files.
  stdfs::remove_all(other);
  auto gone = copy_instance(root, {"linked", "Again", "Again", false}, {}, {});
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().kind, CopyError::Kind::Io);
  EXPECT_EQ(gone.error().to_string(), "文件操作失败：" + other.string());
  EXPECT_FALSE(stdfs::exists(root / "instances/Again"));
}

// The stage folder is the launcher's own: `instances/.qorn-tmp` (with `instances` a mount of its
// own) or the game folder's `.qorn-tmp` that is a link or a bind mount to a player's folder, or is
// swapped for a link to one while the copy runs, never receives a staged file, and nothing is
// left there; a refused stage is a failed copy with the source whole.
TEST(InstanceCopy, AStageFolderThatIsALinkOrAMountIsNeverStagedIn) {
  // The first two are in place before the copy starts and must be refused. The last one appears
  // halfway and must do no harm.
  enum class Planted { Link, Mount, SwappedForALink };
  struct Case {
    const char* what;
    bool instances_mounted;
    Planted planted;
  };
  const Case cases[] = {{"instances/.qorn-tmp a link", true, Planted::Link},
                        {"instances/.qorn-tmp a bind mount", true, Planted::Mount},
                        {"instances/.qorn-tmp swapped during the copy", true, Planted::SwappedForALink},
                        {".qorn-tmp a link", false, Planted::Link},
                        {".qorn-tmp swapped during the copy", false, Planted::SwappedForALink}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    orvi_test::TempDir tmp;
    const stdfs::path root = tmp / "game";
    const stdfs::path player = tmp / "PlayerStuff";
    write_file(player / "mine.txt", "mine");
    // Declared after `tmp` and so destroyed before it: the mounts are dealt with while the
    // temporary folder still exists.
    orvi_test::BindMounts mounts;
    if (c.instances_mounted && !mounts.tmpfs(root / "instances")) GTEST_SKIP() << "no mount allowed here";
    for (int i = 0; i < 50; ++i) write_file(root / "instances/src/mods" / ("m" + std::to_string(i) + ".jar"), "jar");
    // With `instances` a file system of its own, the stage lies inside it, because a rename cannot
    // move a folder from one file system to another.
    const stdfs::path stage = c.instances_mounted ? root / "instances/.qorn-tmp" : root / ".qorn-tmp";
    if (c.planted == Planted::Link) {
      stdfs::create_directories(stage.parent_path());
      stdfs::create_directory_symlink(player, stage);
    } else if (c.planted == Planted::Mount) {
      ASSERT_TRUE(mounts.mount(player, stage));
    }
    int files = 0;
    const auto swap = [&](const CopyProgress&) {
      // Counting happens only in the swapped case, since || stops at the first true operand.
      // Comparing with exactly 10 makes the swap happen once, with many of the 50 files still to
      // copy.
      if (c.planted != Planted::SwappedForALink || ++files != 10) return;
      stdfs::rename(stage, stage.parent_path() / "moved-away");
      stdfs::create_directory_symlink(player, stage);
    };
    const auto copied = copy_folder_to_new_instance(root, "copy", root / "instances/src", true, {}, [] { return false; }, swap);
    if (c.planted == Planted::SwappedForALink) {
      // The copy keeps to the folder it began in, not to whatever its path now leads to. All 50
      // files arrive and the renamed stage ends up empty.
      EXPECT_TRUE(copied.ok()) << copied.error().to_string();
      EXPECT_EQ(files_below(root / "instances/copy").size(), 50u);
      EXPECT_TRUE(stdfs::is_empty(stage.parent_path() / "moved-away")) << "nothing left in the stage it began in";
    } else {
      ASSERT_FALSE(copied.ok());
      EXPECT_EQ(copied.error().kind, CopyError::Kind::Stage);
      EXPECT_FALSE(stdfs::exists(root / "instances/copy"));
    }
    // The check that matters in every case: no staged file was written to the player's folder and
    // its own file was not removed.
    EXPECT_EQ(files_below(player), std::vector<std::string>{"mine.txt"});
    EXPECT_EQ(files_below(root / "instances/src/mods").size(), 50u);
  }
}

TEST(InstanceTrash, MovesTheWholeFolderToTheTrash) {
  orvi_test::TempDir tmp;
  const stdfs::path root = tmp / "game";
  const stdfs::path& data = orvi_test::trash_data_home();
  write_file(root / "instances/old/saves/w/level.dat", "lvl");
  put_copy_record(root, "old", R"({"format":2,"name":"Old","gameVersion":"1","createdAt":1})");
  // A folder without a record is not an instance. It is answered with NotFound and must still be
  // there at the end.
  stdfs::create_directories(root / "instances/no-record");

  EXPECT_EQ(move_instance_to_recycle_bin(root, "no-record").error().kind, CopyError::Kind::NotFound);
  EXPECT_EQ(move_instance_to_recycle_bin(root, "..").error().kind, CopyError::Kind::Instance);
  auto moved = move_instance_to_recycle_bin(root, "old");
  ASSERT_TRUE(moved.ok()) << moved.error().to_string();
  EXPECT_FALSE(stdfs::exists(root / "instances/old"));
  // The desktop trash keeps the content under `files` and a note of where it came from under
  // `info`. Both are needed for a file manager to restore the folder.
  EXPECT_TRUE(stdfs::exists(data / "Trash/files/old/saves/w/level.dat"));
  const std::string info = read_file(data / "Trash/info/old.trashinfo");
  EXPECT_NE(info.find("Path=" + (root / "instances/old").string()), std::string::npos) << info;
  EXPECT_TRUE(stdfs::is_directory(root / "instances/no-record"));
}

TEST(ForeignImport, CopiesTheGameFolderAndCarriesPrismDataOver) {
  orvi_test::TempDir tmp;
  const stdfs::path root = tmp / "game";
  const stdfs::path mmc = tmp / "prism/instances/Pack";
  const stdfs::path folder = mmc / ".minecraft";
  write_file(folder / "mods/a.jar", "a");
  write_file(folder / "saves/W/level.dat", "lvl");
  // Another launcher's record is left out at the top of the game folder whatever its case, while
  // config/instance.json is the game's own and stays.
  write_file(folder / "INSTANCE.JSON", "foreign");
  write_file(folder / "config/instance.json", "kept");
  write_file(folder / "minecraftinstance.json", "{}");
  write_file(tmp / "prism/libraries/local.jar", "lib");
  stdfs::create_directories(root / "instances/Pack");

  MmcImport data;
  // The second target climbs out of the library folder: from Orvi/libraries it would end as
  // Orvi/escape.jar. It is passed over and the import goes on.
  data.libraries = {{tmp / "prism/libraries/local.jar", "x/local.jar"}, {tmp / "prism/libraries/local.jar", "../escape.jar"}};
  data.patches = InstancePatches{1, false, {}};
  MetaPatch forge;
  forge.uid = "net.minecraftforge";
  forge.main_class = "net.minecraft.launchwrapper.Launch";
  data.patches->patches.push_back(forge);
  data.notes = "from prism";
  data.jar_mods = {"OldMod.zip"};
  // Below the lowest limit accepted: the 100 is raised to 512 in the stored record, while the
  // recommended 6144 is kept as given.
  data.overrides.memory = MemoryOverride{false, 100};
  data.recommended_memory_mb = 6144;

  // The last two paths differ: `folder` is the game folder whose files are copied, `mmc` the
  // instance folder around it, which is handed to the reader.
  ForeignImportRequest req{root, "Pack", "1.12.2", LoaderRef{LoaderKind::Forge, "14.23.5.2860"},
                           launcher_core::external::Launcher::Prism, folder, mmc, {}};
  orvi_test::LogCapture logs;
  auto imported = import_foreign_instance(req, [&](const stdfs::path& f) -> launcher_core::Result<MmcImport, launcher_core::meta::MetaError> {
    EXPECT_EQ(f, mmc);
    return data;
  }, {}, {});
  ASSERT_TRUE(imported.ok()) << imported.error().to_string();
  // `Pack` is taken by the folder made above, so the new folder gets a number. The name shown to
  // the player stays as asked.
  EXPECT_EQ(imported->instance.id, "Pack (2)");
  EXPECT_EQ(imported->instance.config.name, "Pack");
  EXPECT_EQ(imported->instance.config.version_id, "1.12.2");  // Forge among the patches
  EXPECT_EQ(imported->instance.config.recommended_memory_mb, 6144u);
  EXPECT_EQ(imported->instance.config.overrides.memory->max_memory_mb, 512u);
  const stdfs::path dir = root / "instances/Pack (2)";
  EXPECT_EQ(files_below(dir), (std::vector<std::string>{"Orvi/instance.json", "Orvi/libraries/x/local.jar", "Orvi/notes.md",
                                                        "Orvi/patches.json", "config/instance.json", "mods/a.jar",
                                                        "saves/W/level.dat"}));
  EXPECT_FALSE(stdfs::exists(root / "instances/Pack (2)/Orvi/escape.jar"));
  // A jar mod the patches cannot carry is told: a notice and a line in the notes.
  ASSERT_EQ(imported->notices.size(), 1u);
  EXPECT_EQ(imported->notices[0].text.key, "jobText.notice.jarModsLeftOut");
  EXPECT_NE(imported->notices[0].words.find("OldMod.zip"), std::string::npos);
  // The line comes first: the notes are shown from their start (and read up to a cap).
  EXPECT_EQ(read_file(dir / "Orvi/notes.md"), jar_mods_left_out_note({"OldMod.zip"}) + "\nfrom prism");

  // Data that cannot be read: a plain import with the loader's own version id.
  req.name = "Other";
  auto plain = import_foreign_instance(req, [](const stdfs::path&) -> launcher_core::Result<MmcImport, launcher_core::meta::MetaError> {
    return launcher_core::err(launcher_core::meta::MetaError::not_found("mmc-pack.json"));
  }, {}, {});
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->instance.config.version_id, "1.12.2-forge-14.23.5.2860");
  EXPECT_FALSE(stdfs::exists(root / "instances/Other/Orvi/patches.json"));
  bool warned = false;
  for (const auto& r : logs.records()) warned = warned || r.message == "读取 Prism/MultiMC 补丁失败，按普通实例导入";
  EXPECT_TRUE(warned);

  // A cancelled import leaves nothing behind.
  req.name = "Gone";
  // The reader is empty here, and the cancellation is noticed without its being called.
  EXPECT_EQ(import_foreign_instance(req, {}, [] { return true; }, {}).error().kind, CopyError::Kind::Cancelled);
  EXPECT_FALSE(stdfs::exists(root / "instances/Gone"));

  // Cancelled once the copy is in place, with `instances` a link: the folder still goes, within
  // the instances folder as it is reached, and nothing is left set aside.
  const stdfs::path elsewhere = tmp / "elsewhere";
  stdfs::create_directories(elsewhere);
  ForeignImportRequest linked = req;
  linked.game_dir = tmp / "linked-game";
  stdfs::create_directories(linked.game_dir);
  stdfs::create_directory_symlink(elsewhere, linked.game_dir / "instances");
  linked.name = "Late";
  // Says yes only once the finished folder shows up behind the link, so the import is cancelled
  // after the copy was put in place and has to take it away again.
  const auto late = import_foreign_instance(linked, {}, [&] { return stdfs::exists(elsewhere / "Late"); }, {});
  EXPECT_EQ(late.error().kind, CopyError::Kind::Cancelled);
  EXPECT_TRUE(stdfs::is_empty(elsewhere));
}

// A Forge instance starts from the plain game version only when its patches carry Forge: the
// Forge uid in any case with a main class, libraries or tweakers, or a forgepatches uid with
// libraries or maven files; other keys are no Forge.
// A patch naming thousands of long jar mods makes a notice and a notes line of bounded size:
// the first names, each cut, and how many more.
TEST(ForeignImport, JarModNamesAreBoundedWithACountOfTheRest) {
  std::vector<std::string> names;
  // Every name is over 1000 characters, about five million in all, so an uncut list would be far
  // above the limits checked below.
  for (int i = 0; i < 5000; ++i) names.push_back(std::to_string(i) + std::string(1000, 'x'));
  const auto notice = launcher_core::instance::jar_mods_left_out_notice(names);
  EXPECT_EQ(notice.text.key, "jobText.notice.jarModsLeftOutMore");
  // 20 of the 5000 names are shown, which leaves 4980.
  EXPECT_EQ(notice.text.args.at("more"), "4980");
  ASSERT_EQ(notice.text.lists.at("names").size(), launcher_core::instance::kJarModNamesShown);
  // A shown name is cut to 80 characters, here the digit and 79 of the x. Twenty of them make
  // 1600, well within the 4096 allowed for the notice.
  EXPECT_EQ(notice.text.lists.at("names")[0], "0" + std::string(79, 'x'));
  EXPECT_LT(notice.words.size(), 4096u);
  const std::string note = jar_mods_left_out_note(names);
  EXPECT_LT(note.size(), 8192u);
  EXPECT_NE(note.find(" and 4980 more\n"), std::string::npos) << note;
  EXPECT_NE(note.find("，另有 4980 个"), std::string::npos) << note;
  // Up to the shown count nothing is cut and the plain key names them.
  const std::vector<std::string> few(names.begin(), names.begin() + 20);
  EXPECT_EQ(launcher_core::instance::jar_mods_left_out_notice({"a", "b"}).text.key, "jobText.notice.jarModsLeftOut");
  // Twenty is the limit itself: with exactly that many names none is counted as left over.
  EXPECT_EQ(launcher_core::instance::shown_jar_mods(few).more, 0u);
}

TEST(ForeignImport, APrismForgeInstanceUsesItsPatchesOnlyWhenTheyCarryForge) {
  orvi_test::TempDir tmp;
  const stdfs::path root = tmp / "game";
  const stdfs::path mmc = tmp / "prism/instances/Pack";
  write_file(mmc / ".minecraft/options.txt", "x");
  stdfs::create_directories(root / "instances");
  PatchLibrary lib;
  lib.name = "net.minecraftforge:forge:1.12.2-14.23.5.2860";
  // A uid, what its patch carries, and the version id expected. The plain 1.12.2 means the patches
  // supply Forge; the longer id means they do not, and the loader's own version is used. Libraries
  // count for the Forge uid, but a main jar or maven files do not; for a forgepatches uid maven
  // files count and a main class does not.
  struct Case {
    std::string uid;
    std::function<void(MetaPatch&)> fill;
    std::string version_id;
  } cases[] = {
      {"NET.MinecraftForge", [](MetaPatch& p) { p.main_class = "net.minecraft.launchwrapper.Launch"; }, "1.12.2"},
      {"net.minecraftforge", [&](MetaPatch& p) { p.libraries = {lib}; }, "1.12.2"},
      {"net.minecraftforge", [](MetaPatch& p) { p.minecraft_arguments = "--tweakClass x"; }, "1.12.2-forge-14.23.5.2860"},
      {"net.minecraftforge", [&](MetaPatch& p) { p.main_jar = lib; }, "1.12.2-forge-14.23.5.2860"},
      {"net.minecraftforge", [&](MetaPatch& p) { p.maven_files = {lib}; }, "1.12.2-forge-14.23.5.2860"},
      {"org.Custom.ForgePatches", [&](MetaPatch& p) { p.maven_files = {lib}; }, "1.12.2"},
      {"org.custom.forgepatches", [](MetaPatch& p) { p.main_class = "x.Main"; }, "1.12.2-forge-14.23.5.2860"},
  };
  int n = 0;
  for (const auto& c : cases) {
    MmcImport data;
    data.patches = InstancePatches{1, false, {}};
    MetaPatch patch;
    patch.uid = c.uid;
    c.fill(patch);
    data.patches->patches.push_back(patch);
    // A new name for each case, so each import gets a folder of its own and no number is added.
    ForeignImportRequest req{root, "Pack " + std::to_string(++n), "1.12.2", LoaderRef{LoaderKind::Forge, "14.23.5.2860"},
                             launcher_core::external::Launcher::Prism, mmc / ".minecraft", mmc, {}};
    auto imported = import_foreign_instance(
        req, [&](const stdfs::path&) -> launcher_core::Result<MmcImport, launcher_core::meta::MetaError> { return data; },
        {}, {});
    ASSERT_TRUE(imported.ok()) << imported.error().to_string();
    EXPECT_EQ(imported->instance.config.version_id, c.version_id) << c.uid << " #" << n;
  }
}
