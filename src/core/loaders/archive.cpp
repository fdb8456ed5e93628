/*
 * Reads installer archives through libzip, writes chosen entries to disk, and parses the small
 * texts that go with them: manifests, checksum files and a length header. `open_installer_archive`
 * yields the handle that `read_installer_entry` needs, and the extract functions and
 * `jar_main_class` build on these two. An entry is held in memory as a whole, up to
 * `kMaxEntryBytes`, before it is parsed or written. Failures come back as `InstallError`, or as
 * nullopt from the functions that return an optional.
 */
#include "core/loaders/archive.h"

#include <zip.h>

#include <charconv>
#include <vector>

#include "core/fs/atomic.h"
#include "core/fs/set_aside.h"
#include "core/fs/temp_files.h"
#include "core/net/edge/mirror.h"
#include "core/net/fetch.h"
#include "core/text/unicode.h"

namespace launcher_core::loaders {

namespace stdfs = std::filesystem;
using install::InstallError;

// Owns the libzip handle and keeps the path for error messages. `zip_discard` closes the archive
// without writing anything back.
struct InstallerArchive::Impl {
  stdfs::path path;
  zip_t* zip = nullptr;
  ~Impl() {
    if (zip) zip_discard(zip);
  }
};

InstallerArchive::InstallerArchive(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
InstallerArchive::InstallerArchive(InstallerArchive&&) noexcept = default;
// Defined here, where `Impl` is complete, because destroying the `unique_ptr` needs the full type.
// A moved-from archive holds no `Impl`, so `path()` must not be called on it.
InstallerArchive::~InstallerArchive() = default;
const stdfs::path& InstallerArchive::path() const { return impl_->path; }

namespace {

// The first word of UTF-8 text, words split at Unicode white space.
std::string_view first_word(std::string_view text) {
  // Walks byte by byte and stops where `trim_start` would shorten the rest, which also recognises
  // white space of several bytes. "ab12  lib.jar" gives "ab12"; blank text gives an empty view.
  text = text::trim_start(text);
  size_t end = 0;
  while (end < text.size()) {
    // ASCII white space and the multi-byte spaces trim_end would remove.
    std::string_view rest = text.substr(end);
    if (text::trim_start(rest).size() != rest.size()) break;
    ++end;
  }
  return text.substr(0, end);
}

}  // namespace

// Removes every leading slash: "//data/x" becomes "data/x" and "///" becomes empty. The result
// points into the caller's text.
std::string_view strip_leading_slashes(std::string_view name) {
  while (name.starts_with('/')) name.remove_prefix(1);
  return name;
}

Result<InstallerArchive, InstallError> open_installer_archive(const stdfs::path& path) {
  std::error_code ec;
  if (!stdfs::exists(path, ec)) return err(InstallError::io_error(path, std::make_error_code(std::errc::no_such_file_or_directory)));
  int code = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!z) {
    zip_error_t ze;
    // For system errors libzip takes the current `errno` here, so no other call may come between
    // the failed `zip_open` and this one.
    zip_error_init_with_code(&ze, code);
    // Copied into a string because `zip_error_fini` releases the text.
    std::string reason = zip_error_strerror(&ze);
    const int sys = zip_error_code_system(&ze);
    // Failing to open or read the file is reported as an I/O error, with `EIO` when no system code
    // is known. Every other code is reported as an invalid archive.
    const bool open_failed = code == ZIP_ER_OPEN || code == ZIP_ER_READ;
    zip_error_fini(&ze);
    if (open_failed) return err(InstallError::io_error(path, std::error_code(sys ? sys : EIO, std::generic_category())));
    return err(InstallError::installer(path.string() + " 不是有效的压缩包：" + reason, reason));
  }
  auto impl = std::make_unique<InstallerArchive::Impl>();
  impl->path = path;
  impl->zip = z;
  return InstallerArchive(std::move(impl));
}

Result<std::string, InstallError> read_installer_entry(InstallerArchive& archive, std::string_view name) {
  zip_t* z = archive.impl().zip;
  // libzip needs a zero-terminated name, which a `string_view` does not promise.
  const std::string key(name);
  // The raw flag compares the name with the bytes stored in the archive, without converting
  // encodings; upper and lower case differ.
  zip_int64_t index = zip_name_locate(z, key.c_str(), ZIP_FL_ENC_RAW);
  zip_stat_t st;
  if (index < 0 || zip_stat_index(z, static_cast<zip_uint64_t>(index), 0, &st) != 0)
    return err(InstallError::installer("安装器里缺少 " + key, ""));
  // Refuses an oversized entry before unpacking it. The declared size may be absent or wrong, so
  // the loop below counts the real bytes too.
  if ((st.valid & ZIP_STAT_SIZE) && st.size > kMaxEntryBytes)
    return err(InstallError::io_error(archive.path(), std::make_error_code(std::errc::file_too_large), key));
  zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(index), 0);
  if (!f) return err(InstallError::installer("安装器里缺少 " + key, ""));
  std::string out;
  char buffer[65536];
  while (true) {
    zip_int64_t n = zip_fread(f, buffer, sizeof buffer);
    if (n < 0) {
      zip_fclose(f);
      return err(InstallError::io_error(archive.path(), std::make_error_code(std::errc::io_error), key));
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
    // Checked after each block, so `out` exceeds the limit by at most one buffer of 65536 bytes
    // before the entry is refused. Exactly the limit is allowed.
    if (out.size() > kMaxEntryBytes) {
      zip_fclose(f);
      return err(InstallError::io_error(archive.path(), std::make_error_code(std::errc::file_too_large), key));
    }
  }
  zip_fclose(f);
  return out;
}

namespace {

// The temporaries an unpack of an earlier run left beside the files it was writing when a kill
// cut it; one another job of this run is writing (an install of a version sharing the library)
// stays.
void sweep_cut_writes(const std::vector<stdfs::path>& targets) {
  fs::atomic::sweep_temp_files_for(targets, fs::this_run().unix_ms);
}

}  // namespace

Status<InstallError> extract_installer_entries(const stdfs::path& installer,
                                               const std::vector<std::pair<std::string, stdfs::path>>& entries) {
  ORVI_TRY(archive, open_installer_archive(installer));
  std::vector<stdfs::path> targets;
  for (const auto& entry : entries) targets.push_back(entry.second);
  // Runs once for all targets, before the first write and only after the archive has opened.
  sweep_cut_writes(targets);
  // Entries are written one at a time with no rollback: if the third one fails, the first two stay
  // on disk.
  for (const auto& [name, target] : entries) {
    ORVI_TRY(bytes, read_installer_entry(archive, name));
    if (auto w = fs::atomic::atomic_write(target, bytes); !w) return err(InstallError::from_write(std::move(w).error()));
  }
  return ok_unit();
}

Status<InstallError> extract_installer_file(const stdfs::path& installer, std::string_view primary,
                                            std::string_view fallback, const stdfs::path& target) {
  ORVI_TRY(archive, open_installer_archive(installer));
  auto bytes = read_installer_entry(archive, primary);
  // Any failure of the first name leads to the second, not only a missing entry. If both fail, the
  // caller gets the second error.
  if (!bytes) bytes = read_installer_entry(archive, fallback);
  if (!bytes) return err(std::move(bytes).error());
  sweep_cut_writes({target});
  if (auto w = fs::atomic::atomic_write(target, bytes.value()); !w) return err(InstallError::from_write(std::move(w).error()));
  return ok_unit();
}

// Long manifest lines are folded, so the lines are joined again before the search. "Main-Class:
// a.b.Ma" followed by " in" becomes "Main-Class: a.b.Main". The key must match in case, the first
// match wins, and an empty value is returned as an empty string.
std::optional<std::string> manifest_main_class(std::string_view raw) {
  const std::string text = launcher_core::text::from_utf8_lossy(raw);
  std::vector<std::string> logical;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Only the one space that marks the continuation is dropped; further spaces belong to the
    // value.
    if (line.starts_with(' ') && !logical.empty()) logical.back() += line.substr(1);
    else logical.push_back(std::move(line));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  for (const auto& line : logical) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (text::trim(std::string_view(line).substr(0, colon)) == "Main-Class")
      return std::string(text::trim(std::string_view(line).substr(colon + 1)));
  }
  return std::nullopt;
}

