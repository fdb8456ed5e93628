/*
 * Exercises the file readers against a temporary folder holding ordinary files, links, pipes and
 * folders, plus the endless device /dev/zero. The first test reads without following a final link,
 * the second follows links but still refuses what is not a regular file, and the third puts JSON
 * parsing on top. Refusals are compared by kind, error value or message, and loops over awkward
 * paths are timed so that a slow refusal fails too.
 */
#include "core/fs/read_file.h"

#include <fcntl.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "core/fs/json_read.h"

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

  // The limit is inclusive: the document is exactly 7 bytes long, so 7 admits it, while the first
  // row of the table below asks for 6 and is refused as too large.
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
  // One clock covers all six refusals. A reader that waited on the pipe would hang in the loop and
  // never reach the time check, which catches only slow returns.
  const auto start = std::chrono::steady_clock::now();
  for (const auto& c : cases) {
    auto r = read_regular_file(c.path, c.limit);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().kind, c.kind) << c.path;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // The message quotes the limit that was passed, 6, and not the size of the file, which is 7.
  EXPECT_EQ(read_regular_file(dir / "settings.json", 6).error().to_string(), "文件太大（超过 6 字节）");
  EXPECT_EQ(read_regular_file(dir / "fifo", 6).error().to_string(), "不是普通文件");
}

// The reader of files from outside follows a link to what it names, and refuses what it names
// when that is no regular file, as it refuses a pipe (with or without a writer), a folder and a
// file over the cap: nothing waits, nothing is read without end.
TEST(ReadRegularFile, FollowingALinkStillRefusesPipesDevicesFoldersAndOversizedFiles) {
  TempDir dir;
  write_file(dir / "real.json", "{\"a\":[1]}");
  stdfs::create_symlink(dir / "real.json", dir / "link.json");
  stdfs::create_symlink("/dev/zero", dir / "zero.json");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir / "written").c_str(), 0600), 0);
  // Opening for both reading and writing succeeds on Linux with no other end present, where a
  // non-blocking write-only open would fail with ENXIO. The descriptor stays open past the loop,
  // so a plain read of this pipe would find no end of file.
  const int writer_side = ::open((dir / "written").c_str(), O_RDWR | O_NONBLOCK);  // a pipe with a writer
  ASSERT_GE(writer_side, 0);
  stdfs::create_symlink(dir / "fifo", dir / "fifo-link");
  stdfs::create_directories(dir / "folder");
  write_file(dir / "file", "x");

  auto followed = launcher_core::fs::read_file_if_exists(dir / "link.json");
  // Two layers are checked: the outer result says whether the read failed, the inner optional
  // whether there was a file at all.
  ASSERT_TRUE(followed && followed.value());
  EXPECT_EQ(*followed.value(), "{\"a\":[1]}");
  // A path below a regular file cannot exist, so it counts as absent, with an empty optional, and
  // not as a failure.
  auto missing = launcher_core::fs::read_file_if_exists(dir / "file" / "below");  // ENOTDIR
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing.value());

  const auto not_regular = launcher_core::fs::not_regular_file_error();
  struct Case {
    stdfs::path path;
    size_t limit;
    bool too_large;
  } cases[] = {
      {dir / "zero.json", 1 << 20, false}, {dir / "fifo", 100, false},   {dir / "written", 100, false},
      {dir / "fifo-link", 100, false},     {dir / "folder", 100, false}, {dir / "real.json", 3, true},
  };
  const auto start = std::chrono::steady_clock::now();
  for (const auto& c : cases) {
    auto r = launcher_core::fs::read_file_if_exists(c.path, c.limit);
    ASSERT_FALSE(r) << c.path;
    if (c.too_large) {
      EXPECT_EQ(r.error().message(), "文件太大") << c.path;
    } else {
      EXPECT_EQ(r.error(), not_regular) << c.path << ": " << r.error().message();
    }
    // The general reader, told to follow the last link, must refuse the same paths; only the
    // refusal is checked here, not its kind.
    auto whole = read_regular_file(c.path, c.limit, launcher_core::fs::LastLink::Follow);
    ASSERT_FALSE(whole) << c.path;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  ::close(writer_side);
}

// Outside JSON goes through the toolkit's reader: nesting past its depth limit fails at once
// with a position instead of building the document (16 MiB of `[` took gigabytes before).
TEST(ReadOutsideJson, DeepNestingFailsFastAndValidDocumentsRead) {
  TempDir dir;
  // This is 16,777,216 opening brackets with none closed, so a parser without a depth limit would
  // go down one level per byte.
  write_file(dir / "deep.json", std::string(16u << 20, '['));
  write_file(dir / "ok.json", R"({"stats":{"x":[1,2]}})");
  const auto start = std::chrono::steady_clock::now();
  auto deep = launcher_core::fs::read_outside_json(dir / "deep.json");
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().kind, launcher_core::fs::JsonReadError::Kind::Parse);
  EXPECT_NE(deep.error().source_text().find("recursion limit exceeded"), std::string::npos) << deep.error().source_text();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

  auto ok = launcher_core::fs::read_outside_json(dir / "ok.json");
  ASSERT_TRUE(ok && ok.value());
  EXPECT_EQ((*ok.value())["stats"]["x"][1], 2);
  auto none = launcher_core::fs::read_outside_json(dir / "none.json");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none.value());
  // Both texts are balanced and valid, so depth alone decides: 200 levels are refused and 100
  // accepted, which puts the limit somewhere between them.
  EXPECT_FALSE(launcher_core::fs::parse_outside_json(std::string(200, '[') + std::string(200, ']')));
  EXPECT_TRUE(launcher_core::fs::parse_outside_json(std::string(100, '[') + std::string(100, ']')));
}

}  // namespace
