/*
 * Checks how native libraries are unpacked from jars into one directory: which entries are chosen,
 * how existing files are treated, and where limits stop the work. Each test builds small zip files
 * in a temporary directory, runs extract_natives on a list of jars with their exclude prefixes,
 * and then looks at what is on disk. Jars are handled in list order, so a later one can overwrite
 * an earlier one, and a failure leaves the files already written. Logged warnings are collected by
 * a helper that takes over the log sink for its lifetime.
 */
#include "core/install/vanilla/natives.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "base/log.h"
#include "support/temp_dir.h"
#include "support/zip_files.h"

using namespace launcher_core::install;
using namespace launcher_core::install::vanilla;
namespace stdfs = std::filesystem;

namespace {

// Directory iteration has no fixed order, so the names are sorted before they are compared. Only
// regular files are listed; an empty directory would not show up.
std::vector<std::string> files_under(const stdfs::path& root) {
  std::vector<std::string> out;
  for (const auto& e : stdfs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out.push_back(e.path().lexically_relative(root).generic_string());
  std::sort(out.begin(), out.end());
  return out;
}

// The inode number identifies the file itself, not its content. It stays the same if a file is
// left alone and changes when a new file is renamed over the old name.
ino_t inode(const stdfs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_ino;
}

// Puts its own log sink in place and gives the previous one back in the destructor, which also
// runs when a fatal assertion leaves the test early. The sink holds a pointer to this object, so
// it must not be copied or moved while it is installed.
struct Warnings {
  std::vector<std::string> lines;
  launcher_core::log::Sink previous;
  Warnings() {
    previous = launcher_core::log::set_sink([this](auto, std::string_view, std::string_view msg, const auto& fields) {
      // The last field is used as the detail; for the warnings in these tests it is the entry
      // name.
      lines.push_back(std::string(msg) + " " + fields.back().value);
    });
  }
  ~Warnings() { launcher_core::log::set_sink(previous); }
};

TEST(NativesExtraction, WritesOnlySafeSelectedEntries) {
  orvi_test::TempDir dir;
  const stdfs::path jar = dir / "lib/natives.jar";
  // Entries under META-INF/ are left out by the prefix, and a directory entry gives no file. Five
  // names could leave the target or are not valid on Windows: a parent step, a drive, an absolute
  // path, a colon and a device name. The last name holds byte 0x84, which is the letter ä in code
  // page 437.
  orvi_test::write_zip(jar, {{"META-INF/MANIFEST.MF", "m"},
                             {"META-INF/SIGN.SF", "s"},
                             {"liblwjgl.so", "lwjgl-bytes"},
                             {"windows/x64/org/lwjgl/lwjgl.dll", "dll"},
                             {"folder/", ""},
                             {"meta-inf/notes.txt", "kept: the prefix test is case-sensitive"},
                             {"../outside.dll", "x"},
                             {"C:/outside.dll", "x"},
                             {"/abs.dll", "x"},
                             {"a:b.dll", "x"},
                             {"con.dll", "x"},
                             {"\x84hnlich.so", "code page 437"}});
  const stdfs::path natives = dir / "versions/v/natives-linux-x86_64";
  Warnings warnings;
  ASSERT_TRUE(extract_natives({{jar, {"META-INF/"}}}, natives));
  // Subfolders inside the jar are kept. The code page 437 name is written as UTF-8, where ä is the
  // two bytes C3 A4.
  EXPECT_EQ(files_under(natives), (std::vector<std::string>{"liblwjgl.so", "meta-inf/notes.txt",
                                                            "windows/x64/org/lwjgl/lwjgl.dll", "\xC3\xA4hnlich.so"}));
  EXPECT_EQ(orvi_test::read_file(natives / "liblwjgl.so"), "lwjgl-bytes");
  // Warnings come in archive order. The META-INF files are missing here because a wanted exclusion
  // is not worth a warning.
  EXPECT_EQ(warnings.lines, (std::vector<std::string>{
                                "本地库压缩包里有不安全的路径，已跳过 ../outside.dll",
                                "本地库压缩包里有不安全的路径，已跳过 C:/outside.dll",
                                "本地库压缩包里有不安全的路径，已跳过 /abs.dll",
                                "本地库压缩包里有不安全的路径，已跳过 a:b.dll",
                                "本地库压缩包里有不安全的路径，已跳过 con.dll",
                            }));
  // From versions/v/natives-linux-x86_64 the entry ../outside.dll would have ended up exactly
  // here.
  EXPECT_FALSE(stdfs::exists(dir / "versions/v/outside.dll"));

  orvi_test::TempDir other;
  // Excludes are plain prefixes of the entry name and need no folder boundary: "lib" removes
  // liblwjgl.so.
  ASSERT_TRUE(extract_natives({{jar, {"lib"}}}, other / "n"));
  EXPECT_FALSE(stdfs::exists(other / "n/liblwjgl.so"));
  // When no entry is selected, the target directory is not created either.
  ASSERT_TRUE(extract_natives({{jar, {""}}}, other / "none"));
  EXPECT_FALSE(stdfs::exists(other / "none"));
}

TEST(NativesExtraction, KeepsMatchingFilesAndReplacesChangedOnesWhole) {
  orvi_test::TempDir dir;
  const stdfs::path natives = dir / "natives";
  orvi_test::write_zip(dir / "a.jar", {{"same.so", "unchanged"}, {"changed.so", "new content"}});
  orvi_test::write_file(natives / "same.so", "unchanged");
  orvi_test::write_file(natives / "changed.so", "old");
  orvi_test::write_file(natives / "stray.so", "left alone");
  // Must be read before the extraction, as it is the value to compare with afterwards.
  const ino_t same_before = inode(natives / "same.so");
  std::ifstream held(natives / "changed.so");  // a running game holding the old file

  ASSERT_TRUE(extract_natives({{dir / "a.jar", {}}}, natives));
  // Same inode: a file whose content already matches is not written again.
  EXPECT_EQ(inode(natives / "same.so"), same_before);
  EXPECT_EQ(orvi_test::read_file(natives / "changed.so"), "new content");
  std::string old;
  std::getline(held, old);
  EXPECT_EQ(old, "old");  // replaced by a rename, never truncated in place
  // Extraction adds and replaces but does not clean up files that no jar contains.
  EXPECT_EQ(orvi_test::read_file(natives / "stray.so"), "left alone");
  EXPECT_EQ(files_under(natives), (std::vector<std::string>{"changed.so", "same.so", "stray.so"}));

  // A later jar's entry of the same name wins.
  orvi_test::write_zip(dir / "b.jar", {{"changed.so", "from b"}});
  ASSERT_TRUE(extract_natives({{dir / "a.jar", {}}, {dir / "b.jar", {}}}, natives));
  EXPECT_EQ(orvi_test::read_file(natives / "changed.so"), "from b");
}

TEST(NativesExtraction, FailuresNameTheJar) {
  orvi_test::TempDir dir;
  orvi_test::write_zip(dir / "1.jar", {{"one.so", "1"}});
  orvi_test::write_file(dir / "2.jar", "not a zip at all");
  orvi_test::write_zip(dir / "3.jar", {{"three.so", "3"}});
  // Work stops at the damaged jar. The file from 1.jar stays and 3.jar is not reached, so a caller
  // can find a partly filled directory after an error.
  auto r = extract_natives({{dir / "1.jar", {}}, {dir / "2.jar", {}}, {dir / "3.jar", {}}}, dir / "n");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, InstallError::Kind::Extract);
  EXPECT_EQ(r.error().to_string(), "解压本地库失败：" + (dir / "2.jar").string());
  EXPECT_TRUE(stdfs::exists(dir / "n/one.so"));
  EXPECT_FALSE(stdfs::exists(dir / "n/three.so"));

  auto missing = extract_natives({{dir / "absent.jar", {}}}, dir / "n");
  ASSERT_FALSE(missing);
  // The system's error code is kept in the error, so callers can tell a missing jar from a damaged
  // one.
  EXPECT_EQ(missing.error().io, std::errc::no_such_file_or_directory);
}

TEST(NativesExtraction, CapsTheBytesWritten) {
  orvi_test::TempDir dir;
  orvi_test::write_zip(dir / "big.jar", {{"small.so", "12345"}, {"big.so", std::string(4096, 'z')}});
  // The first limit is per entry, the second for the whole run. The entry of 4096 bytes passes the
  // 1000 allowed for one entry long before the total of 1 MiB matters.
  auto per_entry = extract_natives({{dir / "big.jar", {}}}, dir / "a", ExtractLimits{1000, 1 << 20});
  ASSERT_FALSE(per_entry);
  EXPECT_EQ(per_entry.error().io, std::errc::file_too_large);
  // The entry that broke the limit must not be left behind as a cut-off library under its final
  // name.
  EXPECT_FALSE(stdfs::exists(dir / "a/big.so"));

  // Each entry of 600 bytes fits the limit of 1000, but both together make 1200. The first is
  // written and the second is refused by the total.
  orvi_test::write_zip(dir / "two.jar", {{"x.so", std::string(600, 'x')}, {"y.so", std::string(600, 'y')}});
  auto total = extract_natives({{dir / "two.jar", {}}}, dir / "b", ExtractLimits{1000, 1000});
  ASSERT_FALSE(total);
  EXPECT_TRUE(stdfs::exists(dir / "b/x.so"));
  EXPECT_FALSE(stdfs::exists(dir / "b/y.so"));
  // A leftover temporary file would have another extension, so this shows that the refused entry
  // was cleaned up.
  for (const auto& e : stdfs::directory_iterator(dir / "b")) EXPECT_EQ(e.path().extension(), ".so") << e.path();
}

TEST(NativesExtraction, CapsTheEntriesBeforeWritingAny) {
  orvi_test::TempDir dir;
  std::vector<std::pair<std::string, std::string>> many;
  for (int i = 0; i < 30; ++i) many.push_back({"empty" + std::to_string(i) + ".so", ""});
  orvi_test::write_zip(dir / "many.jar", many);
  ExtractLimits limits;
  limits.max_entries = 20;
  // 30 entries against a cap of 20.
  auto refused = extract_natives({{dir / "many.jar", {}}}, dir / "a", limits);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().io, std::errc::file_too_large);
  // Even the directory is absent, so the count is checked before the first write, not while
  // writing.
  EXPECT_FALSE(stdfs::exists(dir / "a"));

  // The count runs over every archive of the run.
  orvi_test::write_zip(dir / "few.jar", {{"one.so", "1"}, {"two.so", "2"}});
  limits.max_entries = 3;
  // Two entries per pass: the first makes 2 of 3 and is written, the second would make 4 and is
  // refused.
  auto second = extract_natives({{dir / "few.jar", {}}, {dir / "few.jar", {}}}, dir / "b", limits);
  ASSERT_FALSE(second);
  EXPECT_TRUE(stdfs::exists(dir / "b/one.so"));
  // Pins the default, so that a change to it has to be made here as well.
  EXPECT_EQ(ExtractLimits{}.max_entries, 10000u);
}

}  // namespace
