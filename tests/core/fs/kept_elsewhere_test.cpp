// The launcher's own folders on mounts a player sets up on purpose: a game folder on an overlay
// whose layers are two file systems is one place to walk, count and remove in, and work staged
// for a rename lies on the mount of the folder the rename moves it into.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <iostream>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/log.h"
#include "core/fs/move_copies.h"
#include "core/fs/own_work.h"
#include "core/fs/remove_tree.h"
#include "core/fs/set_aside.h"
#include "core/fs/stage.h"
#include "core/storage/storage.h"
#include "support/bind_mounts.h"
#include "support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;
namespace lfs = launcher_core::fs;
namespace storage = launcher_core::storage;

dev_t device_of(const stdfs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_dev : 0;
}

void age(const stdfs::path& p, time_t seconds) {
  const time_t t = std::time(nullptr) - seconds;
  const utimbuf times{t, t};
  ::utime(p.c_str(), &times);
}

}  // namespace

// Lower layer on a tmpfs, upper on the disk: every file shows its layer's device, not its
// folder's. The Storage page still counts and cleans the launcher's files, the unused version is
// offered, and a work folder goes whole.
TEST(KeptElsewhere, AGameFolderOnAnOverlayOfTwoFileSystemsIsCountedCleanedAndRemoved) {
  orvi_test::TempDir disk, data;
  orvi_test::BindMounts mounts;
  if (!mounts.tmpfs(disk / "lower-disk")) GTEST_SKIP() << "mounts are not allowed here (they need root)";
  const stdfs::path lower = disk / "lower-disk/l";
  orvi_test::write_file(lower / "versions/1.20.1/1.20.1.json", "{}");
  orvi_test::write_file(lower / "versions/1.20.1/1.20.1.jar", std::string(300, 'j'));
  orvi_test::write_file(lower / "libraries/org/x/x.jar", std::string(200, 'l'));
  const stdfs::path g = disk / "game";
  ASSERT_TRUE(mounts.overlay(lower, disk / "upper", disk / "work", g));
  orvi_test::write_file(g / "libraries/org/x/y.jar.part", std::string(50, 'p'));
  age(g / "libraries/org/x/y.jar.part", 4 * 86400);
  orvi_test::write_file(g / ".qorn-tmp/repair/y/f.bin", "work");
  if (device_of(g / "libraries/org/x/x.jar") == device_of(g / "libraries/org/x"))
    GTEST_SKIP() << "this overlay gives its files its own device (xino)";

  const storage::ScanInputs in{g, data.path(), {}, std::nullopt, std::time(nullptr)};
  const auto report = storage::scan_storage(in);
  EXPECT_EQ(report.shared_game_bytes, 300 + 2 + 200 + 50);
  EXPECT_EQ(report.cache_files, 1u);
  EXPECT_EQ(report.cache_bytes, 50);
  const auto unused = storage::unused_versions(g, [](const stdfs::path&) { return false; });
  ASSERT_EQ(unused.size(), 1u);
  EXPECT_EQ(unused[0].id, "1.20.1");
  const auto cleaned = storage::clean_cache(in);
  EXPECT_EQ(cleaned.removed_files, 1u);
  EXPECT_FALSE(stdfs::exists(g / "libraries/org/x/y.jar.part"));
  EXPECT_EQ(storage::remove_unused_versions(g, {"1.20.1"}, [](const stdfs::path&) { return false; }).removed_count, 1u);
  EXPECT_FALSE(stdfs::exists(g / "versions/1.20.1"));

  // A work folder a start sets aside goes whole.
  const auto aside = lfs::set_aside(g / ".qorn-tmp/repair", {});
  ASSERT_TRUE(aside);
  const auto removed = lfs::remove_tree(aside->tree, {.within = g / ".qorn-tmp", .stopping = {}});
  EXPECT_TRUE(removed.removed()) << removed.error.message();
  EXPECT_FALSE(stdfs::exists(aside->tree));
  // Still, what is mounted inside it is not the launcher's.
  orvi_test::write_file(disk / "outside/keep.txt", "keep");
  ASSERT_TRUE(mounts.mount(disk / "outside", g / ".qorn-tmp/maps/m"));
  EXPECT_EQ(lfs::remove_tree(g / ".qorn-tmp/maps", {.within = g, .stopping = {}}).error, std::errc::cross_device_link);
  EXPECT_EQ(orvi_test::read_file(disk / "outside/keep.txt"), "keep");
}

