/*
 * Builds small game and data directories and checks what the storage scan counts against what
 * cleaning removes. The scan and the clean take the same ScanInputs, so most tests scan, clean and
 * scan again, expecting the freed bytes to match and nothing to be left over. File ages are set
 * against the fixed time kNow, which is passed in as the current time, so results do not depend on
 * the clock. Unused versions have their own pair of calls, one that lists and one that removes,
 * and both must respect held paths, links and mounts. Mount cases need bind mounts and are skipped
 * where those are not allowed.
 */
#include "core/storage/storage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>

#include <set>

#include "support/bind_mounts.h"
#include "support/temp_dir.h"

namespace stdfs = std::filesystem;
using namespace launcher_core::storage;
using orvi_test::write_file;

namespace {

// Only files passed through age() have a time related to this; others carry the real time of
// writing.
constexpr int64_t kNow = 1'800'000'000;

// Sets a file's modification time to `hours_ago` hours before kNow.
void age(const stdfs::path& p, int hours_ago) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = kNow - hours_ago * 3600;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  // AT_SYMLINK_NOFOLLOW sets the time of a link itself, not of its target. A failed ASSERT leaves
  // only this helper, and the calling test goes on.
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

// Writes the record through which an instance lays claim to its game version and loader.
void record(const stdfs::path& g, const std::string& id, const std::string& body) {
  write_file(g / "instances" / id / "Orvi/instance.json", body);
}

}  // namespace

TEST(Storage, EmptyGameDirectoryMeasuresZero) {
  orvi_test::TempDir tmp;
  // The game directory is never created, and a missing one has to measure zero without failing.
  // The exclamation mark in its name is what sets path_has_bang.
  ScanInputs in{tmp / "nowhere!", tmp / "data", {}, std::nullopt, kNow};
  // The two newest logs are always kept, so with just two there is no cache to count or clean.
  write_file(tmp / "data/logs/a.log", "1");
  write_file(tmp / "data/logs/b.log", "2");
  auto r = scan_storage(in);
  EXPECT_EQ(r.total_bytes, 0);
  EXPECT_EQ(r.cache_files, 0u);
  EXPECT_TRUE(r.path_has_bang);
  EXPECT_EQ(clean_cache(in), (CacheCleanResult{0, 0}));
}

