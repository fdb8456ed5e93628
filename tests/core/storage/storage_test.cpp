#include "core/storage/storage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/mount.h>

#include <set>

#include "support/temp_dir.h"

namespace stdfs = std::filesystem;
using namespace launcher_core::storage;
using orvi_test::write_file;

namespace {

constexpr int64_t kNow = 1'800'000'000;

// Sets a file's modification time to `hours_ago` hours before kNow.
void age(const stdfs::path& p, int hours_ago) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = kNow - hours_ago * 3600;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

void record(const stdfs::path& g, const std::string& id, const std::string& body) {
  write_file(g / "instances" / id / "Orvi/instance.json", body);
}

}  // namespace

TEST(Storage, EmptyGameDirectoryMeasuresZero) {
  orvi_test::TempDir tmp;
  ScanInputs in{tmp / "nowhere!", tmp / "data", {}, std::nullopt, kNow};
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
  stdfs::create_symlink(tmp / "big/outside", g / ".qorn-store/.staging/link");
  write_file(g / ".qorn-temp-old/x", std::string(7, 'o'));
  write_file(g / ".qorn-tmp/keep", "k");
  write_file(g / ".QORN-TEMP/x", "k");
  write_file(g / "libraries/old.jar.part", std::string(8, 'p'));
  age(g / "libraries/old.jar.part", 25);
  write_file(g / "libraries/new.jar.part", "p");
  age(g / "libraries/new.jar.part", 23);
  write_file(g / "screenshots/x.part", "p");
  age(g / "screenshots/x.part", 48);
  write_file(d / "logs/1.log", std::string(9, 'l'));
  age(d / "logs/1.log", 3);
  write_file(d / "logs/2.log", "2");
  age(d / "logs/2.log", 2);
  write_file(d / "logs/3.log", "3");
  age(d / "logs/3.log", 1);
  write_file(tmp / "custom-backups/x.zip", std::string(11, 'c'));

  ScanInputs in{g, d, {}, tmp / "custom-backups", kNow};
  auto r = scan_storage(in);
  EXPECT_EQ(r.instances_bytes, 150);
  EXPECT_EQ(r.backups_bytes, 111);
  EXPECT_EQ(r.shared_game_bytes, 60 + 9);  // the part files in libraries count here too
  EXPECT_EQ(r.java_bytes, 40);
  EXPECT_EQ(r.cache_bytes, 5 + 6 + 7 + 8 + 9);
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
  EXPECT_EQ(cleaned, (CacheCleanResult{5 + 7 + 8 + 9, 4}));
  EXPECT_TRUE(stdfs::exists(g / ".qorn-store/.staging/s"));
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(g / ".qorn-store/.staging/link")));
  EXPECT_TRUE(stdfs::exists(tmp / "big/outside"));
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
  const char* names[] = {"a.part.s12", "a.part.meta", "a.part.s", "a.part.sx1", "a.partial", "top.part"};
  for (const char* n : names) {
    write_file(g / "versions" / n, "x");
    age(g / "versions" / n, 100);
  }
  write_file(g / "top.part", "x");
  age(g / "top.part", 100);
  stdfs::path deep = g / "libraries";
  for (int i = 2; i <= 8; ++i) deep /= "d" + std::to_string(i);
  write_file(deep / "eighth.part", "x");
  age(deep / "eighth.part", 100);
  write_file(deep / "d9/ninth.part", "x");
  age(deep / "d9/ninth.part", 100);
  // a.part.s12, a.part.meta, versions/top.part, the game directory's own top.part, the eighth level.
  EXPECT_EQ(clean_download_leftovers(g, 86400, false, kNow).files, 5u);
  EXPECT_EQ(clean_download_leftovers(g, 259200, false, kNow).files, 5u);
  EXPECT_EQ(clean_download_leftovers(g, 400 * 3600, false, kNow).files, 0u);
}

