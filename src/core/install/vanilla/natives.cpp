/*
 * Unpacks native archives one after another into one folder, with a single ExtractBudget passed
 * through so that the limits hold for the whole run. Each entry passes a chain of filters (folder,
 * name decoding, prefixes, path check) before anything is created for it, then a comparison with
 * the file on disk, and only then a write. Names that cannot be used are skipped, while archive,
 * disk and limit errors stop the run. Files unpacked before such an error stay in place, and a
 * repeated run keeps those whose content matches.
 */
#include "core/install/vanilla/natives.h"

#include <unicode/ucnv.h>
#include <zip.h>
#include <zlib.h>

#include <fstream>
#include <memory>

#include "base/log.h"
#include "core/fs/atomic.h"
#include "core/fs/set_aside.h"
#include "core/fs/temp_files.h"
#include "core/kill_point.h"
#include "core/paths.h"
#include "core/text/unicode.h"

namespace launcher_core::install::vanilla {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kNativesLog = "launcher_core::install::vanilla";

struct ArchiveCloser {
  // The archive is only read, so it is closed by discarding, which writes nothing back.
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct EntryCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

JarError other(std::string detail) { return JarError{std::make_error_code(std::errc::io_error), std::move(detail)}; }

JarError from_zip_error(zip_error_t* ze) {
  if (zip_error_code_zip(ze) == ZIP_ER_NOENT)
    return JarError{std::make_error_code(std::errc::no_such_file_or_directory), zip_error_strerror(ze)};
  const int sys = zip_error_code_system(ze);
  std::string detail = zip_error_strerror(ze);
  // The system code is an errno value only for errors of the system type; for zlib errors the same
  // field holds a zlib code, which must not be wrapped as an errno.
  if (zip_error_system_type(ze) == ZIP_ET_SYS && sys != 0) return JarError{std::error_code(sys, std::generic_category()), detail};
  return other(std::move(detail));
}

// The raw name as UTF-8 when it is valid UTF-8, else its code page 437 decoding.
std::optional<std::string> decode_name(std::string_view raw, std::string& why) {
  if (text::is_valid_utf8(raw)) return std::string(raw);
  UErrorCode status = U_ZERO_ERROR;
  // A code page 437 byte takes at most three bytes in UTF-8, and one more leaves room for the
  // terminator: a 4-byte name gets 13 bytes. The result is then cut to the length ICU reports,
  // which leaves the terminator out.
  std::string out(raw.size() * 3 + 1, '\0');
  const int32_t n = ucnv_convert("UTF-8", "ibm-437", out.data(), static_cast<int32_t>(out.size()), raw.data(),
                                 static_cast<int32_t>(raw.size()), &status);
  if (U_FAILURE(status)) {
    why = u_errorName(status);
    return std::nullopt;
  }
  out.resize(static_cast<size_t>(n));
  return out;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Whether the file already holds exactly these bytes (same size and CRC-32).
bool same_content(const stdfs::path& target, const zip_stat_t& st) {
  // Without both figures in the archive nothing can be compared, so the entry counts as different
  // and is written again.
  if (!(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_CRC)) return false;
  std::error_code ec;
  if (!stdfs::is_regular_file(target, ec) || stdfs::file_size(target, ec) != st.size || ec) return false;
  std::ifstream in(target, std::ios::binary);
  if (!in) return false;
  uLong crc = crc32(0L, Z_NULL, 0);
  char buf[8192];
  while (in) {
    in.read(buf, sizeof buf);
    // The last read usually comes up short and sets the fail bit, yet its bytes still count; hence
    // gcount() decides here, and bad() below tells a real read error from the end of the file.
    if (in.gcount() > 0) crc = crc32(crc, reinterpret_cast<const Bytef*>(buf), static_cast<uInt>(in.gcount()));
  }
  return !in.bad() && crc == st.crc;
}

Status<JarError> write_entry(zip_t* za, zip_uint64_t index, const stdfs::path& target, ExtractBudget& budget) {
  std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(za, index, 0));
  if (!entry) return err(from_zip_error(zip_get_error(za)));
  uint64_t entry_bytes = 0;
  // Keeps the reader's own failure with its detail, because the callback can hand only an error
  // code to the atomic writer. It is preferred over the writer's error afterwards.
  std::optional<JarError> read_failure;
  auto reader = [&](char* buffer, size_t capacity) -> Result<size_t, std::error_code> {
    const zip_int64_t n = zip_fread(entry.get(), buffer, std::min<size_t>(capacity, 8192));
    if (n < 0) {
      read_failure = from_zip_error(zip_file_get_error(entry.get()));
      return err(read_failure->code);
    }
    entry_bytes += static_cast<uint64_t>(n);
    // Counts the bytes really unpacked, not the size the archive declares, and stops before the
    // excess chunk reaches the writer. With the default limits and 900 MiB already written, an
    // entry fails once it passes 124 MiB, though one entry alone may have 256 MiB.
    if (entry_bytes > budget.limits.max_entry_bytes || budget.written + entry_bytes > budget.limits.max_total_bytes) {
      read_failure = JarError{std::make_error_code(std::errc::file_too_large), "本地库文件超过大小上限"};
      return err(read_failure->code);
    }
    if (n > 0) kill_point("natives-entry-writing");
    return static_cast<size_t>(n);
  };
  auto written = fs::atomic::atomic_write_from_reader(target, reader);
  if (!written) {
    if (read_failure) return err(std::move(*read_failure));
    const auto& e = written.error();
    return err(JarError{e.source ? e.source : std::make_error_code(std::errc::io_error), e.to_string()});
  }
  // Charged only after a successful write, so entries that were skipped or already up to date cost
  // nothing of the byte total.
  budget.written += entry_bytes;
  return ok_unit();
}

}  // namespace

Status<JarError> extract_natives_jar(const stdfs::path& jar, const stdfs::path& folder,
                                     const std::vector<std::string>& exclude, ExtractBudget& budget) {
  int code = 0;
  std::unique_ptr<zip_t, ArchiveCloser> za(zip_open(jar.c_str(), ZIP_RDONLY, &code));
  if (!za) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, code);
    // The message belongs to ze, so it has to be copied into the JarError before zip_error_fini
    // releases it.
    auto e = from_zip_error(&ze);
    zip_error_fini(&ze);
    return err(std::move(e));
  }
  const zip_int64_t count = zip_get_num_entries(za.get(), 0);
  // Refused before anything is created: an archive of countless tiny entries fills a folder with
  // files as surely as a large one fills the disk.
  if (count < 0 || static_cast<uint64_t>(count) > budget.limits.max_entries - std::min(budget.entries, budget.limits.max_entries))
    return err(JarError{std::make_error_code(std::errc::file_too_large),
                        "本地库压缩包的文件数超过上限（" + std::to_string(budget.limits.max_entries) + " 个）"});
  // Counts all entries, including folders and those skipped below. With a limit of 10000 and 9990
  // counted so far, an archive of 10 entries passes and one of 11 is refused.
  budget.entries += static_cast<uint64_t>(count);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    zip_stat_init(&st);
    // Asks for the name's raw bytes, so that decode_name chooses the encoding and not libzip.
    if (zip_stat_index(za.get(), index, ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
      return err(from_zip_error(zip_get_error(za.get())));
    const std::string_view raw = st.name;
    // Folder entries are passed over; the folders that files need are created from their parent
    // paths below.
    if (raw.empty() || raw.back() == '/' || raw.back() == '\\') continue;
    std::string why;
    auto name = decode_name(raw, why);
    if (!name) {
      log::warn(kNativesLog, "本地库压缩包里有无法识别的文件名，已跳过", {{"error", why}, {"jar", jar.string()}});
      continue;
    }
    if (starts_with(*name, "META-INF/")) continue;
    bool excluded = false;
    for (const auto& prefix : exclude) excluded = excluded || starts_with(*name, prefix);
    if (excluded) continue;
    auto target = paths::join_relative_safe(folder, *name);
    if (!target) {
      log::warn(kNativesLog, "本地库压缩包里有不安全的路径，已跳过", {{"entry", *name}});
      continue;
    }
    std::error_code ec;
    stdfs::create_directories(target->parent_path(), ec);
    if (ec) return err(JarError{ec, "创建文件夹失败：" + target->parent_path().string()});
    // Refuses early by the declared size, before any data is unpacked; write_entry still counts,
    // since the size may be absent or wrong.
    if ((st.valid & ZIP_STAT_SIZE) && st.size > budget.limits.max_entry_bytes)
      return err(JarError{std::make_error_code(std::errc::file_too_large), "本地库文件超过大小上限"});
    // What a write of an earlier run left here when a kill cut it (the writer's temporary beside
    // this file) goes; one a launch of this run is writing stays.
    fs::atomic::sweep_temp_files_for({*target}, fs::this_run().unix_ms);
    if (same_content(*target, st)) continue;
    ORVI_TRY(done, write_entry(za.get(), index, *target, budget));
    (void)done;
  }
  return ok_unit();
}

Status<InstallError> extract_natives(const std::vector<NativesJar>& jars, const stdfs::path& folder,
                                     ExtractLimits limits) {
  // One budget for all jars. They share the folder too, so when two hold the same entry name with
  // different content, the later jar's file stays.
  ExtractBudget budget{limits, 0};
  for (const auto& j : jars) {
    auto done = extract_natives_jar(j.jar, folder, j.exclude, budget);
    if (!done) return err(InstallError::extract(j.jar, done.error().code, done.error().detail));
  }
  return ok_unit();
}

}  // namespace launcher_core::install::vanilla