TEST(Storage, ScanCountsEachPartOnceAndCleaningRemovesExactlyTheCache) {
  orvi_test::TempDir tmp;
  const stdfs::path g = tmp / "game";
  const stdfs::path d = tmp / "data";
  // The sizes differ from file to file, so a wrong sum points to the file that was missed or
  // counted twice.
  write_file(g / "instances/a/mods/m.jar", std::string(150, 'm'));
  write_file(g / "instances/a/Orvi/backups/w.zip", std::string(100, 'b'));
  write_file(g / "versions/1.20.1/1.20.1.jar", std::string(10, 'v'));
  write_file(g / "libraries/x.jar", std::string(20, 'l'));
  write_file(g / "assets/o", std::string(30, 'a'));
  write_file(g / ".qorn-java/java", std::string(40, 'j'));
  write_file(tmp / "big/outside", std::string(1000, 'x'));
  stdfs::create_directory_symlink(tmp / "big", g / "versions/link");   // never followed
  write_file(g / ".qorn-store/thumbs/t1.jpg", std::string(5, 't'));
  write_file(g / ".qorn-store/.staging/s", std::string(6, 's'));
  // The link is removed with the staging folder's content but adds neither bytes nor a file to the
  // counts, and its target has to survive.
  stdfs::create_symlink(tmp / "big/outside", g / ".qorn-store/.staging/link");
  write_file(g / ".qorn-temp-old/x", std::string(7, 'o'));
  // Only names that begin with exactly .qorn-temp are old temporary folders. This one and the
  // upper-case one below must be neither counted nor removed.
  write_file(g / ".qorn-tmp/keep", "k");
  write_file(g / ".QORN-TEMP/x", "k");
  write_file(g / "libraries/old.jar.part", std::string(8, 'p'));
  // Leftovers count after 24 hours, so 25 is old enough and 23 is not. The one under screenshots
  // is older still, but that folder is not searched.
  age(g / "libraries/old.jar.part", 25);
  write_file(g / "libraries/new.jar.part", "p");
  age(g / "libraries/new.jar.part", 23);
  write_file(g / "screenshots/x.part", "p");
  age(g / "screenshots/x.part", 48);
  write_file(d / "logs/1.log", std::string(9, 'l'));
  // With three logs aged 3, 2 and 1 hours, only the oldest falls outside the two that are kept.
  age(d / "logs/1.log", 3);
  write_file(d / "logs/2.log", "2");
  age(d / "logs/2.log", 2);
  write_file(d / "logs/3.log", "3");
  age(d / "logs/3.log", 1);
  write_file(tmp / "custom-backups/x.zip", std::string(11, 'c'));

  ScanInputs in{g, d, {}, tmp / "custom-backups", kNow};
  auto r = scan_storage(in);
  EXPECT_EQ(r.instances_bytes, 150);
  // 100 bytes from the instance's own backup folder and 11 from the custom one. The 100 are left
  // out of instances_bytes above.
  EXPECT_EQ(r.backups_bytes, 111);
  // 60 is the version jar, the library and the asset (10 + 20 + 30); 9 is the two part files (8 +
  // 1).
  EXPECT_EQ(r.shared_game_bytes, 60 + 9);  // the part files in libraries count here too
  EXPECT_EQ(r.java_bytes, 40);
  EXPECT_EQ(r.cache_bytes, 5 + 6 + 7 + 8 + 9);
  // One file each from the thumbnails, the staging folder, the old temporary folder, the download
  // leftovers and the logs.
  EXPECT_EQ(r.cache_files, 5u);
  EXPECT_EQ(r.total_bytes, 150 + 111 + 69 + 40 + 35);
  EXPECT_FALSE(r.path_has_bang);

  // A backup folder inside the instances is not counted twice.
  in.backup_dir = g / "instances/a/Orvi/backups";
  EXPECT_EQ(scan_storage(in).backups_bytes, 100);

  // A running job holds the staging entry: it is neither counted nor removed.
  in.keep = {g / ".qorn-store/.staging/s"};
  EXPECT_EQ(scan_storage(in).cache_bytes, 5 + 7 + 8 + 9);
  auto cleaned = clean_cache(in);
  // The result holds bytes and then files. The held staging file takes 6 bytes and one file off
  // the scan's figures, and the removed link is not reported.
  EXPECT_EQ(cleaned, (CacheCleanResult{5 + 7 + 8 + 9, 4}));
  EXPECT_TRUE(stdfs::exists(g / ".qorn-store/.staging/s"));
  // symlink_status looks at the link itself; a plain exists would follow it and also report false
  // for a link left dangling.
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(g / ".qorn-store/.staging/link")));
  EXPECT_TRUE(stdfs::exists(tmp / "big/outside"));
  // The thumbnail folder is emptied but stays, while an old temporary folder goes as a whole.
  EXPECT_TRUE(stdfs::exists(g / ".qorn-store/thumbs"));
  EXPECT_FALSE(stdfs::exists(g / ".qorn-temp-old"));
  EXPECT_TRUE(stdfs::exists(g / ".qorn-tmp/keep") && stdfs::exists(g / ".QORN-TEMP/x"));
  EXPECT_TRUE(stdfs::exists(g / "libraries/new.jar.part") && stdfs::exists(g / "screenshots/x.part"));
  EXPECT_FALSE(stdfs::exists(d / "logs/1.log"));
  EXPECT_TRUE(stdfs::exists(d / "logs/2.log") && stdfs::exists(d / "logs/3.log"));
  EXPECT_EQ(scan_storage(in).cache_bytes, 0);
}

