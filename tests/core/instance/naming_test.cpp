/*
 * Follows a display name on its way to an instance folder under `instances`, and what is stored
 * there later. The name is cleaned first, then numbered if it is taken, and a reservation also
 * creates the folder. Records and notes are then addressed by that folder name. Tests that touch
 * the disk each work in a TempDir of their own.
 */
#include "core/instance/naming.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "core/instance/notes.h"
#include "support/temp_dir.h"

namespace stdfs = std::filesystem;
using namespace launcher_core::instance;
using orvi_test::read_file;
using orvi_test::write_file;

// A tab turns into an underscore instead of being trimmed, so `ends\t` gives `ends_` while `name.
// .` loses its tail. Windows device names match in any case and get the underscore before an
// extension; COM10 is not one. A launcher prefix swaps its leading dot for an underscore.
TEST(InstanceNaming, FolderNamesFromDisplayNames) {
  const std::pair<std::string, std::string> cases[] = {
      {"My Pack", "My Pack"},
      {"a/b:c", "a_b_c"},
      {"???", "___"},
      {"name. .", "name"},
      {" . . ", "实例"},
      {"", "实例"},
      {"a\tb", "a_b"},
      {"ends\t", "ends_"},
      {"nul", "nul_"},
      {"Com3", "Com3_"},
      {"COM10", "COM10"},
      {"con.txt", "con_.txt"},
      {".hidden", ".hidden"},
      {"整合包 <1>", "整合包 _1_"},
      // The launcher's own names beside the instances, in any case, and what only looks like one.
      {".qorn-tmp", "_qorn-tmp"},
      {" .QORN-removing-0123-x ", "_QORN-removing-0123-x"},
      {".qorn-moved-ab", "_qorn-moved-ab"},
      {".qorn", ".qorn"},
      {"..qorn-tmp", "..qorn-tmp"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(instance_folder_name(in), out) << in;
}

// A name too long for a file name is cut where a character ends, the number of a taken name
// still fitting, and what the cut leaves at its end trimmed.
TEST(InstanceNaming, LongNamesAreCutToFitAFileName) {
  // The character takes three UTF-8 bytes, so dividing by 3 and multiplying back rounds the limit
  // down to whole characters. The leading `x` in a later row shifts those boundaries by one byte.
  std::string cjk;
  while (cjk.size() < 4000) cjk += "界";
  // The space is the last byte that fits, so the cut ends on it and the trim after the cut leaves
  // one byte less than the limit.
  const std::string spaced = std::string(kInstanceFolderNameBytes - 1, 'a') + " b";
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {std::string(4000, 'a'), std::string(kInstanceFolderNameBytes, 'a')},
      {cjk, cjk.substr(0, kInstanceFolderNameBytes / 3 * 3)},
      {"x" + cjk, "x" + cjk.substr(0, (kInstanceFolderNameBytes - 1) / 3 * 3)},
      {spaced, std::string(kInstanceFolderNameBytes - 1, 'a')},
      {std::string(kInstanceFolderNameBytes, 'a'), std::string(kInstanceFolderNameBytes, 'a')},
  };
  for (const auto& c : cases) EXPECT_EQ(instance_folder_name(c.in), c.out) << c.in.size();
  orvi_test::TempDir tmp;
  stdfs::create_directories(tmp / "instances" / instance_folder_name(cjk));
  const std::string second = unique_instance_folder(tmp.path(), cjk);
  EXPECT_EQ(second, instance_folder_name(cjk) + " (2)");
  // The largest 64-bit number adds 23 bytes with its space and brackets, so the cut name may take
  // at most 232 of the 255 bytes a file name commonly has.
  EXPECT_LE(std::string(instance_folder_name(cjk) + " (18446744073709551615)").size(), 255u);
}

TEST(InstanceNaming, UniqueFoldersIgnoreCase) {
  orvi_test::TempDir tmp;
  EXPECT_EQ(unique_instance_folder(tmp.path(), "My Pack"), "My Pack");
  // On a file system that ignores case both spellings are one folder, so the lower-case one must
  // count as taken.
  stdfs::create_directories(tmp / "instances/my pack");
  EXPECT_EQ(unique_instance_folder(tmp.path(), "My Pack"), "My Pack (2)");
  write_file(tmp / "instances/MY PACK (2)", "a file counts too");
  EXPECT_EQ(unique_instance_folder(tmp.path(), "My Pack"), "My Pack (3)");
}

TEST(InstanceNaming, ConcurrentReservationsNeverShareAFolder) {
  orvi_test::TempDir tmp;
  constexpr int kThreads = 8;
  // Sized before the threads start, so each thread writes its own element and no lock is needed.
  std::vector<std::string> ids(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // Names that all clean to the same folder name.
    threads.emplace_back([&, i] { ids[i] = reserve_instance_folder(tmp.path(), i % 2 ? "a/b" : "a:b").value(); });
  }
  for (auto& t : threads) t.join();
  // Duplicates collapse in the set, so eight entries prove that no two threads got the same
  // folder.
  std::set<std::string> distinct(ids.begin(), ids.end());
  EXPECT_EQ(distinct.size(), size_t(kThreads));
  EXPECT_TRUE(distinct.contains("a_b"));
  for (const auto& id : ids) EXPECT_TRUE(stdfs::is_directory(tmp / ("instances/" + id))) << id;
}

TEST(InstanceNaming, NewRecordsAndWritingThem) {
  launcher_core::ManualClock clock(1'700'000'000'000);
  auto vanilla = new_instance_config("A", "1.20.1", std::nullopt, clock);
  EXPECT_EQ(vanilla.version_id, "1.20.1");
  EXPECT_EQ(vanilla.created_at, 1.7e12);
  auto fabric = new_instance_config("A", "1.20.1", LoaderRef{LoaderKind::Fabric, "0.15.0"}, clock);
  EXPECT_EQ(fabric.version_id, "fabric-loader-0.15.0-1.20.1");

  orvi_test::TempDir tmp;
  // Stands for a record of the old format with no version id: writing it must raise the format to
  // 2 and work the id out again from loader and game version.
  InstanceConfig old = fabric;
  old.format = 1;
  old.version_id.clear();
  auto written = write_new_instance_config(tmp.path(), "x", old);
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(written->config.format, 2u);
  EXPECT_EQ(written->config.version_id, "fabric-loader-0.15.0-1.20.1");
  EXPECT_EQ(load_instance_config(tmp.path(), "x").value()->config, written->config);
  EXPECT_EQ(create_instance_record(tmp.path(), "..", old).error().kind, InstanceError::Kind::UnsafePath);
}

TEST(InstanceNaming, GroupAndSwitchNames) {
  EXPECT_EQ(normalize_group_name(std::nullopt), std::nullopt);
  EXPECT_EQ(normalize_group_name(std::string("   ")), std::nullopt);
  // The limit is 24 characters here. In the next check the cut after 24 leaves a space at the end,
  // which is trimmed, so 23 remain.
  EXPECT_EQ(normalize_group_name(std::string(30, 'g')), std::string(24, 'g'));
  EXPECT_EQ(normalize_group_name(std::string(23, 'g') + " more"), std::string(23, 'g'));
  EXPECT_EQ(normalize_group_name(std::string("  生存  ")), std::string("生存"));

  EXPECT_EQ(default_instance_name("Pack", "1.21", LoaderRef{LoaderKind::LegacyFabric, "1"}, std::nullopt),
            "Pack (Legacy Fabric 1.21)");
  EXPECT_EQ(default_instance_name("Pack", "1.21", std::nullopt, std::string("  ")), "Pack (1.21)");
  EXPECT_EQ(default_instance_name("Pack", "1.21", std::nullopt, std::string(" New ")), "New");
}

TEST(InstanceNotes, LineEndsLimitAndBlankNotes) {
  orvi_test::TempDir tmp;
  const stdfs::path root = tmp.path();
  EXPECT_EQ(read_instance_notes(root, "a").value(), "");
  // A CR LF pair becomes one line feed and a lone CR becomes one too, so the closing `\r\r\n`
  // gives two.
  EXPECT_EQ(write_instance_notes(root, "a", "one\r\ntwo\rthree\r\r\n").value(), "one\ntwo\nthree\n\n");
  EXPECT_EQ(read_file(root / "instances/a/Orvi/notes.md"), "one\ntwo\nthree\n\n");
  EXPECT_EQ(read_instance_notes(root, "a").value(), "one\ntwo\nthree\n\n");
  EXPECT_EQ(write_instance_notes(root, "a", "  kept  ").value(), "  kept  ");

  const std::string exact(launcher_core::instance::kNotesMaxBytes, 'x');
  EXPECT_TRUE(write_instance_notes(root, "a", exact).ok());
  // One byte over the limit is refused, and the file must still hold the text written before.
  auto over = write_instance_notes(root, "a", exact + "y");
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().to_string(), "实例笔记不能超过 256 KB");
  EXPECT_EQ(read_file(root / "instances/a/Orvi/notes.md"), exact);
  // Fits once its CR LF pairs are normalised.
  std::string crlf;
  // The raw text is 262145 bytes, one over the limit, but each pair shrinks to one byte, leaving
  // 131073. The size must therefore be measured after the line ends are normalised.
  for (int i = 0; i < 131072; ++i) crlf += "\r\n";
  EXPECT_EQ(write_instance_notes(root, "a", "x" + crlf).value().size(), 131073u);

  // A blank note removes the file instead of storing white space; the next call shows that
  // clearing again without a file succeeds.
  EXPECT_EQ(write_instance_notes(root, "a", " \n\t ").value(), "");
  EXPECT_FALSE(stdfs::exists(root / "instances/a/Orvi/notes.md"));
  EXPECT_EQ(write_instance_notes(root, "a", "").value(), "");

  // Another program's long or broken file: the first 256 KiB, invalid bytes replaced.
  write_file(root / "instances/b/Orvi/notes.md", std::string(kNotesMaxBytes - 1, 'x') + "\xe4\xb8\xad" + "tail\xff");
  // One byte is left for a three-byte character, so the cut splits it and its first byte becomes
  // U+FFFD. The result is thus two bytes longer than the limit.
  const std::string read = read_instance_notes(root, "b").value();
  EXPECT_TRUE(read.ends_with("x\xef\xbf\xbd")) << read.substr(read.size() - 8);
  EXPECT_EQ(read_instance_notes(root, "../x").error().kind, InstanceError::Kind::UnsafePath);
}