TEST(Storage, UnusedVersionsFollowTheInstancesAndTheirParents) {
  orvi_test::TempDir tmp;
  const stdfs::path g = tmp.path();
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
  write_file(g / "versions/modded/options.txt", "o");
  stdfs::create_directories(g / "versions/linked");
  stdfs::create_directory_symlink(tmp / "x", g / "versions/linked/natives-a");
  write_file(g / "versions/.hidden/.hidden.json", "{}");
  write_file(g / "versions/busy/busy.json", "{}");

  const KeepSet keep = {g / "versions/busy"};
  auto list = unused_versions(g, {}, keep);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, "old");
  EXPECT_EQ(list[0].bytes, 104);
  EXPECT_EQ(list[1].id, "other");
  EXPECT_EQ(list[1].bytes, 102);

  std::vector<UnusedVersion> ties = {{"b", 1}, {"a", 1}, {"c", 2}};
  sort_unused_versions(ties);
  EXPECT_EQ(ties[0].id, "c");
  EXPECT_EQ(ties[1].id, "a");

  EXPECT_TRUE(unused_versions(g, [](const stdfs::path&) { return true; }).empty());
  EXPECT_EQ(remove_unused_versions(g, {"old"}, [](const stdfs::path&) { return true; }), (UnusedVersionsCleanResult{}));

  auto removed = remove_unused_versions(g, {"old", "old", "1.20.1", "..", "CON", "", "modded", ".hidden", "busy"}, {}, keep);
  EXPECT_EQ(removed, (UnusedVersionsCleanResult{104 + 2, 2}));
  EXPECT_FALSE(stdfs::exists(g / "versions/old"));
  EXPECT_FALSE(stdfs::exists(g / "versions/.hidden"));
  for (const char* stays : {"1.20.1", "1.20.4", "fabric-loader-0.15.0-1.20.4", "modded", "linked", "busy", "other"}) {
    EXPECT_TRUE(stdfs::exists(g / "versions" / stays)) << stays;
  }
}

// The scan and the clean walk every group alike: nothing behind a linked logs folder, a linked
// leftover folder or (as root, where bind mounts are allowed) a folder mounted inside the game
// directory is counted or removed, so a clean leaves nothing the next scan still counts.
TEST(Storage, NoGroupIsCountedOrCleanedThroughALinkOrAMount) {
  struct Case {
    const char* name;
    const char* at;      // relative to the game directory ("@" for the data directory)
    bool mount;
  };
  const Case cases[] = {
      {"a linked logs folder", "@logs", false},
      {"a linked folder among the libraries", "libraries/linked", false},
      {"a folder mounted among the libraries", "libraries/mounted", true},
      {"a mounted libraries folder", "libraries", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orvi_test::TempDir tmp, outside;
    const stdfs::path g = tmp / "game", d = tmp / "data";
    stdfs::create_directories(g);
    stdfs::create_directories(d);
    for (int i = 0; i < 4; ++i) {
      const stdfs::path f = outside / (std::to_string(i) + (c.at[0] == '@' ? ".log" : ".jar.part"));
      write_file(f, "12345");
      age(f, 100 + i);
    }
    const std::set<std::string> before = orvi_test::tree_of(outside.path());
    const stdfs::path at = c.at[0] == '@' ? d / (c.at + 1) : g / c.at;
    stdfs::create_directories(at.parent_path());
    if (c.mount) {
      stdfs::create_directories(at);
      if (::mount(outside.path().c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) continue;  // no mounts here
    } else {
      stdfs::create_directory_symlink(outside.path(), at);
    }
    struct Unmount {
      stdfs::path at;
      bool on;
      ~Unmount() {
        if (on) ::umount2(at.c_str(), MNT_DETACH);
      }
    } unmount{at, c.mount};
    ScanInputs in{g, d, {}, std::nullopt, kNow};
    EXPECT_EQ(scan_storage(in).cache_files, 0u);
    EXPECT_EQ(clean_cache(in), (CacheCleanResult{0, 0}));
    EXPECT_EQ(orvi_test::tree_of(outside.path()), before);
  }
}

// A clean stops between entries when the launcher quits; what stays is what the next scan counts
// and the next clean removes.
TEST(Storage, AStoppedCleanLeavesTheRestToTheNext) {
  orvi_test::TempDir tmp;
  const stdfs::path g = tmp / "game";
  for (int i = 0; i < 10; ++i) write_file(g / ".qorn-store/thumbs" / (std::to_string(i) + ".png"), "p");
  ScanInputs in{g, tmp / "data", {}, std::nullopt, kNow};
  int asked = 0;
  const auto r = clean_cache(in, [&] { return ++asked > 4; });
  EXPECT_GT(r.removed_files, 0u);
  EXPECT_LT(r.removed_files, 10u);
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
  EXPECT_EQ(versions_unlisted(g, {g}), VersionsUnlisted::Held);
  orvi_test::TempDir linked;
  stdfs::create_directory_symlink(outside.path(), linked / "versions");
  EXPECT_EQ(versions_unlisted(linked.path()), VersionsUnlisted::Linked);
  EXPECT_EQ(versions_unlisted(tmp / "missing"), VersionsUnlisted::Listed);
}