TEST(Storage, DownloadLeftoverNamesAndDepth) {
  orvi_test::TempDir tmp;
  const stdfs::path g = tmp.path();
  // Three of these count: .part.s followed by digits, .part.meta and plain .part. An s with
  // nothing or with a letter after it does not, nor does .partial.
  const char* names[] = {"a.part.s12", "a.part.meta", "a.part.s", "a.part.sx1", "a.partial", "top.part"};
  for (const char* n : names) {
    write_file(g / "versions" / n, "x");
    age(g / "versions" / n, 100);
  }
  write_file(g / "top.part", "x");
  age(g / "top.part", 100);
  stdfs::path deep = g / "libraries";
  // libraries is the first level and d8 the eighth, the deepest that is searched; the file in d9
  // lies one too deep.
  for (int i = 2; i <= 8; ++i) deep /= "d" + std::to_string(i);
  write_file(deep / "eighth.part", "x");
  age(deep / "eighth.part", 100);
  write_file(deep / "d9/ninth.part", "x");
  age(deep / "d9/ninth.part", 100);
  // a.part.s12, a.part.meta, versions/top.part, the game directory's own top.part, the eighth level.
  EXPECT_EQ(clean_download_leftovers(g, 86400, false, kNow).files, 5u);
  // 259200 seconds are 72 hours, still less than the 100 hours of these files. Finding all 5 again
  // also shows that the call above, with false as its third argument, removed nothing. At 400
  // hours none is old enough.
  EXPECT_EQ(clean_download_leftovers(g, 259200, false, kNow).files, 5u);
  EXPECT_EQ(clean_download_leftovers(g, 400 * 3600, false, kNow).files, 0u);
}

TEST(Storage, UnusedVersionsFollowTheInstancesAndTheirParents) {
  orvi_test::TempDir tmp;
  const stdfs::path g = tmp.path();
  // This one instance keeps three versions in use: its loader version, the 1.20.4 named here and
  // the 1.20.1 that the loader's JSON inherits from.
  record(g, "fab", R"({"format":2,"name":"F","gameVersion":"1.20.4","loader":{"kind":"fabric","version":"0.15.0"},"createdAt":1})");
  write_file(g / "versions/fabric-loader-0.15.0-1.20.4/fabric-loader-0.15.0-1.20.4.json", R"({"inheritsFrom":"1.20.1"})");
  write_file(g / "versions/1.20.1/1.20.1.json", "{}");
  write_file(g / "versions/1.20.4/1.20.4.json", "{}");
  write_file(g / "versions/old/old.json", "{}");
  write_file(g / "versions/old/old.jar", std::string(100, 'j'));
  write_file(g / "versions/old/launcher-install.json", "{}");
  stdfs::create_directories(g / "versions/old/natives-linux-x86_64");
  write_file(g / "versions/other/other.json", std::string(100, 'j'));
  write_file(g / "versions/other/launcher-install.json", "{}");
  write_file(g / "versions/modded/modded.json", "{}");
  // A file that does not belong to a plain version installation keeps the whole folder off the
  // list, because removing the version would take it along.
  write_file(g / "versions/modded/options.txt", "o");
  stdfs::create_directories(g / "versions/linked");
  // A link where a natives folder is expected also keeps a version from being offered. Its target
  // does not exist, so the link itself has to be noticed.
  stdfs::create_directory_symlink(tmp / "x", g / "versions/linked/natives-a");
  write_file(g / "versions/.hidden/.hidden.json", "{}");
  write_file(g / "versions/busy/busy.json", "{}");

  const KeepSet keep = {g / "versions/busy"};
  auto list = unused_versions(g, {}, keep);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, "old");
  // old.json (2), old.jar (100) and launcher-install.json (2) make 104; the empty natives folder
  // adds nothing. The other version has 100 + 2 = 102, and the larger comes first.
  EXPECT_EQ(list[0].bytes, 104);
  EXPECT_EQ(list[1].id, "other");
  EXPECT_EQ(list[1].bytes, 102);

  // Larger sizes come first and equal ones go by id, so the order is c, a, b.
  std::vector<UnusedVersion> ties = {{"b", 1}, {"a", 1}, {"c", 2}};
  sort_unused_versions(ties);
  EXPECT_EQ(ties[0].id, "c");
  EXPECT_EQ(ties[1].id, "a");

  // A callback that answers true for every path holds everything back, from the list and from
  // removal alike.
  EXPECT_TRUE(unused_versions(g, [](const stdfs::path&) { return true; }).empty());
  EXPECT_EQ(remove_unused_versions(g, {"old"}, [](const stdfs::path&) { return true; }), (UnusedVersionsCleanResult{}));

  // Every id is checked again here, whatever the list said. Naming old twice frees its 104 bytes
  // once; 1.20.1 is in use, busy is held, modded has a file of its own, and "..", CON and the
  // empty string name no version. The hidden folder is not offered but is removed when named,
  // which adds 2 bytes and the second version.
  auto removed = remove_unused_versions(g, {"old", "old", "1.20.1", "..", "CON", "", "modded", ".hidden", "busy"}, {}, keep);
  EXPECT_EQ(removed, (UnusedVersionsCleanResult{104 + 2, 2}));
  EXPECT_FALSE(stdfs::exists(g / "versions/old"));
  EXPECT_FALSE(stdfs::exists(g / "versions/.hidden"));
  // The version called other could be removed too; it stays because it was not asked for.
  for (const char* stays : {"1.20.1", "1.20.4", "fabric-loader-0.15.0-1.20.4", "modded", "linked", "busy", "other"}) {
    EXPECT_TRUE(stdfs::exists(g / "versions" / stays)) << stays;
  }
}

