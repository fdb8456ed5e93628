// The ledger of the launcher's own work: a note is on disk before the work it names, a settled
// note is gone, and the next ledger over the folder reads what was never settled. A record is a
// claim: only a plain absolute path of a known kind's form, inside a place of that kind reached
// without a link or a mount, of the kind's shape, is taken; any other record goes and touches
// nothing. A ledger folder that is a link or a mount is never read nor written, and a start reads
// a bounded number of records.
#include "core/fs/own_work.h"

#include <gtest/gtest.h>

#include <string>

#include "core/content/archives/world.h"
#include "core/fs/leftovers.h"
#include "support/bind_mounts.h"
#include "support/temp_dir.h"

using launcher_core::fs::OwnKind;
using launcher_core::fs::OwnWork;
namespace fsys = std::filesystem;
namespace archives = launcher_core::content::archives;

namespace {

const std::string kHex(32, 'a');
const std::string kIncoming = ".qorn-incoming-0f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b";

// A record as an earlier run (or another program) left it.
void plant(const fsys::path& records, const std::string& name, const std::string& bytes) {
  orvi_test::write_file(records / name, bytes);
}

std::string record_name(size_t i) {
  std::string hex = std::to_string(i);
  return std::string(32 - hex.size(), 'b') + hex;
}

size_t entries_in(const fsys::path& dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fsys::directory_iterator(dir)) ++n;
  return n;
}

}  // namespace

TEST(OwnWork, WhatWasNeverSettledIsReadByTheNextLedger) {
  orvi_test::TempDir dir;
  const fsys::path records = dir / "own-work";
  const fsys::path saves = dir / "saves";
  const auto kind = archives::incoming_world_kind([&] { return std::vector{saves}; });
  const fsys::path cut = saves / kIncoming;
  const fsys::path placed = saves / ".qorn-incoming-1f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b";
  {
    OwnWork run(records);
    run.know(kind);
    EXPECT_TRUE(run.earlier().empty());
    OwnWork::Note a = OwnWork::note(&run, cut);
    OwnWork::Note b = OwnWork::note(&run, placed);
    // This run's own notes are never its earlier work, even when read after they were written.
    EXPECT_TRUE(run.earlier().empty());
    // Read back as the next start would while this run works: the notes are on disk already.
    OwnWork other(records);
    other.know(kind);
    EXPECT_EQ(other.earlier().size(), 2u);
    b.settle();
    (void)OwnWork::note(nullptr, dir / "nowhere").settle();  // no ledger: nothing recorded
  }
  plant(records, std::string(32, 'f'), "");  // damaged: names nothing
  plant(records, "not-a-record", "/etc");
  orvi_test::write_file(cut / "x", "half");

  OwnWork next(records);
  next.know(kind);
  EXPECT_EQ(next.earlier(), std::vector<fsys::path>{cut});
  EXPECT_FALSE(fsys::exists(records / std::string(32, 'f')));
  const auto taken = archives::own_incoming_world_leftovers(next, kind);
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_TRUE(next.earlier().empty());
  EXPECT_EQ(orvi_test::read_file(records / "not-a-record"), "/etc");
  EXPECT_EQ(entries_in(records), 1u);
}

