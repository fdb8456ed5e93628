/*
 * Opens pack archives through libzip and decides what an import may take from them. open_pack_zip
 * wraps the libzip handle in a PackZip, which owns it, and the readers and checks borrow that
 * object. Format detection looks for known root names and then for a single top folder.
 * check_pack_overrides walks the entries, puts them through the link, shortcut, folder and path
 * checks, and registers their targets in a PackPathTable that the caller keeps, so that later
 * claims for the same pack meet the earlier ones.
 */
#include "core/modpack/archive.h"

#include <sys/stat.h>
#include <zip.h>

#include <chrono>
#include <cstdio>

#include "base/log.h"
#include "core/fs/sha1.h"
#include "core/instance/owned_names.h"
#include "core/paths.h"
#include "core/text/unicode.h"

namespace launcher_core::modpack {

namespace {

constexpr std::string_view kArchiveLogTarget = "launcher_core::modpack";

// zip_error_strerror returns text that belongs to the error object, so it is copied before
// zip_error_fini frees it.
std::string zip_fault_text(int code) {
  zip_error_t ze;
  zip_error_init_with_code(&ze, code);
  std::string reason = zip_error_strerror(&ze);
  zip_error_fini(&ze);
  return reason;
}

bool ends_with_separator(std::string_view name) { return name.ends_with('/') || name.ends_with('\\'); }

std::string lower_ascii_copy(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The components of a '/' or '\' separated path without empty and "." ones.
std::vector<std::string_view> archive_path_components(std::string_view path) {
  std::vector<std::string_view> out;
  size_t start = 0;
  // Runs one step past the end so that the last component is closed like the others: "a//./b\c"
  // gives a, b and c. A ".." is kept as a component. The views point into path's buffer and must
  // not outlive it.
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      std::string_view part = path.substr(start, i - start);
      if (!part.empty() && part != ".") out.push_back(part);
      start = i + 1;
    }
  }
  return out;
}

}  // namespace

PackZip::PackZip(std::filesystem::path path, ::zip* handle) : path_(std::move(path)), zip_(handle) {}
// The source gives up its handle; two objects holding it would discard it twice.
PackZip::PackZip(PackZip&& other) noexcept : path_(std::move(other.path_)), zip_(other.zip_) { other.zip_ = nullptr; }
PackZip& PackZip::operator=(PackZip&& other) noexcept {
  if (this != &other) {
    if (zip_) zip_discard(zip_);
    path_ = std::move(other.path_);
    zip_ = other.zip_;
    other.zip_ = nullptr;
  }
  return *this;
}
PackZip::~PackZip() {
  if (zip_) zip_discard(zip_);
}

uint64_t PackZip::entry_count() const {
  // libzip reports -1 for a null archive, so a moved-from PackZip counts as empty rather than as a
  // huge unsigned number.
  const zip_int64_t n = zip_get_num_entries(zip_, 0);
  return n < 0 ? 0 : static_cast<uint64_t>(n);
}

std::optional<std::string> PackZip::name(uint64_t index) const {
  // The guessing read gives the stored bytes when they are UTF-8 and converts code page 437.
  const char* n = zip_get_name(zip_, index, ZIP_FL_ENC_GUESS);
  if (!n) return std::nullopt;
  std::string out(n);
  if (!text::is_valid_utf8(out)) return std::nullopt;
  return out;
}

std::optional<uint64_t> PackZip::locate(std::string_view name) const {
  const std::string key(name);
  // The stored bytes are compared first; the second lookup uses libzip's default name decoding,
  // for names whose stored form differs from the UTF-8 asked for.
  zip_int64_t i = zip_name_locate(zip_, key.c_str(), ZIP_FL_ENC_RAW);
  if (i < 0) i = zip_name_locate(zip_, key.c_str(), 0);
  if (i < 0) return std::nullopt;
  return static_cast<uint64_t>(i);
}

bool PackZip::is_link(uint64_t index) const {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(zip_, index, 0, &opsys, &attributes) != 0) return false;
  if (attributes == 0 || opsys == ZIP_OPSYS_DOS) return false;
  // The upper 16 bits hold the Unix mode. 0120777 masked with 0120000 gives 0120000, a link; a
  // regular file's 0100644 gives 0100000, which is not.
  const zip_uint32_t mode = attributes >> 16;
  return (mode & 0120000u) == 0120000u;
}

Result<PackZip, ModpackError> open_pack_zip(const std::filesystem::path& path) {
  // Opened once with stdio so that a missing or unreadable file is reported as an Io error with
  // its errno; a zip_open failure after that is reported as an invalid archive.
  std::FILE* probe = std::fopen(path.c_str(), "rb");
  if (!probe) return err(ModpackError::io(path, std::error_code(errno, std::generic_category())));
  std::fclose(probe);
  int code = 0;
  ::zip* z = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!z) return err(ModpackError::invalid("不是有效的压缩包：" + zip_fault_text(code)));
  // From here the PackZip owns the handle, so the early return below closes the archive too.
  PackZip zip(path, z);
  if (zip.entry_count() > kMaxPackEntries)
    return err(ModpackError::rejected("压缩包里的文件超过 " + std::to_string(kMaxPackEntries) + " 个"));
  return zip;
}