// The stage of a rename into a folder kept on another mount (a mount point, or a link to one) is
// made in that folder; a folder on the game folder's own mount is staged in the work folder, and
// so is any folder while a link or a mount stands at the work folder (the hold refuses it). A
// file moved onto a folder of another mount arrives whole, and nothing is left beside it.
TEST(KeptElsewhere, AStageLiesOnTheMountOfTheFolderItIsRenamedInto) {
  orvi_test::TempDir game, other;
  orvi_test::BindMounts mounts;
  const stdfs::path work = game / ".qorn-tmp";
  stdfs::create_directories(game / "versions");
  EXPECT_EQ(lfs::stage_folder_for(work, game / "versions"), work);  // not made yet: where it will be
  if (!mounts.tmpfs(game / "instances") || !mounts.tmpfs(other / "disk"))
    GTEST_SKIP() << "mounts are not allowed here (they need root)";
  stdfs::create_directory_symlink(other / "disk", game / "libraries");
  ASSERT_TRUE(mounts.mount(game / "versions", game / "bound"));  // the same file system, another mount
  for (const auto* folder : {"instances", "libraries", "bound"}) {
    SCOPED_TRACE(folder);
    EXPECT_FALSE(lfs::same_mount(work, game / folder));
    EXPECT_EQ(lfs::stage_folder_for(work, game / folder), game / folder / ".qorn-tmp");
  }
  // A plain work folder keeps the stage in the other mount's folder; a link or a mount standing at
  // the work folder is no reason to stage elsewhere: it stays the stage (and the hold refuses it).
  stdfs::create_directories(work);
  EXPECT_EQ(lfs::stage_folder_for(work, game / "instances"), game / "instances/.qorn-tmp");
  {
    orvi_test::BindMounts on_work;
    ASSERT_TRUE(on_work.mount(game / "versions", work));
    EXPECT_EQ(lfs::stage_folder_for(work, game / "instances"), work);
    EXPECT_EQ(lfs::stage_folder_for(work, game / "versions"), work);
  }
  stdfs::remove(work);
  stdfs::create_directory_symlink(other / "disk", work);
  EXPECT_EQ(lfs::stage_folder_for(work, game / "instances"), work);
  stdfs::remove(work);
  // A sweep looks in both places, but only at a real stage folder inside.
  stdfs::create_directories(game / "instances/.qorn-tmp");
  EXPECT_EQ(lfs::stage_folders(work, game / "instances"), (std::vector<stdfs::path>{work, game / "instances/.qorn-tmp"}));
  EXPECT_EQ(lfs::stage_folders(work, game / "versions"), std::vector<stdfs::path>{work});

  orvi_test::write_file(game / "staged/lib.jar", "new");
  orvi_test::write_file(game / "libraries/org/lib.jar", "old");
  EXPECT_FALSE(lfs::move_file_onto(game / "staged/lib.jar", game / "libraries/org/lib.jar"));
  EXPECT_EQ(orvi_test::read_file(game / "libraries/org/lib.jar"), "new");
  EXPECT_FALSE(stdfs::exists(game / "staged/lib.jar"));
  EXPECT_EQ(orvi_test::tree_of(game / "libraries/org"), std::set<std::string>{"lib.jar"});
}

