/*
 * Judges a download by its digest when the item has one, otherwise by the structure its extension
 * promises. The disk path stats the file, compares sizes, then hashes it or reads only the parts
 * it needs, and hands those bytes to the same small checkers the in-memory path uses. The checkers
 * return no value for acceptance and a reason text for refusal. An I/O failure is kept apart as
 * Unreadable, so a file that could not be read is not reported as a bad one.
 */
#include "core/net/download/verify.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "core/fs/sha1.h"
#include "core/net/failure_texts.h"
#include "core/json/json.h"

namespace launcher_core::net::download {

namespace ft = launcher_core::net::failure_texts;

namespace {

// A ZIP end record takes 22 bytes plus a comment of at most 65535, and 22 + 65535 = 65557, so a
// tail of this length holds the record however long its comment is.
constexpr uint64_t kZipTail = 65557;
// Applies to files on disk only: a longer JSON file is accepted unparsed, since parsing needs the
// whole text in memory.
constexpr uint64_t kJsonLimit = 8 * 1024 * 1024;
const std::string kStructure(ft::kStructurePrefix);

bool is_ws(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

VerifyOutcome unreadable_outcome(std::error_code ec) {
  VerifyOutcome out;
  out.kind = VerifyOutcome::Kind::Unreadable;
  out.error = ec;
  return out;
}

VerifyOutcome rejected_outcome(std::string reason) {
  VerifyOutcome out;
  out.kind = VerifyOutcome::Kind::Rejected;
  out.reason = std::move(reason);
  return out;
}

uint32_t le32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

std::optional<std::string> check_json(std::string_view text) {
  auto parsed = json::from_json<nlohmann::json>(text);
  if (parsed) return std::nullopt;
  return std::string(kStructure) + "JSON 语法损坏：" + parsed.error().to_string();
}

// Reads exactly `size` bytes at `offset` (fewer only at the end of the file).
bool read_at(int fd, uint64_t offset, std::string& out, size_t size, std::error_code& ec) {
  out.resize(size);
  size_t got = 0;
  // pread may return less than was asked or be interrupted by a signal, so it is repeated from
  // offset + got until the buffer is full or the file ends.
  while (got < size) {
    ssize_t n = ::pread(fd, out.data() + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      ec = last_error();
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  // Cuts the unfilled rest, so that the checkers do not take padding zeros for file content.
  out.resize(got);
  return true;
}

}  // namespace

std::optional<std::string> extension_of(const std::filesystem::path& target) {
  std::string name = target.filename().string();
  // In ".." the last dot is at index 1, which would pass the test below as an empty extension. A
  // name such as "a." does give an empty extension, while "a.tar.gz" gives "gz".
  if (name.empty() || name == "..") return std::nullopt;
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::string ext = name.substr(dot + 1);
  for (auto& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

bool is_binary_kind(const std::filesystem::path& target) {
  auto ext = extension_of(target);
  if (!ext) return false;
  for (const char* k : {"so", "gz", "xz", "jar", "zip", "exe", "dll", "png", "ogg", "class", "mrpack"})
    if (*ext == k) return true;
  return false;
}

bool content_type_is_html(const std::optional<std::string>& value) {
  if (!value) return false;
  for (unsigned char c : *value)
    if (!(c == '\t' || (c >= 0x20 && c < 0x7f))) return false;
  std::string_view v = *value;
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  // Nine is the length of "text/html"; what follows it is ignored, so "Text/HTML; charset=utf-8"
  // matches.
  if (v.size() < 9) return false;
  std::string head(v.substr(0, 9));
  for (auto& c : head)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return head == "text/html";
}

bool looks_like_html(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size() && is_ws(static_cast<unsigned char>(bytes[i]))) ++i;
  std::string_view rest = bytes.substr(i);
  if (rest.empty()) return false;
  std::string head(rest.substr(0, 16));
  for (auto& c : head)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (head.size() >= 14 && head.compare(0, 14, "<!doctype html") == 0) return true;
  return head.size() >= 5 && head.compare(0, 5, "<html") == 0;
}

std::optional<std::string> check_zip_tail(std::string_view tail, uint64_t file_length) {
  const std::string missing = std::string(kStructure) + "缺少 ZIP 结束目录标记（EOCD）";
  if (tail.size() < 4) return missing;
  // Walks backwards from the last position that can hold four bytes, so the signature nearest the
  // end is the one used; in a 22-byte tail the first pos tested is 18. The decrement inside the
  // condition lets the unsigned index reach 0 and still end the loop.
  for (size_t pos = tail.size() - 4 + 1; pos-- > 0;) {
    if (std::memcmp(tail.data() + pos, "PK\x05\x06", 4) != 0) continue;
    if (pos + 22 > tail.size()) return missing;
    const auto* rec = reinterpret_cast<const unsigned char*>(tail.data() + pos);
    const uint32_t size = le32(rec + 12), offset = le32(rec + 16);
    // All ones in either field is the ZIP64 marker for a value stored elsewhere, so no bound is
    // tested. Otherwise the directory must end inside the file: offset 900 with size 200 needs
    // 1100 bytes and fails for a 1000-byte file. The 64-bit sum cannot wrap.
    if (size != 0xFFFFFFFFu && offset != 0xFFFFFFFFu && uint64_t(offset) + size > file_length)
      return std::string(kStructure) + "ZIP 中央目录越界（文件被截断）";
    return std::nullopt;
  }
  return missing;
}

std::optional<std::string> check_xml_head(std::string_view head) {
  size_t i = 0;
  while (i < head.size() && is_ws(static_cast<unsigned char>(head[i]))) ++i;
  // The end test comes first because head[i] must not be read when the head is empty or all blank.
  if (i == head.size() || head[i] != '<' || looks_like_html(head.substr(i)))
    return std::string(kStructure) + "XML 文件头无效或被劫持为 HTML";
  return std::nullopt;
}

std::optional<std::string> check_content_in_memory(std::string_view body, const std::filesystem::path& target) {
  auto ext = extension_of(target);
  if (!ext) return std::nullopt;
  if (*ext == "jar" || *ext == "zip" || *ext == "mrpack") {
    if (body.size() < 22) return std::string(kStructure) + "压缩包过短（" + std::to_string(body.size()) + " 字节）";
    if (body.substr(0, 4) != std::string_view("PK\x03\x04", 4)) return std::string(kStructure) + "缺少 ZIP PK 文件头";
    const size_t n = std::min<size_t>(body.size(), kZipTail);
    return check_zip_tail(body.substr(body.size() - n), body.size());
  }
  if (*ext == "xml") return check_xml_head(body);
  if (*ext == "json") return check_json(body);
  return std::nullopt;
}

VerifyOutcome verify_downloaded_file(const std::filesystem::path& file, const DownloadItem& item,
                                     const std::optional<std::string>& streamed_sha1,
                                     const std::function<bool()>& stopping) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return unreadable_outcome(last_error());
  const uint64_t length = static_cast<uint64_t>(st.st_size);
  // A size of 0 declared beside a hash is a missing size (some pack indexes write 0 for all files).
  if (item.size && *item.size != length && !(*item.size == 0 && item.sha1))
    return rejected_outcome(std::string(ft::kSizeMismatchPrefix) + "应为 " + std::to_string(*item.size) + " 字节，实际 " +
                            std::to_string(length) + " 字节");
  // With a digest both outcomes return from this block, so the structure checks below run only for
  // items without one.
  if (item.sha1) {
    std::string actual;
    if (streamed_sha1) {
      actual = *streamed_sha1;
    } else {
      auto digest = fs::sha1_file(file, stopping);
      // A read that fails or is stopped says nothing about the content, so it is not a rejection.
      if (!digest) return unreadable_outcome(digest.error());
      actual = std::move(*digest);
    }
    if (fs::same_digest(actual, *item.sha1)) return {};
    return rejected_outcome(std::string(ft::kSha1MismatchPrefix) + "应为 " + *item.sha1 + "，实际 " + actual);
  }
  auto ext = extension_of(item.path);
  if (!ext) return {};
  const bool zip = *ext == "jar" || *ext == "zip" || *ext == "mrpack";
  if (!zip && *ext != "xml" && *ext != "json") return {};
  if (*ext == "json" && length > kJsonLimit) return {};
  if (zip && length < 22)
    return rejected_outcome(std::string(kStructure) + "压缩包过短（" + std::to_string(length) + " 字节）");
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return unreadable_outcome(last_error());
  // Declared ahead of the first goto, since C++ forbids a jump past an initialisation that is
  // still in scope at the label.
  std::error_code ec;
  std::optional<std::string> rejected;
  std::string buf;
  if (zip) {
    if (!read_at(fd, 0, buf, 4, ec)) goto unreadable;
    if (buf != std::string_view("PK\x03\x04", 4)) {
      rejected = std::string(kStructure) + "缺少 ZIP PK 文件头";
    } else {
      // For 100000 bytes the read starts at 34443 and covers 65557; a file no longer than the tail
      // is read from 0.
      const uint64_t start = length > kZipTail ? length - kZipTail : 0;
      if (!read_at(fd, start, buf, static_cast<size_t>(length - start), ec)) goto unreadable;
      rejected = check_zip_tail(buf, length);
    }
  } else if (*ext == "xml") {
    if (!read_at(fd, 0, buf, static_cast<size_t>(std::min<uint64_t>(length, 512)), ec)) goto unreadable;
    rejected = check_xml_head(buf);
  } else {
    if (!read_at(fd, 0, buf, static_cast<size_t>(length), ec)) goto unreadable;
    rejected = check_json(buf);
  }
  ::close(fd);
  if (rejected) return rejected_outcome(*rejected);
  return {};
unreadable:
  ::close(fd);
  return unreadable_outcome(ec);
}

}  // namespace launcher_core::net::download