Result<std::string, ModpackError> read_pack_entry(const PackZip& zip, std::string_view name, uint64_t cap) {
  const std::string label(name);
  auto index = zip.locate(name);
  if (!index) return err(ModpackError::invalid("缺少 " + label));
  if (zip.is_link(*index)) return err(ModpackError::rejected("包含符号链接：" + label));
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(zip.handle(), *index, 0, &st) != 0)
    return err(ModpackError::invalid(label + " 读取失败：" + zip_strerror(zip.handle())));
  // A record without a size is treated as stating exactly cap, which lets it past the next check
  // and leaves the limit to the byte count in the loop.
  const uint64_t stated = (st.valid & ZIP_STAT_SIZE) ? st.size : cap;
  if (stated > cap) return err(ModpackError::rejected("文件过大：" + label));
  zip_file_t* f = zip_fopen_index(zip.handle(), *index, 0);
  if (!f) return err(ModpackError::invalid(label + " 读取失败：" + zip_strerror(zip.handle())));
  std::string out;
  char buffer[65536];
  while (true) {
    const zip_int64_t n = zip_fread(f, buffer, sizeof buffer);
    if (n < 0) {
      std::string reason = zip_file_strerror(f);
      zip_fclose(f);
      return err(ModpackError::invalid(label + " 读取失败：" + reason));
    }
    if (n == 0) break;
    // Counted, not trusted: the cap and the record's size both bound what is read.
    if (out.size() + static_cast<uint64_t>(n) > cap) {
      zip_fclose(f);
      return err(ModpackError::rejected("文件过大：" + label));
    }
    // With a cap of 100 and a stated size of 40, a chunk that would bring the total to 41 stops
    // here, while one reaching 101 stops at the check above.
    if (out.size() + static_cast<uint64_t>(n) > stated) {
      zip_fclose(f);
      return err(ModpackError::invalid(label + " 读取失败：实际内容比记录的大小长"));
    }
    out.append(buffer, static_cast<size_t>(n));
  }
  zip_fclose(f);
  return out;
}

std::optional<std::string> find_mmc_pack_root(const PackZip& zip) {
  if (zip.locate("mmc-pack.json")) return std::string();
  std::optional<std::string> top;
  // Entries "Foo/instance.cfg" and "Foo/mmc-pack.json" give "Foo/". An entry in another top
  // folder, or a file at the root, ends the search with none even after mmc-pack.json was seen,
  // which is why the loop does not stop at the hit.
  bool found = false;
  const uint64_t count = zip.entry_count();
  for (uint64_t i = 0; i < count; ++i) {
    auto name = zip.name(i);
    if (!name) continue;
    for (char& c : *name)
      if (c == '\\') c = '/';
    const size_t slash = name->find('/');
    if (slash == std::string::npos || slash == 0) return std::nullopt;
    std::string this_top = name->substr(0, slash);
    if (!top) top = this_top;
    else if (*top != this_top) return std::nullopt;
    if (*name == *top + "/mmc-pack.json") found = true;
  }
  if (found && top) return *top + "/";
  return std::nullopt;
}

Result<PackFormat, ModpackError> detect_pack_format(const std::filesystem::path& path) {
  ORVI_TRY(zip, open_pack_zip(path));
  if (zip.locate("modrinth.index.json")) return PackFormat::Modrinth;
  if (zip.locate("manifest.json")) return PackFormat::CurseForge;
  if (find_mmc_pack_root(zip)) return PackFormat::MultiMc;
  return err(ModpackError::invalid("认不出这个整合包：里面没有 modrinth.index.json、manifest.json 或 mmc-pack.json"));
}

std::string pack_file_job_key(const std::filesystem::path& path) {
  // Both stay 0 when stat fails, so a key still results, from the path and zeros.
  uint64_t size = 0, seconds = 0;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    size = static_cast<uint64_t>(st.st_size);
    seconds = st.st_mtim.tv_sec > 0 ? static_cast<uint64_t>(st.st_mtim.tv_sec) : 0;
  }
  fs::Sha1 sha;
  sha.update(text::from_utf8_lossy(path.native()));
  uint8_t bytes[16];
  // Little-endian by shifts, so the hashed bytes do not depend on the machine's byte order: size
  // 258 gives 2, 1 and six zeros.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(size >> (8 * i));
  for (int i = 0; i < 8; ++i) bytes[8 + i] = static_cast<uint8_t>(seconds >> (8 * i));
  sha.update(bytes, sizeof bytes);
  return "file-" + sha.finish_hex().substr(0, 16);
}