// The scan and the clean walk every group alike: nothing behind a link or a mount point (as root,
// where bind mounts are allowed), at the top of a group or below it, is counted or removed, so a
// clean leaves nothing the next scan still counts.
TEST(Storage, NoGroupIsCountedOrCleanedThroughALinkOrAMount) {
  enum class Way { Link, Mount, FileMount };
  struct Case {
    const char* name;
    const char* at;  // relative to the game directory ("@" for the data directory)
    Way way;
  };
  const Case cases[] = {
      {"a linked logs folder", "@logs", Way::Link},
      {"a mounted logs folder", "@logs", Way::Mount},
      {"a file mounted on an old log", "@logs/0.log", Way::FileMount},
      {"a linked folder among the libraries", "libraries/linked", Way::Link},
      {"a folder mounted among the libraries", "libraries/mounted", Way::Mount},
      {"a mounted libraries folder", "libraries", Way::Mount},
      {"a file mounted on a download leftover", "libraries/0.jar.part", Way::FileMount},
      {"a mounted thumbnail folder", ".qorn-store/thumbs", Way::Mount},
      {"a mounted staging folder", ".qorn-store/.staging", Way::Mount},
      {"a mounted store", ".qorn-store", Way::Mount},
      {"a linked old temporary folder", ".qorn-temp-x", Way::Link},
      {"a mounted old temporary folder", ".qorn-temp-x", Way::Mount},
  };
  const bool mounts_allowed = orvi_test::bind_mounts_allowed();
  for (const auto& c : cases) {
    // Link cases run everywhere. Only mount cases are passed over, and the skip at the end of the
    // test reports that after the rest has been checked.
    if (c.way != Way::Link && !mounts_allowed) continue;
    SCOPED_TRACE(c.name);
    orvi_test::TempDir tmp, outside;
    const stdfs::path g = tmp / "game", d = tmp / "data";
    stdfs::create_directories(g);
    stdfs::create_directories(d);
    const bool logs = c.at[0] == '@';
    // The outside files are made to be just what a clean looks for: right names, 100 to 103 hours
    // old, and four of them, so that as logs two would fall outside the newest two. If the walk
    // crossed the link or mount, they would be counted and deleted.
    for (int i = 0; i < 4; ++i) {
      const stdfs::path f = outside / (std::to_string(i) + (logs ? ".log" : ".jar.part"));
      write_file(f, "12345");
      age(f, 100 + i);
    }
    write_file(outside / "thumbs/p.png", "png");  // what a mounted store holds
    // The two newer logs fill the places that are always kept. Without them the mounted 0.log
    // would be spared as a recent log, and the case would prove nothing about mounts.
    if (c.way == Way::FileMount && logs) {  // two newer logs of its own: the mounted one would be old
      for (const char* own : {"logs/new1.log", "logs/new2.log"}) {
        write_file(d / own, "n");
        age(d / own, 1);
      }
    }
    const std::set<std::string> before = orvi_test::tree_of(outside.path());
    const stdfs::path at = logs ? d / (c.at + 1) : g / c.at;
    stdfs::create_directories(at.parent_path());
    // Declared after the temporary directories, so it is destroyed before them.
    orvi_test::BindMounts mounts;
    if (c.way == Way::Link) {
      stdfs::create_directory_symlink(outside.path(), at);
    } else if (c.way == Way::Mount) {
      ASSERT_TRUE(mounts.mount(outside.path(), at));
    } else if (c.way == Way::FileMount) {
      // The file mounted has the same name as the place it goes to, 0.log or 0.jar.part, both made
      // in the loop above.
      ASSERT_TRUE(mounts.mount(outside / at.filename().string(), at));
    }
    ScanInputs in{g, d, {}, std::nullopt, kNow};
    EXPECT_EQ(scan_storage(in).cache_files, 0u);
    EXPECT_EQ(clean_cache(in), (CacheCleanResult{0, 0}));
    EXPECT_EQ(orvi_test::tree_of(outside.path()), before);
    EXPECT_EQ(scan_storage(in).cache_files, 0u);
  }
  if (!mounts_allowed) GTEST_SKIP() << "the mount cases need bind mounts (root)";
}