Result<std::string, InstallError> jar_main_class(const stdfs::path& jar) {
  ORVI_TRY(archive, open_installer_archive(jar));
  ORVI_TRY(bytes, read_installer_entry(archive, "META-INF/MANIFEST.MF"));
  auto main = manifest_main_class(bytes);
  if (!main) return err(InstallError::installer(jar.string() + " 没有写主类", ""));
  return *main;
}

// Accepts a bare checksum as well as one followed by a file name, and returns it in lower case.
// Undecodable bytes turn into replacement characters, which then fail the length or digit test.
std::optional<std::string> sha1_word(std::string_view body) {
  const std::string text = launcher_core::text::from_utf8_lossy(body);
  std::string word(first_word(text));
  for (char& c : word)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (word.size() != 40) return std::nullopt;
  for (char c : word)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  return word;
}

Result<std::string, InstallError> fetch_maven_sha1(const net::HttpClient& client, std::string_view url,
                                                   net::doh::DohResolver* resolver) {
  // The suffix is added before the mirror rewriting, so the rewrite sees the full address. The
  // message for invalid content names the original `url`.
  const std::string address = std::string(url) + ".sha1";
  auto body = net::http_get_text_with_fallback(client, net::edge::rewrite_forge_mirror_url(address, resolver), nullptr);
  if (!body) return err(InstallError::from_http(std::move(body).error()));
  auto word = sha1_word(body.value());
  if (!word) return err(InstallError::installer(std::string(url) + ".sha1 的内容不是有效的 SHA-1", ""));
  return *word;
}

// Asks with a HEAD request, so no body is downloaded. Anything but a 2xx answer with a usable
// positive length gives nullopt, and 0 counts as unknown.
std::optional<uint64_t> remote_content_length(const net::HttpClient& client, std::string_view url) {
  net::HttpRequest request;
  request.method = "HEAD";
  request.url = std::string(url);
  auto sent = client.send(request);
  if (!sent || sent.value().status < 200 || sent.value().status > 299) return std::nullopt;
  auto value = sent.value().header("Content-Length");
  if (!value) return std::nullopt;
  std::string_view v = *value;
  for (char c : v)
    if (!(c == '\t' || (c >= 0x20 && c < 0x7F))) return std::nullopt;
  // `from_chars` does not accept a plus sign, so a single one is removed: "+123" gives 123, while
  // "++5" and "12, 12" fail the digit test.
  if (v.starts_with('+')) v.remove_prefix(1);
  if (v.empty() || v.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  uint64_t n = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // A number too large for 64 bits is reported through `ec` and gives nullopt instead of a wrapped
  // value.
  if (ec != std::errc() || n == 0) return std::nullopt;
  return n;
}

}  // namespace launcher_core::loaders