std::filesystem::path pack_import_work_dir(const std::filesystem::path& base, std::string_view key) {
  std::string slug;
  size_t chars = 0;
  // chars counts characters while i counts bytes. The lead byte tells the UTF-8 length, so "a包1"
  // becomes "a_1", with one underscore for the three-byte character.
  for (size_t i = 0; i < key.size() && chars < 80; ++chars) {
    const unsigned char c = static_cast<unsigned char>(key[i]);
    size_t len = 1;
    if (c >= 0xF0) len = 4;
    else if (c >= 0xE0) len = 3;
    else if (c >= 0xC0) len = 2;
    const bool keep = len == 1 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-');
    slug += keep ? static_cast<char>(c) : '_';
    i += std::min(len, key.size() - i);
  }
  return base / ("import-" + slug);
}

Status<ModpackError> check_safe_relative_path(std::string_view rel_path) {
  auto joined = paths::join_relative_safe("instance", rel_path);
  if (!joined) return err(ModpackError::rejected("路径不安全（" + joined.error().to_string() + "）"));
  return ok_unit();
}

Status<ModpackError> claim_pack_path(PackPathTable& table, std::string_view rel_path, uint8_t layer) {
  std::string normal;
  for (std::string_view part : archive_path_components(rel_path)) {
    if (!normal.empty()) normal += '/';
    normal += part;
  }
  // Only overrides are passed over in the launcher's own folders; any other target there is refused.
  const std::string_view first = std::string_view(normal).substr(0, normal.find('/'));
  if (instance::is_launcher_owned_folder(first))
    return err(ModpackError::rejected("整合包不能写入启动器自己的文件夹：" + std::string(rel_path)));
  // The key folds case while the claim keeps the spelling: after "mods/A.jar", a claim for
  // "mods/a.jar" finds the same key with another path and is refused whatever its layer.
  std::string key = text::to_lower_full(normal);
  auto it = table.find(key);
  if (it == table.end()) {
    table.emplace(std::move(key), PackPathClaim{normal, layer});
    return ok_unit();
  }
  // Layers are compared for difference, not rank, so the last claim made takes the path over; the
  // order of calls decides.
  if (it->second.path == normal && it->second.layer != layer) {
    it->second = PackPathClaim{normal, layer};
    return ok_unit();
  }
  return err(ModpackError::rejected("同名冲突：" + it->second.path + " 和 " + normal));
}

Result<std::vector<OverrideEntry>, ModpackError> check_pack_overrides(const PackZip& zip,
                                                                      const std::vector<OverridePrefix>& prefixes,
                                                                      PackPathTable& table) {
  std::vector<OverrideEntry> out;
  uint64_t total = 0;
  const uint64_t count = zip.entry_count();
  for (const auto& prefix : prefixes) {
    // The whole archive is walked again for each prefix, so the result follows the order of the
    // prefixes first and archive order second. An entry that cannot be read or named fails the
    // pack even when it lies outside the prefix.
    for (uint64_t i = 0; i < count; ++i) {
      zip_stat_t st;
      zip_stat_init(&st);
      if (zip_stat_index(zip.handle(), i, ZIP_FL_ENC_RAW, &st) != 0)
        return err(ModpackError::invalid(std::string("压缩包损坏：") + zip_strerror(zip.handle())));
      auto name = zip.name(i);
      if (!name) return err(ModpackError::invalid("压缩包里有无法识别的文件名"));
      if (!name->starts_with(prefix.prefix) || ends_with_separator(*name) || name->size() <= prefix.prefix.size())
        continue;
      const std::string_view rest = std::string_view(*name).substr(prefix.prefix.size());
      // Links and shortcuts are refused before the launcher folder test, so one inside such a
      // folder fails the pack instead of being skipped.
      if (zip.is_link(i)) return err(ModpackError::rejected("包含符号链接：" + *name));
      const std::string lower = lower_ascii_copy(rest);
      if (lower.ends_with(".lnk") || lower.ends_with(".url"))
        return err(ModpackError::rejected("包含快捷方式：" + *name));
      auto parts = archive_path_components(rest);
      if (!parts.empty() && instance::is_launcher_owned_folder(parts.front())) {
        log::warn(kArchiveLogTarget, "整合包里带了 Orvi 的实例设置文件夹，已跳过", {{"entry", *name}});
        // Skipped before the claim, which would otherwise refuse the whole pack for this folder.
        continue;
      }
      if (auto safe = check_safe_relative_path(rest); !safe) return err(std::move(safe).error());
      if (auto claimed = claim_pack_path(table, rest, prefix.layer); !claimed) return err(std::move(claimed).error());
      total += (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
      out.push_back(OverrideEntry{*name, std::string(rest)});
    }
  }
  if (total > kMaxOverrideBytes) {
    char shown[32];
    std::snprintf(shown, sizeof shown, "%.1f", static_cast<double>(total) / 1073741824.0);
    return err(ModpackError::rejected(std::string("覆盖文件解压后有 ") + shown + " GB，超过上限"));
  }
  return out;
}

}  // namespace launcher_core::modpack