// A mount deeper inside a cache entry: the entry's own files are counted, removed and reported
// freed; what is mounted there stays and is never counted.
TEST(Storage, AMountInsideACacheEntryKeepsWhatIsMountedThere) {
  if (!orvi_test::bind_mounts_allowed()) GTEST_SKIP() << "needs bind mounts (root)";
  for (const char* entry : {".qorn-temp-x", ".qorn-store/thumbs/pictures", ".qorn-store/.staging/job"}) {
    SCOPED_TRACE(entry);
    orvi_test::TempDir tmp, outside;
    const stdfs::path g = tmp / "game";
    write_file(outside / "big.bin", std::string(7000, 'b'));
    write_file(g / entry / "own.bin", std::string(7, 'o'));
    orvi_test::BindMounts mounts;
    ASSERT_TRUE(mounts.mount(outside.path(), g / entry / "sub/mnt"));
    ScanInputs in{g, tmp / "data", {}, std::nullopt, kNow};
    EXPECT_EQ(scan_storage(in).cache_bytes, 7);
    // Only own.bin counts: 7 bytes and one file, although 7000 more bytes can be reached below the
    // same entry.
    EXPECT_EQ(clean_cache(in), (CacheCleanResult{7, 1}));
    EXPECT_FALSE(stdfs::exists(g / entry / "own.bin"));
    EXPECT_EQ(orvi_test::read_file(outside / "big.bin").size(), 7000u);
    // The folders leading to the mount point may remain, but they must not count as cache, or each
    // clean would leave something for the next scan to report.
    EXPECT_EQ(scan_storage(in).cache_files, 0u);
    EXPECT_EQ(clean_cache(in), (CacheCleanResult{0, 0}));
  }
}

