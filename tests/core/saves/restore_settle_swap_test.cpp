// A restore's interrupted settle while another program swaps the old world's folder for a link to
// a folder outside saves as fast as it can: the settle moves only what it looked at, so the
// world's place never becomes the link, nothing outside changes and the world's files stay.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <set>
#include <string>

#include "core/saves/restore.h"
#include "support/exchange_loop.h"
#include "support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;
using namespace launcher_core::saves;
using orvi_test::read_file;
using orvi_test::write_file;

}  // namespace

TEST(RestoreSettle, AnOldWorldFolderSwappedForALinkDuringTheSettleMovesNothingOfTheLinks) {
  int put_back = 0;
  for (int start = 0; start < 20; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    orvi_test::TempDir tmp;
    const stdfs::path game = tmp / "game", saves = tmp / "game/saves", outside = tmp / "outside";
    write_file(saves / ".qorn-old-abc/level.dat", "mine");
    write_file(saves / ".qorn-old-abc/region/r.0.0.mca", "mine");
    write_file(outside / "level.dat", "theirs");
    write_file(outside / "keep.txt", "keep");
    stdfs::create_directory_symlink(outside, saves / ".qorn-l");
    ASSERT_TRUE(write_restore_marker(restore_marker_path(game), {"w", ".qorn-old-abc", ".qorn-restore-abc"}));

    auto settled = [&] {
      const orvi_test::ExchangeLoop swapping(saves / ".qorn-old-abc", saves / ".qorn-l");
      return recover_from_restore_marker(game);
    }();

    EXPECT_FALSE(stdfs::is_symlink(saves / "w"));
    EXPECT_EQ(orvi_test::tree_of(outside), (std::set<std::string>{"keep.txt", "level.dat"}));
    EXPECT_EQ(read_file(outside / "level.dat"), "theirs");
    // The world is back in its place, or (the settle met the link) under a name of the swapper's,
    // whole; a settle that met a swap keeps the marker for the next start.
    int whole = 0;
    for (const char* name : {"w", ".qorn-old-abc", ".qorn-l"})
      if (!stdfs::is_symlink(saves / name) && stdfs::exists(saves / name / "level.dat")) {
        EXPECT_EQ(read_file(saves / name / "region/r.0.0.mca"), "mine") << name;
        ++whole;
      }
    EXPECT_EQ(whole, 1);
    if (settled && stdfs::exists(saves / "w/level.dat")) ++put_back;
    if (!settled) {
      EXPECT_TRUE(restore_marker_exists(game));
    }
  }
  std::cout << "[   INFO   ] the world put back in " << put_back << " of 20 settles\n";
}
