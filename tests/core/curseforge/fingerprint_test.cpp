// The CurseForge fingerprint against known answers, the skipped bytes, groups that straddle the
// 64 KiB read boundary, and a missing file.
#include <gtest/gtest.h>

#include <fstream>

#include "core/curseforge/fingerprint.h"
#include "support/temp_dir.h"

using namespace launcher_core::curseforge;

namespace {

std::filesystem::path write_fp_file(const std::filesystem::path& dir, const std::string& name, const std::string& bytes) {
  auto p = dir / name;
  std::ofstream(p, std::ios::binary) << bytes;
  return p;
}

}  // namespace

TEST(CurseForgeFingerprint, KnownAnswers) {
  orvi_test::TempDir dir;
  struct Case {
    std::string bytes;
    uint32_t expected;
  } cases[] = {
      {"", 1540447798u},
      {" \t\r\n\n  ", 1540447798u},
      {"abc", 1621425345u},
      {"a b\r\nc\t", 1621425345u},
      {"abcd", 3376380438u},
  };
  int i = 0;
  for (const auto& c : cases) {
    auto fp = curseforge_fingerprint(write_fp_file(dir.path(), "f" + std::to_string(i++), c.bytes));
    ASSERT_TRUE(fp.ok());
    EXPECT_EQ(*fp, c.expected) << "bytes: " << c.bytes;
  }
}

TEST(CurseForgeFingerprint, GroupsAcrossTheReadBoundaryHashAsOnePiece) {
  orvi_test::TempDir dir;
  // 65535 kept bytes before the boundary, so the group there is split 3 + 1 (and a vertical tab
  // and a form feed count as data).
  std::string bytes(65534, 'x');
  bytes += "\x0b\x0c yz\n\x01";
  auto fp = curseforge_fingerprint(write_fp_file(dir.path(), "big.jar", bytes));
  ASSERT_TRUE(fp.ok());
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  FingerprintHasher whole(fingerprint_kept_count(data, bytes.size()));
  whole.update(data, bytes.size());
  EXPECT_EQ(*fp, whole.finish());
  // Split anywhere, the same value.
  FingerprintHasher split(fingerprint_kept_count(data, bytes.size()));
  split.update(data, 7);
  split.update(data + 7, bytes.size() - 7);
  EXPECT_EQ(*fp, split.finish());
}

TEST(CurseForgeFingerprint, MissingFileIsNotFound) {
  orvi_test::TempDir dir;
  auto fp = curseforge_fingerprint(dir.path() / "gone.jar");
  ASSERT_FALSE(fp.ok());
  EXPECT_EQ(fp.error(), std::errc::no_such_file_or_directory);
}