// An overlay will not rename a folder of its lower layer (EXDEV on one mount): `rename_folder`
// copies it into place instead and removes it. Refused (something stands at the target), the
// source stays whole and no copy is left; a folder of the upper layer is renamed as it is.
TEST(KeptElsewhere, AFolderOfAnOverlaysLowerLayerIsRenamedByACopy) {
  orvi_test::TempDir disk;
  orvi_test::BindMounts mounts;
  if (!mounts.tmpfs(disk / "lower-disk")) GTEST_SKIP() << "mounts are not allowed here (they need root)";
  const stdfs::path lower = disk / "lower-disk/l";
  for (const char* name : {"w1", "w2", "w3", "w4"}) {
    orvi_test::write_file(lower / "saves" / name / "level.dat", name);
    orvi_test::write_file(lower / "saves" / name / "region/r.0.0.mca", "chunks");
    stdfs::create_directory_symlink("/nowhere", lower / "saves" / name / "link");
  }
  orvi_test::write_file(lower / "saves/taken/level.dat", "taken");
  const stdfs::path g = disk / "game";
  ASSERT_TRUE(mounts.overlay(lower, disk / "upper", disk / "work", g));
  const stdfs::path saves = g / "saves";
  std::error_code plain;
  stdfs::rename(saves / "w4", saves / "plain", plain);
  if (plain != std::errc::cross_device_link) GTEST_SKIP() << "this overlay renames lower folders: " << plain.message();

  using lfs::FolderRename;
  struct Case {
    const char* from;
    const char* to;
    FolderRename how;
    bool moves;
  };
  for (const Case& c : {Case{"w1", "moved", FolderRename::Replace, true},
                        Case{"w2", "moved-no-replace", FolderRename::NoReplace, true},
                        Case{"w3", "taken", FolderRename::NoReplace, false},
                        Case{"w3", "taken", FolderRename::Replace, false}}) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    const std::error_code ec = lfs::rename_folder(saves / c.from, saves / c.to, c.how);
    if (c.moves) {
      EXPECT_FALSE(ec) << ec.message();
      EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(saves / c.from)));
      EXPECT_EQ(orvi_test::read_file(saves / c.to / "level.dat"), c.from);
      EXPECT_EQ(orvi_test::read_file(saves / c.to / "region/r.0.0.mca"), "chunks");
      EXPECT_EQ(stdfs::read_symlink(saves / c.to / "link"), "/nowhere");
    } else {
      EXPECT_TRUE(ec);  // EEXIST or ENOTEMPTY
      EXPECT_EQ(orvi_test::read_file(saves / c.from / "level.dat"), c.from);
      EXPECT_EQ(orvi_test::read_file(saves / c.to / "level.dat"), "taken");
    }
  }
  // Nothing staged stays; a folder of the upper layer is one rename.
  for (const auto& e : stdfs::directory_iterator(saves))
    EXPECT_FALSE(lfs::is_set_aside_name(e.path().filename().string())) << e.path();
  EXPECT_FALSE(lfs::rename_folder(saves / "moved", saves / "again"));
  EXPECT_EQ(orvi_test::read_file(saves / "again/level.dat"), "w1");
}

