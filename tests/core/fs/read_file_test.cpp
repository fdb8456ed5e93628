#include "core/fs/read_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "support/temp_dir.h"

namespace stdfs = std::filesystem;
using launcher_core::fs::read_regular_file;
using launcher_core::fs::ReadFileError;
using orvi_test::TempDir;
using orvi_test::write_file;

namespace {

TEST(ReadRegularFile, ReadsOnlyRegularFilesWithinTheLimit) {
  TempDir dir;
  write_file(dir / "settings.json", "{\"a\":1}");
  write_file(dir / "empty.json", "");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  stdfs::create_symlink(dir / "settings.json", dir / "link.json");
  stdfs::create_directories(dir / "folder");

  auto ok = read_regular_file(dir / "settings.json", 7);
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, "{\"a\":1}");
  auto empty = read_regular_file(dir / "empty.json", 7);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "");

  struct Case {
    stdfs::path path;
    size_t limit;
    ReadFileError::Kind kind;
  } cases[] = {
      {dir / "settings.json", 6, ReadFileError::Kind::TooLarge},
      {dir / "missing.json", 100, ReadFileError::Kind::NotFound},
      {dir / "fifo", 100, ReadFileError::Kind::NotRegular},  // would block a plain open
      {dir / "link.json", 100, ReadFileError::Kind::NotRegular},
      {dir / "folder", 100, ReadFileError::Kind::NotRegular},
      {"/dev/zero", 1 << 20, ReadFileError::Kind::NotRegular},  // would never end
  };
  const auto start = std::chrono::steady_clock::now();
  for (const auto& c : cases) {
    auto r = read_regular_file(c.path, c.limit);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().kind, c.kind) << c.path;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(read_regular_file(dir / "settings.json", 6).error().to_string(), "文件太大（超过 6 字节）");
  EXPECT_EQ(read_regular_file(dir / "fifo", 6).error().to_string(), "不是普通文件");
}

}  // namespace