// No version folder reached through a link or a mount point, or holding one, is offered or
// removed; a linked or mounted `versions` says why nothing is listed.
TEST(Storage, NoVersionIsOfferedOrRemovedThroughALinkOrAMount) {
  enum class Way { Link, Mount, FileMount };
  struct Case {
    const char* name;
    const char* at;       // under the game directory
    const char* outside;  // what of the outside folder goes there
    Way way;
    // True only where versions itself is the link or mount. When the mount lies deeper, the folder
    // can still be listed and just that version is left out.
    bool unlisted;        // versions_unlisted answers Linked
  };
  const Case cases[] = {
      {"a linked versions folder", "versions", "versions", Way::Link, true},
      {"a mounted versions folder", "versions", "versions", Way::Mount, true},
      {"a mounted version folder", "versions/1.20.1", "versions/1.20.1", Way::Mount, false},
      {"a mounted natives folder", "versions/1.20.1/natives-linux", "natives", Way::Mount, false},
      {"a file mounted on the game jar", "versions/1.20.1/1.20.1.jar", "versions/1.20.1/1.20.1.jar", Way::FileMount, false},
  };
  const bool mounts_allowed = orvi_test::bind_mounts_allowed();
  for (const auto& c : cases) {
    if (c.way != Way::Link && !mounts_allowed) continue;
    SCOPED_TRACE(c.name);
    orvi_test::TempDir tmp, outside;
    const stdfs::path g = tmp.path();
    write_file(outside / "versions/1.20.1/1.20.1.json", "{}");
    write_file(outside / "versions/1.20.1/1.20.1.jar", std::string(5000, 'j'));
    write_file(outside / "natives/lib.so", "so");
    // No instance uses this version, so without the link or mount it would be offered; the empty
    // list below is due to that alone.
    write_file(g / "versions/1.20.1/1.20.1.json", "{}");
    const std::set<std::string> before = orvi_test::tree_of(outside.path());
    const stdfs::path at = g / c.at;
    orvi_test::BindMounts mounts;
    if (c.way == Way::Link) {
      // The game directory's own folder has to go first, as a link cannot be created over an
      // existing path.
      stdfs::remove_all(at);
      stdfs::create_directory_symlink(outside / c.outside, at);
    } else {
      ASSERT_TRUE(mounts.mount(outside / c.outside, at));
    }
    EXPECT_EQ(versions_unlisted(g), c.unlisted ? VersionsUnlisted::Linked : VersionsUnlisted::Listed);
    EXPECT_TRUE(unused_versions(g, {}).empty());
    EXPECT_EQ(remove_unused_versions(g, {"1.20.1"}, {}), (UnusedVersionsCleanResult{}));
    EXPECT_EQ(orvi_test::tree_of(outside.path()), before);
  }
  if (!mounts_allowed) GTEST_SKIP() << "the mount cases need bind mounts (root)";
}

// A clean stops between entries when the launcher quits; what stays is what the next scan counts
// and the next clean removes.
TEST(Storage, AStoppedCleanLeavesTheRestToTheNext) {
  orvi_test::TempDir tmp;
  const stdfs::path g = tmp / "game";
  for (int i = 0; i < 10; ++i) write_file(g / ".qorn-store/thumbs" / (std::to_string(i) + ".png"), "p");
  ScanInputs in{g, tmp / "data", {}, std::nullopt, kNow};
  int asked = 0;
  // The callback answers true from the fifth time it is asked. The test does not fix how often a
  // clean asks per entry, so the checks below only require that some of the ten files were removed
  // and some were not.
  const auto r = clean_cache(in, [&] { return ++asked > 4; });
  EXPECT_GT(r.removed_files, 0u);
  EXPECT_LT(r.removed_files, 10u);
  // The stopped clean must report exactly what it removed, or the remainder found by the next scan
  // and clean would not add up to ten.
  EXPECT_EQ(scan_storage(in).cache_files, 10u - r.removed_files);
  EXPECT_EQ(clean_cache(in).removed_files, 10u - r.removed_files);
  EXPECT_EQ(scan_storage(in).cache_files, 0u);
}

// The unused-versions list is empty for a reason of its own when a job holds `versions` (or the
// game directory) or `versions` is a link; a single held version is only left out.
TEST(Storage, WhyTheUnusedVersionsCannotBeListed) {
  orvi_test::TempDir tmp, outside;
  const stdfs::path g = tmp.path();
  write_file(g / "versions/old/old.json", "{}");
  EXPECT_EQ(versions_unlisted(g), VersionsUnlisted::Listed);
  EXPECT_EQ(versions_unlisted(g, {g / "versions/old"}), VersionsUnlisted::Listed);
  EXPECT_EQ(versions_unlisted(g, {g / "versions"}), VersionsUnlisted::Held);
  // Holding the game directory holds everything below it, versions included.
  EXPECT_EQ(versions_unlisted(g, {g}), VersionsUnlisted::Held);
  orvi_test::TempDir linked;
  stdfs::create_directory_symlink(outside.path(), linked / "versions");
  EXPECT_EQ(versions_unlisted(linked.path()), VersionsUnlisted::Linked);
  // A missing game directory is no special reason: the list is simply empty.
  EXPECT_EQ(versions_unlisted(tmp / "missing"), VersionsUnlisted::Listed);
}