namespace {

// The bytes of a POSIX ACL as its attribute holds them: a version word, then (tag, permission,
// id) entries in the kernel's order.
std::string acl_bytes(const std::vector<std::array<std::uint32_t, 3>>& entries) {
  std::string out;
  const auto put = [&out](std::uint32_t v, int width) {
    for (int i = 0; i < width; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  put(2, 4);
  for (const auto& [tag, perm, id] : entries) {
    put(tag, 2);
    put(perm, 2);
    put(id, 4);
  }
  return out;
}

constexpr std::uint32_t kNoId = 0xffffffff;
// user::rw- user:1234:rw- group::r-- mask::rw- other::--- : the group reads, the named user writes.
const std::string kMaskedAcl = acl_bytes({{0x01, 6, kNoId}, {0x02, 6, 1234}, {0x04, 4, kNoId}, {0x10, 6, kNoId}, {0x20, 0, kNoId}});
// A folder's default: user::rwx group::r-x other::---.
const std::string kDefaultAcl = acl_bytes({{0x01, 7, kNoId}, {0x04, 5, kNoId}, {0x20, 0, kNoId}});

void set_attr(const stdfs::path& p, const char* name, const std::string& value) {
  ASSERT_EQ(::lsetxattr(p.c_str(), name, value.data(), value.size(), 0), 0) << p << " " << name << ": " << std::strerror(errno);
}

// A tree with what a rename keeps and a careless copy drops: times to the nanosecond (of a file,
// a folder and a link), permission bits, an owner, a link as a link, a FIFO, a sparse file, three
// names of one file in two folders, extended attributes on a file, a folder, a link and a FIFO, an
// access ACL whose mask is wider than its group's entry and a folder's default ACL.
void make_kept_tree(const stdfs::path& root) {
  orvi_test::write_file(root / "Orvi/instance.json", "{}");
  orvi_test::write_file(root / "saves/w/level.dat", "level");
  ::chmod((root / "saves/w/level.dat").c_str(), 0640);
  ::chmod((root / "saves/w").c_str(), 0750);
  stdfs::create_directory_symlink("../elsewhere", root / "saves/link");
  ::mkfifo((root / "pipe").c_str(), 0600);
  {
    // 1 GiB long, one 4 KiB block of data in the middle.
    const int fd = ::open((root / "saves/w/sparse.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 's');
    EXPECT_EQ(::pwrite(fd, block.data(), block.size(), 64 << 20), 4096);
    EXPECT_EQ(::ftruncate(fd, off_t{1} << 30), 0);
    ::close(fd);
  }
  orvi_test::write_file(root / "saves/w/region.mca", std::string(10000, 'r'));
  stdfs::create_hard_link(root / "saves/w/region.mca", root / "saves/w/region-again.mca");
  stdfs::create_hard_link(root / "saves/w/region.mca", root / "Orvi/region.mca");
  orvi_test::write_file(root / "saves/w/shared.txt", "shared");
  ::chown((root / "saves/w/shared.txt").c_str(), 1234, 5678);
  ::chmod((root / "saves/w/shared.txt").c_str(), 0640);
  set_attr(root / "saves/w/shared.txt", "system.posix_acl_access", kMaskedAcl);  // the mode shows the mask: 0660
  set_attr(root / "saves/w", "system.posix_acl_default", kDefaultAcl);
  set_attr(root / "saves/w/level.dat", "user.origin", "https://example.invalid/w");
  set_attr(root / "saves/w/level.dat", "trusted.orvi", std::string("\0bin\xff", 5));
  set_attr(root / "saves", "user.kind", "folder");
  set_attr(root / "saves/link", "trusted.link", "l");
  set_attr(root / "pipe", "trusted.pipe", "p");
  const timespec old[2] = {{1700000000, 123456789}, {1700000000, 987654321}};
  for (const char* p : {"saves/w/level.dat", "saves/link", "saves/w", "saves", "Orvi/instance.json", "Orvi", "pipe"})
    ::utimensat(AT_FDCWD, (root / p).c_str(), old, AT_SYMLINK_NOFOLLOW);
}

// Everything of a tree a move keeps, one line a path: type and bits, owner, times, names, and for
// a file its length and the blocks it takes, its attributes (ACLs included) and which other path is
// the same inode.
std::map<std::string, std::string> portrait(const stdfs::path& root) {
  std::map<std::string, struct stat> seen;
  std::map<std::pair<dev_t, ino_t>, std::string> first_name;  // the least path of each inode
  // Each entry is looked at before its folder is listed: a listing moves an old access time to now.
  std::vector<std::pair<stdfs::path, struct stat>> all;
  const auto look = [&](const stdfs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) == 0) all.emplace_back(p, st);
  };
  look(root);
  for (const auto& e : stdfs::recursive_directory_iterator(root)) look(e.path());
  for (const auto& [p, st] : all) {
    const std::string rel = p == root ? "." : stdfs::relative(p, root).string();
    seen[rel] = st;
    auto [it, first] = first_name.try_emplace({st.st_dev, st.st_ino}, rel);
    if (!first && rel < it->second) it->second = rel;
  }
  std::map<std::string, std::string> out;
  for (const auto& [rel, st] : seen) {
    const stdfs::path p = rel == "." ? root : root / rel;
    std::ostringstream line;
    line << std::oct << st.st_mode << std::dec << " " << st.st_uid << ":" << st.st_gid << " m" << st.st_mtim.tv_sec << "."
         << st.st_mtim.tv_nsec << " a" << st.st_atim.tv_sec << "." << st.st_atim.tv_nsec << " n" << st.st_nlink;
    if (S_ISREG(st.st_mode)) line << " size " << st.st_size << " blocks " << st.st_blocks;
    if (!S_ISDIR(st.st_mode) && st.st_nlink > 1) line << " inode of " << first_name[{st.st_dev, st.st_ino}];
    std::string names(4096, '\0');
    const ssize_t n = ::llistxattr(p.c_str(), names.data(), names.size());
    std::set<std::string> sorted;
    for (size_t at = 0; n > 0 && at < static_cast<size_t>(n); at += std::strlen(names.data() + at) + 1) sorted.insert(names.data() + at);
    for (const auto& name : sorted) {
      std::string value(4096, '\0');
      const ssize_t v = ::lgetxattr(p.c_str(), name.c_str(), value.data(), value.size());
      line << " " << name << "=" << (v < 0 ? "?" : value.substr(0, static_cast<size_t>(v)));
    }
    out[rel] = line.str();
  }
  return out;
}

::testing::AssertionResult kept_as_renamed(const stdfs::path& root) {
  struct stat st {};
  for (const char* p : {"saves/w/level.dat", "saves/link", "saves/w", "saves", "Orvi", "pipe"}) {
    if (::lstat((root / p).c_str(), &st) != 0) return ::testing::AssertionFailure() << p << " is missing";
    if (st.st_mtim.tv_sec != 1700000000 || st.st_mtim.tv_nsec != 987654321)
      return ::testing::AssertionFailure() << p << " has another time: " << st.st_mtim.tv_sec << "." << st.st_mtim.tv_nsec;
  }
  if (::lstat((root / "saves/w/level.dat").c_str(), &st) != 0 || (st.st_mode & 07777) != 0640)
    return ::testing::AssertionFailure() << "level.dat's bits: " << std::oct << (st.st_mode & 07777);
  if (::lstat((root / "saves/w").c_str(), &st) != 0 || (st.st_mode & 07777) != 0750)
    return ::testing::AssertionFailure() << "the world folder's bits: " << std::oct << (st.st_mode & 07777);
  if (::lstat((root / "pipe").c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) return ::testing::AssertionFailure() << "no FIFO";
  if (!stdfs::is_symlink(root / "saves/link") || stdfs::read_symlink(root / "saves/link") != "../elsewhere")
    return ::testing::AssertionFailure() << "the link is not a link to ../elsewhere";
  if (orvi_test::read_file(root / "saves/w/level.dat") != "level") return ::testing::AssertionFailure() << "level.dat changed";
  return ::testing::AssertionSuccess();
}

size_t records_in(const stdfs::path& ledger) {
  std::error_code ec;
  size_t n = 0;
  for (stdfs::directory_iterator it(ledger, ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n;
}

}  // namespace

// Where a rename of a folder meets another device, the folder is copied with what the rename
// keeps: an overlay's lower layer, a btrfs subvolume (the same mount, another device: a stage for
// it lies inside it), a bind mount on one file system (the same device, another mount), another
// file system (whose target folder has a default ACL the copy must not take over). Every path's
// bits, owner, times, names, blocks on the disk, attributes and ACLs are the source's. The copy
// is noted while it runs and settled once in place; nothing of it stays beside the target.
TEST(KeptElsewhere, AFolderMovedWhereARenameMeetsAnotherDeviceKeepsWhatARenameKeeps) {
  orvi_test::TempDir disk, data;
  orvi_test::BindMounts mounts;
  if (!mounts.tmpfs(disk / "lower-disk")) GTEST_SKIP() << "mounts are not allowed here (they need root)";
  struct Row {
    const char* name;
    stdfs::path from, to;
  };
  std::vector<Row> rows;
  // The overlay: an old instance of its lower layer moves from versions to instances.
  make_kept_tree(disk / "lower-disk/l/versions/Old");
  ASSERT_TRUE(mounts.overlay(disk / "lower-disk/l", disk / "upper", disk / "work", disk / "game"));
  stdfs::create_directories(disk / "game/instances");
  rows.push_back({"an overlay's lower layer", disk / "game/versions/Old", disk / "game/instances/Old"});
  // A bind mount of a folder of the same disk.
  make_kept_tree(disk / "plain/versions/Bound");
  stdfs::create_directories(disk / "plain/elsewhere");
  ASSERT_TRUE(mounts.mount(disk / "plain/elsewhere", disk / "plain/instances"));
  rows.push_back({"a bind mount", disk / "plain/versions/Bound", disk / "plain/instances/Bound"});
  // A btrfs subvolume: its stage lies inside it.
  if (mounts.btrfs(disk / "btrfs.img", disk / "b") && orvi_test::btrfs_subvolume(disk / "b/instances")) {
    EXPECT_FALSE(lfs::same_mount(disk / "b/.qorn-tmp", disk / "b/instances"));
    EXPECT_EQ(lfs::stage_folder_for(disk / "b/.qorn-tmp", disk / "b/instances"), disk / "b/instances/.qorn-tmp");
    make_kept_tree(disk / "b/versions/Sub");
    rows.push_back({"a btrfs subvolume", disk / "b/versions/Sub", disk / "b/instances/Sub"});
  } else {
    std::cout << "[ SKIPPED  ] the btrfs row: no btrfs file system can be made on this machine\n";
  }
  // Another file system: from the disk to a tmpfs.
  make_kept_tree(disk / "plain/versions/Far");
  ASSERT_TRUE(mounts.tmpfs(disk / "other"));
  stdfs::create_directories(disk / "other/instances");
  set_attr(disk / "other/instances", "system.posix_acl_default", kDefaultAcl);
  rows.push_back({"another file system", disk / "plain/versions/Far", disk / "other/instances/Far"});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A first look lists every folder, which moves their old access times to now (relatime), as
    // any reading of the tree would before the move; the copy is held to the tree as it is then.
    (void)portrait(row.from);
    const auto before = portrait(row.from);
    launcher_core::fs::OwnWork own(data / "own-work");
    EXPECT_FALSE(lfs::rename_folder(row.from, row.to, {.how = lfs::FolderRename::NoReplace, .own = &own, .stopping = {}}));
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(row.from)));
    EXPECT_EQ(portrait(row.to), before);
    EXPECT_TRUE(kept_as_renamed(row.to));
    EXPECT_EQ(orvi_test::set_aside_entries(row.to.parent_path()), 0u);
    EXPECT_EQ(records_in(data / "own-work"), 0u);
  }
}

// A move that cannot fit copies nothing and answers a full disk, the source whole, while one that
// fits is made however long its files look (a 16 GiB sparse file, 40 names of one file); a stopped one
// leaves its copy noted, and the next start takes it. Records that are not a move's copy in the
// launcher's places (a NUL inside, relative, `..`, a folder elsewhere, a link on the way) are
// dropped with what they name left alone.
TEST(KeptElsewhere, AFolderCopyIsBoundedStoppedAndTakenAtTheNextStart) {
  orvi_test::TempDir disk, data;
  orvi_test::BindMounts mounts;
  if (!mounts.tmpfs(disk / "lower-disk")) GTEST_SKIP() << "mounts are not allowed here (they need root)";
  const stdfs::path lower = disk / "lower-disk/l";
  orvi_test::write_file(lower / "versions/Big/Orvi/instance.json", "{}");
  orvi_test::write_file(lower / "versions/Big/big.bin", std::string(3 * 1024 * 1024, 'b'));
  orvi_test::write_empty_files(lower / "versions/Many", 20, 20);
  {
    orvi_test::write_file(lower / "versions/Fits/Orvi/instance.json", "{}");
    const int fd = ::open((lower / "versions/Fits/huge.bin").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::pwrite(fd, "end", 3, (off_t{16} << 30) - 3), 3);
    ::close(fd);
    orvi_test::write_file(lower / "versions/Fits/shared.bin", std::string(1024 * 1024, 'h'));
    for (int i = 1; i < 40; ++i)
      stdfs::create_hard_link(lower / "versions/Fits/shared.bin", lower / "versions/Fits" / ("name-" + std::to_string(i)));
  }
  ASSERT_TRUE(mounts.tmpfs(disk / "small", "2m"));
  const stdfs::path g = disk / "game";
  ASSERT_TRUE(mounts.overlay(lower, disk / "small/upper", disk / "small/work", g));
  stdfs::create_directories(g / "instances");

  launcher_core::fs::OwnWork own(data / "own-work");
  const auto full = lfs::rename_folder(g / "versions/Big", g / "instances/Big", {.how = lfs::FolderRename::NoReplace, .own = &own, .stopping = {}});
  EXPECT_EQ(full, std::errc::no_space_on_device) << full.message();
  EXPECT_EQ(orvi_test::read_file(g / "versions/Big/big.bin").size(), 3u * 1024 * 1024);
  EXPECT_EQ(orvi_test::tree_of(g / "instances"), std::set<std::string>{});
  EXPECT_EQ(records_in(data / "own-work"), 0u);

  int asked = 0;
  const auto stopped = lfs::rename_folder(g / "versions/Many", g / "instances/Many",
                                          {.how = lfs::FolderRename::NoReplace, .own = &own, .stopping = [&] { return ++asked > 500; }});
  EXPECT_EQ(stopped, std::errc::operation_canceled);
  EXPECT_EQ(orvi_test::files_below(g / "versions/Many"), 400u);
  EXPECT_EQ(orvi_test::set_aside_entries(g / "instances"), 1u);
  EXPECT_EQ(records_in(data / "own-work"), 1u);

  // Planted records, each naming something of the player's.
  const std::string outside_name = ".qorn-removing-" + std::string(32, 'a') + "-x";
  orvi_test::write_file(disk / "outside" / outside_name / "keep.txt", "keep");
  orvi_test::write_file(g / "instances/a/keep.txt", "keep");
  stdfs::create_directory_symlink(disk / "outside", g / "instances/linked");
  const std::string hex(32, 'c');
  const std::vector<std::string> planted = {
      (g / "instances/a/keep.txt").string() + std::string(1, '\0') + "/.qorn-removing-" + hex + "-x",
      "instances/.qorn-removing-" + hex + "-x",
      (g / "instances/a/../.qorn-removing-").string() + hex + "-x",
      (disk / "outside" / outside_name).string(),
      (g / "instances/linked" / outside_name).string(),
  };
  for (size_t i = 0; i < planted.size(); ++i)
    orvi_test::write_file(data / "own-work" / (std::string(31, 'e') + std::to_string(i)), planted[i]);

  launcher_core::fs::OwnWork next(data / "own-work", launcher_core::fs::run_beginning_now());  // the next start
  lfs::take_move_copies(next, {data / "OrviData", g});
  EXPECT_EQ(orvi_test::set_aside_entries(g / "instances"), 0u);
  EXPECT_EQ(records_in(data / "own-work"), 0u);
  EXPECT_EQ(orvi_test::read_file(disk / "outside" / outside_name / "keep.txt"), "keep");
  EXPECT_EQ(orvi_test::read_file(g / "instances/a/keep.txt"), "keep");
  EXPECT_EQ(orvi_test::files_below(g / "versions/Many"), 400u);

  // What fits is moved, as small on the disk as it was.
  const auto fits = lfs::rename_folder(g / "versions/Fits", g / "instances/Fits", {.how = lfs::FolderRename::NoReplace, .own = &next, .stopping = {}});
  EXPECT_FALSE(fits) << fits.message();
  struct stat st {};
  ASSERT_EQ(::stat((g / "instances/Fits/huge.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, off_t{16} << 30);
  EXPECT_LE(st.st_blocks * 512, 8192);
  ASSERT_EQ(::stat((g / "instances/Fits/name-39").c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 40u);
  EXPECT_EQ(orvi_test::read_file(g / "instances/Fits/shared.bin"), std::string(1024 * 1024, 'h'));
  EXPECT_FALSE(stdfs::exists(g / "versions/Fits"));
}

// Where the target keeps no extended attributes and no ACLs (a ramfs), the folder still moves, the
// attributes it could not keep told in one log line; the file whose ACL let its group only read
// (under a mask that lets the group class write) comes out readable, not writable, by its group.
TEST(KeptElsewhere, AFolderCopiedWhereTheTargetKeepsNoAttributesMovesAndWidensNoPermission) {
  orvi_test::TempDir disk;
  orvi_test::BindMounts mounts;
  if (!mounts.tmpfs(disk / "from") || !mounts.ramfs(disk / "to")) GTEST_SKIP() << "mounts are not allowed here (they need root)";
  make_kept_tree(disk / "from/Old");
  struct Line {
    launcher_core::log::Level level;
    std::string message;
    std::map<std::string, std::string> fields;
  };
  std::vector<Line> lines;
  const auto previous = launcher_core::log::set_sink([&lines](launcher_core::log::Level level, std::string_view, std::string_view message,
                                                              const std::vector<launcher_core::log::Field>& fields) {
    Line line{level, std::string(message), {}};
    for (const auto& f : fields) line.fields[f.name] = f.value;
    lines.push_back(std::move(line));
  });
  const auto moved = lfs::rename_folder(disk / "from/Old", disk / "to/Old", lfs::FolderRename::NoReplace);
  launcher_core::log::set_sink(previous);
  EXPECT_FALSE(moved) << moved.message();
  EXPECT_FALSE(stdfs::exists(disk / "from/Old"));
  EXPECT_TRUE(kept_as_renamed(disk / "to/Old"));
  struct stat st {};
  ASSERT_EQ(::stat((disk / "to/Old/saves/w/shared.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u) << std::oct << (st.st_mode & 07777);
  ASSERT_EQ(::stat((disk / "to/Old/saves/w/region.mca").c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 3u);
  std::vector<Line> told;
  for (const auto& line : lines)
    if (line.fields.count("names")) told.push_back(line);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].level, launcher_core::log::Level::Warn);
  EXPECT_EQ(told[0].fields["count"], "7");  // two on level.dat, one each on shared.txt, saves/w, saves, the link, the FIFO
  for (const char* name : {"user.origin", "trusted.orvi", "system.posix_acl_access", "system.posix_acl_default"})
    EXPECT_NE(told[0].fields["names"].find(name), std::string::npos) << name << " in " << told[0].fields["names"];
}