// Planted records of every form a taker knows, each naming a player's file or folder in a way no
// run of the launcher writes: none of them touches what it names, and each record goes. The
// launcher's own records beside them are taken.
TEST(OwnWork, ARecordIsAClaimOnlyInsideItsKindsPlacesWithoutALinkOnTheWay) {
  orvi_test::TempDir dir;
  const fsys::path g = dir / "game";
  const fsys::path saves = g / "instances/a/saves";
  const fsys::path outside = dir / "Documents";
  const fsys::path records = dir / "data/own-work";
  orvi_test::write_file(outside / "notes.txt", "mine");
  orvi_test::write_file(outside / ("." + std::string("photos.") + kHex + ".tmp") / "p.jpg", "photo");
  orvi_test::write_file(outside / (".x.jar." + kHex + ".tmp.jar"), "mine");
  orvi_test::write_file(outside / "saves" / kIncoming / "level.dat", "world");
  orvi_test::write_file(outside / "World/level.dat", "world");
  orvi_test::write_file(g / "instances/a/mods/sodium.jar", "mod");
  orvi_test::write_file(saves / "MyWorld/level.dat", "world");
  // Of the staged forms, but where no processor stages: a world's folder, an instance's mods, a
  // version's folder deeper than its own files.
  const fsys::path world_region = saves / "MyWorld" / (".region." + kHex + ".tmp");
  const fsys::path mods_jar = g / "instances/a/mods" / (".sodium.jar." + kHex + ".tmp.jar");
  const fsys::path deep_version = g / "versions/1.20/natives" / (".x.jar." + kHex + ".tmp.jar");
  orvi_test::write_file(world_region / "r.0.0.mca", "region");
  orvi_test::write_file(mods_jar, "mod");
  orvi_test::write_file(deep_version, "native");
  orvi_test::write_file(outside / "lib" / (".y.jar." + kHex + ".tmp.jar"), "mine");
  fsys::create_directories(g / "libraries");
  fsys::create_directory_symlink(outside / "lib", g / "libraries/linked");
  fsys::create_directory_symlink(outside / "World", saves / ".qorn-incoming-2f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b");
  orvi_test::BindMounts mounts;
  const bool bound = mounts.mount(outside / "lib", g / "libraries/bound");

  // The launcher's own, cut off: taken.
  const fsys::path own_file = g / "libraries/net/x" / (".x.jar." + kHex + ".tmp.jar");
  const fsys::path own_world = saves / ".qorn-incoming-3f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b";
  const fsys::path own_version = g / "versions/1.20" / (".1.20.jar." + kHex + ".tmp.jar");
  const fsys::path own_top = g / (".libraries." + kHex + ".tmp");
  orvi_test::write_file(own_version, "half");
  orvi_test::write_file(own_top / "net/x.jar", "half");
  orvi_test::write_file(own_file, "half");
  orvi_test::write_file(own_world / "level.dat", "half");

  const std::string jar = "/.a.jar." + kHex + ".tmp.jar";
  struct Planted {
    const char* what;
    std::string bytes;
  };
  const Planted planted[] = {
      {"a NUL after a player's file", (outside / "notes.txt").string() + std::string(1, '\0') + jar},
      {"a NUL after an instance's mod", (g / "instances/a/mods/sodium.jar").string() + std::string(1, '\0') + jar},
      {"a NUL after a world", (saves / "MyWorld").string() + std::string(1, '\0') + "/" + kIncoming},
      {"a relative path", "libraries/net/x/.x.jar." + kHex + ".tmp.jar"},
      {"a way up", (g / "libraries/../../Documents" / (".x.jar." + kHex + ".tmp.jar")).string()},
      {"a name of no kind", (outside / "notes.txt").string()},
      {"a staged folder's form outside", (outside / (".photos." + kHex + ".tmp")).string()},
      {"a staged file's form outside", (outside / (".x.jar." + kHex + ".tmp.jar")).string()},
      {"an incoming world outside", (outside / "saves" / kIncoming).string()},
      {"a link on the way", (g / "libraries/linked" / (".y.jar." + kHex + ".tmp.jar")).string()},
      {"a mount on the way", (g / "libraries/bound" / (".y.jar." + kHex + ".tmp.jar")).string()},
      {"an incoming world that is a link", (saves / ".qorn-incoming-2f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b").string()},
      {"a world below saves, not right in it", (saves / "MyWorld" / kIncoming).string()},
      {"not UTF-8", (g / "libraries/\xff" / (".x.jar." + kHex + ".tmp.jar")).string()},
      {"a trailing newline", own_file.string() + "\n"},
      {"a doubled separator", (g / "libraries").string() + "//net/x/.x.jar." + kHex + ".tmp.jar"},
      {"a staged folder's form inside a world", world_region.string()},
      {"a staged file's form in an instance's mods", mods_jar.string()},
      {"a staged file's form deeper in a version", deep_version.string()},
  };
  size_t i = 0;
  for (const auto& p : planted) plant(records, record_name(i++), p.bytes);
  plant(records, record_name(i++), own_file.string());
  plant(records, record_name(i++), own_world.string());
  plant(records, record_name(i++), own_version.string());
  plant(records, record_name(i++), own_top.string());

  OwnWork next(records);
  for (auto& kind : launcher_core::fs::staged_output_kinds(g)) next.know(std::move(kind));
  const auto world_kind = archives::incoming_world_kind([&] { return std::vector{saves}; });
  next.know(world_kind);
  EXPECT_EQ(launcher_core::fs::take_own_staged_outputs(next, g), 3u);
  const auto worlds = archives::own_incoming_world_leftovers(next, world_kind);
  ASSERT_EQ(worlds.size(), 1u);
  launcher_core::fs::remove_set_aside(worlds);

  EXPECT_FALSE(fsys::exists(own_file));
  EXPECT_FALSE(fsys::exists(own_world));
  EXPECT_FALSE(fsys::exists(own_version));
  EXPECT_FALSE(fsys::exists(own_top));
  EXPECT_EQ(entries_in(records), 0u) << "every record goes";
  EXPECT_EQ(orvi_test::read_file(world_region / "r.0.0.mca"), "region");
  EXPECT_EQ(orvi_test::read_file(mods_jar), "mod");
  EXPECT_EQ(orvi_test::read_file(deep_version), "native");
  EXPECT_EQ(orvi_test::read_file(outside / "notes.txt"), "mine");
  EXPECT_EQ(orvi_test::read_file(outside / ("." + std::string("photos.") + kHex + ".tmp") / "p.jpg"), "photo");
  EXPECT_EQ(orvi_test::read_file(outside / (".x.jar." + kHex + ".tmp.jar")), "mine");
  EXPECT_EQ(orvi_test::read_file(outside / "saves" / kIncoming / "level.dat"), "world");
  EXPECT_EQ(orvi_test::read_file(outside / "World/level.dat"), "world");
  EXPECT_EQ(orvi_test::read_file(outside / "lib" / (".y.jar." + kHex + ".tmp.jar")), "mine");
  EXPECT_EQ(orvi_test::read_file(g / "instances/a/mods/sodium.jar"), "mod");
  EXPECT_EQ(orvi_test::read_file(saves / "MyWorld/level.dat"), "world");
  EXPECT_TRUE(fsys::is_symlink(saves / ".qorn-incoming-2f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b"));
  if (!bound) GTEST_SKIP() << "no bind mount allowed here: the mounted row was not tried";
}

