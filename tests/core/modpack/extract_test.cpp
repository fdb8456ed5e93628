/*
 * Extracts chosen entries of small archives into a temporary folder and checks the files, the
 * reported progress and the errors. Each copy pairs an entry name with a target path, and the
 * copies are carried out in list order, so a fault leaves the earlier files in place and the later
 * ones unwritten. Hooks report progress or collect written files for a later joint flush. The
 * helpers look through the output for leftovers.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/fs/temp_files.h"
#include "core/modpack/extract.h"
#include "support/pack_files.h"
#include "support/temp_dir.h"

using namespace launcher_core::modpack;
namespace stdfs = std::filesystem;

namespace {

// A missing folder counts as zero files, so the result is the same whether or not a failed
// extraction created its output folder.
size_t count_files(const stdfs::path& dir) {
  size_t n = 0;
  if (!stdfs::exists(dir)) return 0;
  for (const auto& e : stdfs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) ++n;
  return n;
}

// Searches all levels, since a temporary file may lie beside its target in a subfolder.
bool has_temp_file(const stdfs::path& dir) {
  if (!stdfs::exists(dir)) return false;
  for (const auto& e : stdfs::recursive_directory_iterator(dir))
    if (e.path().extension() == ".tmp") return true;
  return false;
}

}  // namespace

TEST(PackExtract, WritesEntriesInOrderAndTheLaterTargetWins) {
  orvi_test::TempDir dir;
  const auto zip = dir / "p.zip";
  orvi_test::write_pack(zip, {{"overrides/a.txt", "first"}, {"overrides/b.txt", "second"}, {"overrides/c/d.txt", "deep"}});
  const auto out = dir / "out";
  // An existing file at a target is replaced, not refused.
  orvi_test::write_file(out / "a.txt", "old");
  std::vector<std::pair<uint64_t, uint64_t>> progress;
  ExtractHooks hooks;
  hooks.done = [&](uint64_t d, uint64_t t) { progress.emplace_back(d, t); };
  // The list sets the order, not the archive, and an entry may be used twice. x.txt is first
  // written with second and then with first, which stays. A leading ./ in a target is dropped.
  auto done = extract_pack_overrides(zip,
                                     {{"overrides/a.txt", "a.txt"}, {"overrides/c/d.txt", "./c/d.txt"},
                                      {"overrides/b.txt", "x.txt"}, {"overrides/a.txt", "x.txt"}},
                                     out, hooks);
  ASSERT_TRUE(done) << done.error().to_string();
  EXPECT_EQ(orvi_test::read_file(out / "a.txt"), "first");
  EXPECT_EQ(orvi_test::read_file(out / "c" / "d.txt"), "deep");
  EXPECT_EQ(orvi_test::read_file(out / "x.txt"), "first");
  // Progress counts copies, not distinct files: four are done although x.txt was written twice.
  EXPECT_EQ(progress.back(), (std::pair<uint64_t, uint64_t>{4, 4}));
  EXPECT_FALSE(has_temp_file(out));

  // The archive is opened even when there is nothing to copy, so a missing one is still an error.
  auto empty = extract_pack_overrides(dir / "none.zip", {}, out);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().kind, ModpackError::Kind::Io);
}

// Left unflushed, the written targets are listed for one flush of them all, which names the first
// file it cannot flush.
TEST(PackExtract, UnflushedEntriesAreListedAndFlushedTogether) {
  orvi_test::TempDir dir;
  const auto zip = dir / "p.zip";
  orvi_test::write_pack(zip, {{"overrides/a.txt", "first"}, {"overrides/c/d.txt", "deep"}});
  const auto out = dir / "out";
  std::vector<stdfs::path> written;
  ExtractHooks hooks;
  // The hook holds a plain pointer, so the vector has to live until extraction returns.
  hooks.unsynced = &written;
  auto done = extract_pack_overrides(zip, {{"overrides/a.txt", "a.txt"}, {"overrides/c/d.txt", "c/d.txt"}}, out, hooks);
  ASSERT_TRUE(done) << done.error().to_string();
  EXPECT_EQ(written, (std::vector<stdfs::path>{out / "a.txt", out / "c" / "d.txt"}));
  EXPECT_EQ(orvi_test::read_file(out / "c" / "d.txt"), "deep");
  EXPECT_FALSE(has_temp_file(out));
  EXPECT_TRUE(sync_extracted_files(written));

  // Placed after two files that can be flushed, so the error must pick out the right path and not
  // simply the first.
  written.push_back(out / "gone.txt");
  auto failed = sync_extracted_files(written);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, ModpackError::Kind::Write);
  ASSERT_TRUE(failed.error().write);
  EXPECT_EQ(failed.error().write->path, out / "gone.txt");
}

TEST(PackExtract, FaultsStopAtTheirEntryAndLeaveNoTemporaryFile) {
  orvi_test::TempDir dir;
  const auto zip = dir / "p.zip";
  // The mode of the last entry marks it as a symbolic link, whose content is the path it points
  // to.
  orvi_test::write_pack(zip, {{"a", "1"}, {"b", "2"}, {"Name", "3"}, {"d", "4"}, {"e", "5"}, {"link", "/etc", 0120777}});
  // The inner folder keeps out/folder from being empty, so no file can simply take its place.
  stdfs::create_directories(dir / "out" / "folder" / "inner");
  struct Case {
    ArchiveEntryCopy copy;
    ModpackError::Kind kind;
  };
  // Entry names must match exactly, with no folding of case or separators. Targets may not be
  // absolute, start with a drive or climb out: a/../../x goes down one level and up two.
  const std::vector<Case> cases = {
      {{"name", "c"}, ModpackError::Kind::Invalid},    // letter case differs
      {{"sub\\a", "c"}, ModpackError::Kind::Invalid},  // separator differs
      {{"Name", "/abs"}, ModpackError::Kind::UnsafePath},
      {{"Name", "C:x"}, ModpackError::Kind::UnsafePath},
      {{"Name", "a/../../x"}, ModpackError::Kind::UnsafePath},
      {{"Name", "folder"}, ModpackError::Kind::Write},
      {{"link", "l"}, ModpackError::Kind::Rejected},
  };
  for (const auto& c : cases) {
    auto out = dir / "out";
    // The faulty copy stands third of five: one and two must be there afterwards and four must
    // not. The output folder is shared by all cases, so one and two are overwritten each time.
    auto r = extract_pack_overrides(zip, {{"a", "one"}, {"b", "two"}, c.copy, {"d", "four"}, {"e", "five"}}, out);
    ASSERT_FALSE(r) << c.copy.entry << " " << c.copy.target;
    EXPECT_EQ(r.error().kind, c.kind) << c.copy.target << " " << r.error().to_string();
    EXPECT_EQ(orvi_test::read_file(out / "one"), "1");
    EXPECT_EQ(orvi_test::read_file(out / "two"), "2");
    EXPECT_FALSE(stdfs::exists(out / "four"));
    EXPECT_FALSE(has_temp_file(out));
    EXPECT_TRUE(stdfs::is_directory(out / "folder" / "inner"));
  }
}

TEST(PackExtract, SizesAreCountedNotTrusted) {
  orvi_test::TempDir dir;
  const auto zip = dir / "lying.zip";
  orvi_test::write_pack(zip, {{"big.bin", std::string(300000, 'x'), {}, false, true}});
  // The archive now claims 1000 bytes for an entry that unpacks to 300000, so the mismatch shows
  // only while the data is being read.
  orvi_test::set_stated_size(zip, "big.bin", 1000);
  auto r = extract_pack_overrides(zip, {{"big.bin", "big.bin"}}, dir / "out");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ModpackError::Kind::Invalid) << r.error().to_string();
  EXPECT_EQ(count_files(dir / "out"), 0u);
}

TEST(PackExtract, LongNamesGetShortTemporaryNames) {
  // 250 bytes leave five before the usual limit of 255 for a file name, and .tmp alone takes four
  // of them.
  const std::string long_name(250, 'n');
  const std::string tmp = launcher_core::fs::atomic::temp_name_for(long_name);
  EXPECT_LE(tmp.size(), 255u);
  EXPECT_TRUE(tmp.ends_with(".tmp"));
  // 214 bytes and two characters of three bytes each make 220.
  const std::string wide = std::string(214, 'a') + "\xe4\xb8\xad\xe6\x96\x87";  // cut inside a character
  EXPECT_TRUE(launcher_core::fs::atomic::temp_name_for(wide).size() <= 255u);

  orvi_test::TempDir dir;
  const auto zip = dir / "p.zip";
  orvi_test::write_pack(zip, {{"long", "content"}});
  auto r = extract_pack_overrides(zip, {{"long", long_name}}, dir / "out");
  ASSERT_TRUE(r) << r.error().to_string();
  // Only the temporary name is shortened; the finished file bears the full one.
  EXPECT_EQ(orvi_test::read_file(dir / "out" / long_name), "content");
}
