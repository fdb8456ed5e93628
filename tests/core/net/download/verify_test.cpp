// Verification of downloaded files: size, SHA-1 (any case), and the structure checks of zip, XML
// and JSON files when no SHA-1 is known, on disk and in memory; the HTML tests.
#include "core/net/download/verify.h"

#include <gtest/gtest.h>

#include "core/fs/sha1.h"
#include "fakes/download_routes.h"
#include "support/temp_dir.h"

using namespace launcher_core::net::download;
namespace stdfs = std::filesystem;

namespace {

std::string le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xff);
  return s;
}

// An end-of-central-directory record with the given central directory size and offset.
std::string eocd(uint32_t size, uint32_t offset) {
  return std::string("PK\x05\x06", 4) + std::string(8, '\0') + le32(size) + le32(offset) + std::string(2, '\0');
}

std::string verdict(const std::string& name, const std::string& content, std::optional<std::string> sha1 = {},
                    std::optional<uint64_t> size = {}) {
  orvi_test::TempDir tmp;
  stdfs::path file = tmp / name;
  orvi_test::write_file(file, content);
  DownloadItem item{{}, file, sha1, size};
  auto v = verify_downloaded_file(file, item, std::nullopt);
  auto mem = check_content_in_memory(content, file);
  if (!sha1 && !size) {
    // Files up to 8 MiB are checked the same way in memory.
    EXPECT_EQ(v.kind == VerifyOutcome::Kind::Rejected, mem.has_value()) << name;
    if (mem) { EXPECT_EQ(*mem, v.reason); }
  }
  return v.kind == VerifyOutcome::Kind::Accepted ? "ok" : v.reason;
}

}  // namespace

TEST(DownloadVerify, SizeThenSha1ThenStructure) {
  const std::string body = "hello";
  const std::string sha = orvi_test::sha1_hex(body);
  std::string upper = sha;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(verdict("a.jar", body, upper, 5), "ok");
  EXPECT_EQ(verdict("a.jar", body, sha, 6), "大小不对：应为 6 字节，实际 5 字节");
  EXPECT_EQ(verdict("a.jar", body, std::string(40, '0'), 5),
            "SHA-1 校验失败：应为 " + std::string(40, '0') + "，实际 " + sha);

  const std::string zip = std::string("PK\x03\x04", 4) + std::string(30, 'z') + eocd(10, 20);
  const std::vector<std::pair<std::pair<std::string, std::string>, std::string>> cases = {
      {{"a.mrpack", std::string(21, 'x')}, "文件结构异常：压缩包过短（21 字节）"},
      {{"a.zip", eocd(0, 0)}, "文件结构异常：缺少 ZIP PK 文件头"},
      {{"a.jar", zip}, "ok"},
      {{"a.jar", std::string("PK\x03\x04", 4) + std::string(30, 'z')}, "文件结构异常：缺少 ZIP 结束目录标记（EOCD）"},
      {{"a.jar", std::string("PK\x03\x04", 4) + std::string(30, 'z') + eocd(100, 20)}, "文件结构异常：ZIP 中央目录越界（文件被截断）"},
      {{"a.jar", std::string("PK\x03\x04", 4) + std::string(30, 'z') + eocd(0xFFFFFFFF, 20)}, "ok"},
      // The last signature lies too close to the end for a whole record.
      {{"a.jar", zip + std::string("PK\x05\x06", 4) + "abc"}, "文件结构异常：缺少 ZIP 结束目录标记（EOCD）"},
      {{".jar", "whatever"}, "ok"},
      {{"a.xml", "  <?xml version=\"1.0\"?><a/>"}, "ok"},
      {{"a.xml", "\xEF\xBB\xBF<a/>"}, "文件结构异常：XML 文件头无效或被劫持为 HTML"},
      {{"a.xml", "<HTML><body>"}, "文件结构异常：XML 文件头无效或被劫持为 HTML"},
      {{"a.json", "{\"a\": [1, 2]} \n"}, "ok"},
      {{"a.txt", "{"}, "ok"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(verdict(in.first, in.second), want) << in.first;
  EXPECT_EQ(verdict("a.json", "{\"a\": }").rfind("文件结构异常：JSON 语法损坏：", 0), 0u);

  // Broken JSON above 8 MiB is accepted unread on disk.
  EXPECT_EQ(verdict("big.json", std::string(9 * 1024 * 1024, '{'), std::nullopt, 9 * 1024 * 1024), "ok");
}

TEST(DownloadVerify, HtmlTests) {
  EXPECT_TRUE(content_type_is_html("text/html"));
  EXPECT_TRUE(content_type_is_html("  TEXT/HTML; charset=utf-8"));
  EXPECT_FALSE(content_type_is_html("text/htm"));
  EXPECT_FALSE(content_type_is_html("application/xhtml+xml"));
  EXPECT_FALSE(content_type_is_html(std::nullopt));
  EXPECT_FALSE(content_type_is_html("text/html\x80"));
  EXPECT_TRUE(looks_like_html("  <!DOCTYPE HTML><html>"));
  EXPECT_TRUE(looks_like_html("\n<html>"));
  EXPECT_FALSE(looks_like_html("<!doctype htm"));
  EXPECT_FALSE(looks_like_html("   "));
  EXPECT_TRUE(is_binary_kind("x/Lib.JAR"));
  EXPECT_FALSE(is_binary_kind("x/a.json"));
  EXPECT_FALSE(is_binary_kind(".jar"));
}

TEST(DownloadVerify, FileSha1) {
  orvi_test::TempDir tmp;
  orvi_test::write_file(tmp / "empty", "");
  EXPECT_EQ(*launcher_core::fs::sha1_file(tmp / "empty"), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  const std::string exact = orvi_test::file_bytes(65536 * 3);
  orvi_test::write_file(tmp / "exact", exact);
  EXPECT_EQ(*launcher_core::fs::sha1_file(tmp / "exact"), orvi_test::sha1_hex(exact));
  auto missing = launcher_core::fs::sha1_file(tmp / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
}

// A stop ends the hash of a large file between its pieces, and the check of a target with it:
// the file reads as unreadable then, never as accepted or wrong.
TEST(DownloadVerify, AStopEndsTheHashOfALargeFileBetweenPieces) {
  orvi_test::TempDir tmp;
  const stdfs::path file = tmp / "big.jar";
  orvi_test::write_file(file, "PK");
  stdfs::resize_file(file, uint64_t{64} << 20);
  int asked = 0;
  auto stopped = launcher_core::fs::sha1_file(file, [&asked] { return ++asked == 3; });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), std::errc::operation_canceled);
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(launcher_core::fs::sha1_file(file, [] { return false; }).value(), launcher_core::fs::sha1_file(file).value());

  DownloadItem item{{}, file, std::string(40, '0'), uint64_t{64} << 20};
  const VerifyOutcome v = verify_downloaded_file(file, item, std::nullopt, [] { return true; });
  EXPECT_EQ(v.kind, VerifyOutcome::Kind::Unreadable);
  EXPECT_EQ(v.error, std::errc::operation_canceled);
}