// A ledger folder that is a link, or a bind mount, to a player's folder holding 32-hex names (an
// MD5-named photo, an empty file, a draft of a temporary's form): nothing there is read, deleted
// or written, and the work goes unrecorded.
TEST(OwnWork, ALedgerFolderThatIsALinkOrAMountIsNeverUsed) {
  for (const bool mounted : {false, true}) {
    SCOPED_TRACE(mounted ? "a bind mount" : "a link");
    orvi_test::TempDir dir;
    const fsys::path player = dir / "Photos";
    const fsys::path records = dir / "data/own-work";
    orvi_test::write_file(player / kHex, "");
    orvi_test::write_file(player / std::string(32, 'c'), std::string(20 * 1024, 'p'));
    orvi_test::write_file(player / std::string(32, 'd'), (dir / "missing").string());
    orvi_test::write_file(player / (".draft." + kHex + ".tmp"), "draft");
    fsys::create_directories(records.parent_path());
    orvi_test::BindMounts mounts;
    if (mounted) {
      if (!mounts.mount(player, records)) GTEST_SKIP() << "no bind mount allowed here";
    } else {
      fsys::create_directory_symlink(player, records);
    }
    OwnWork own(records);
    for (auto& kind : launcher_core::fs::staged_output_kinds(dir / "game")) own.know(std::move(kind));
    EXPECT_EQ(launcher_core::fs::take_own_staged_outputs(own, dir / "game"), 0u);
    EXPECT_TRUE(own.earlier().empty());
    OwnWork::Note note = OwnWork::note(&own, dir / "game/libraries" / (".x.jar." + kHex + ".tmp.jar"));
    note.settle();
    EXPECT_EQ(entries_in(player), 4u);
    EXPECT_EQ(orvi_test::read_file(player / std::string(32, 'd')), (dir / "missing").string());
    EXPECT_EQ(orvi_test::read_file(player / (".draft." + kHex + ".tmp")), "draft");
  }
}

// Many planted records: a start reads a bounded number of them, keeps fewer, and the next start
// goes on with the rest; nothing they name is touched.
TEST(OwnWork, AStartReadsABoundedNumberOfRecords) {
  orvi_test::TempDir dir;
  const fsys::path g = dir / "game";
  const fsys::path records = dir / "own-work";
  fsys::create_directories(records);
  const size_t planted = OwnWork::kReadRecords + 500;
  const std::string missing = (g / "libraries" / (".x.jar." + kHex + ".tmp.jar")).string();
  for (size_t i = 0; i < planted; ++i) plant(records, record_name(i), i % 2 ? missing : std::string("/"));
  {
    OwnWork start(records);
    for (auto& kind : launcher_core::fs::staged_output_kinds(g)) start.know(std::move(kind));
    EXPECT_EQ(launcher_core::fs::take_own_staged_outputs(start, g), 0u);
    const size_t left = entries_in(records);
    EXPECT_GE(left, planted - OwnWork::kReadRecords);
    EXPECT_LT(left, planted);
  }
  for (int start = 0; start < 3 && entries_in(records) > 0; ++start) {
    OwnWork next(records);
    for (auto& kind : launcher_core::fs::staged_output_kinds(g)) next.know(std::move(kind));
    (void)launcher_core::fs::take_own_staged_outputs(next, g);
  }
  EXPECT_EQ(entries_in(records), 0u);
}
