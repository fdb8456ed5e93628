// The CurseForge fingerprint against known answers, the skipped bytes, groups that straddle the
// 64 KiB read boundary, and a missing file.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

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

// Whole groups are hashed four bytes at a time between the skipped bytes: against the plain
// definition (filter, then MurmurHash2 byte group by byte group) on bytes with skipped ones at
// every offset, fed whole and in uneven pieces.
TEST(CurseForgeFingerprint, MatchesThePlainDefinitionWithSkippedBytesAnywhere) {
  std::string bytes;
  uint32_t seed = 12345;
  for (int i = 0; i < 20000; ++i) {
    seed = seed * 1103515245u + 12345u;
    const unsigned r = (seed >> 16) & 0xff;
    bytes += r < 40 ? " \t\r\n"[r % 4] : static_cast<char>(r);
  }
  std::string kept;
  for (char c : bytes)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') kept += c;
  const uint32_t m = 0x5BD1E995u;
  uint32_t h = static_cast<uint32_t>(kept.size()) ^ 1u;
  size_t i = 0;
  for (; i + 4 <= kept.size(); i += 4) {
    uint32_t k = 0;
    for (int b = 0; b < 4; ++b) k |= static_cast<uint32_t>(static_cast<unsigned char>(kept[i + b])) << (8 * b);
    k *= m;
    k ^= k >> 24;
    k *= m;
    h = (h * m) ^ k;
  }
  if (i < kept.size()) {
    uint32_t k = 0;
    for (size_t b = 0; i + b < kept.size(); ++b) k |= static_cast<uint32_t>(static_cast<unsigned char>(kept[i + b])) << (8 * b);
    h = (h ^ k) * m;
  }
  h ^= h >> 13;
  h *= m;
  h ^= h >> 15;

  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  EXPECT_EQ(fingerprint_kept_count(data, bytes.size()), kept.size());
  for (size_t piece : {bytes.size(), size_t{1}, size_t{3}, size_t{5}, size_t{4097}}) {
    FingerprintHasher hasher(kept.size());
    for (size_t at = 0; at < bytes.size(); at += piece) hasher.update(data + at, std::min(piece, bytes.size() - at));
    EXPECT_EQ(hasher.finish(), h) << "pieces of " << piece;
  }
  orvi_test::TempDir dir;
  auto fp = curseforge_fingerprint(write_fp_file(dir.path(), "mixed.jar", bytes));
  ASSERT_TRUE(fp.ok());
  EXPECT_EQ(*fp, h);
}
