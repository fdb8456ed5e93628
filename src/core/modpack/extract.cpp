/*
 * Copies listed entries of a pack archive into a destination folder, one at a time, each through a
 * temporary file that is renamed onto its target when complete. A running byte total, checked
 * against declared and real sizes, caps the whole extraction. The first error or a cancel ends the
 * run, and files placed before it stay. If hooks.unsynced is set, the flush of each file is
 * skipped and its path collected there, in the form sync_extracted_files takes to flush many files
 * in parallel.
 */
#include "core/modpack/extract.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/log.h"
#include "core/fs/atomic.h"
#include "core/fs/temp_files.h"
#include "core/fs/beneath.h"
#include "core/fs/json_read.h"
#include "core/fs/stage.h"
#include "core/kill_point.h"
#include "core/modpack/archive.h"
#include "core/paths.h"
#include "core/text/unicode.h"

namespace launcher_core::modpack {

namespace {

constexpr std::string_view kExtractLogTarget = "launcher_core::fs::atomic";
constexpr size_t kExtractBufferBytes = 262144;

std::error_code extract_errno() { return std::error_code(errno, std::generic_category()); }

// The entry named exactly `name`: as libzip decoded it, else by the raw stored bytes (UTF-8 when
// valid, else code page 437).
std::optional<uint64_t> find_extract_entry(const PackZip& zip, const std::string& name) {
  zip_int64_t i = zip_name_locate(zip.handle(), name.c_str(), 0);
  if (i >= 0) return static_cast<uint64_t>(i);
  const uint64_t count = zip.entry_count();
  // A linear scan, reached only when libzip's own lookup finds nothing; the first match wins.
  for (uint64_t k = 0; k < count; ++k) {
    const char* raw = zip_get_name(zip.handle(), k, ZIP_FL_ENC_RAW);
    if (raw && text::is_valid_utf8(raw) && name == raw) return k;
    if (raw && !text::is_valid_utf8(raw)) {
      auto decoded = zip.name(k);
      if (decoded && *decoded == name) return k;
    }
  }
  return std::nullopt;
}

std::string extract_zip_text(int code) {
  zip_error_t ze;
  zip_error_init_with_code(&ze, code);
  // Copied into a string before zip_error_fini, which frees the text.
  std::string text = zip_error_strerror(&ze);
  zip_error_fini(&ze);
  return text;
}

struct ZipFileCloser {
  void operator()(zip_file_t* f) const {
    if (f) zip_fclose(f);
  }
};

// What went wrong while copying one entry into its temporary file.
struct CopyFault {
  // The kind picks the error returned: Read and Longer mean an invalid pack and use text, Budget
  // means a rejected one, Write is a file system error and uses ec.
  enum class Kind { Read, Longer, Budget, Write } kind;
  std::string text;
  std::error_code ec;
};

}  // namespace

// Tries all files even after a failure, but returns only one error: the first recorded in time,
// not in list order.
Status<ModpackError> sync_extracted_files(const std::vector<std::filesystem::path>& files) {
  if (files.empty()) return ok_unit();
  // A flush mostly waits for the disk: a few at once let the file system take them together.
  const size_t workers = std::min<size_t>(files.size(), 8);
  std::atomic<size_t> next{0};
  std::mutex failure_mutex;  // guards: failure
  std::optional<std::pair<std::filesystem::path, std::error_code>> failure;
  auto work = [&] {
    // fetch_add hands each index to exactly one worker. With 3 files there are 3 workers, two
    // threads and the caller; with 100 there are 8.
    for (size_t i = next.fetch_add(1); i < files.size(); i = next.fetch_add(1)) {
      std::error_code ec;
      auto fd = fs::beneath::open(files[i], O_RDONLY);
      if (!fd) ec = fd.error();
      else if (::fsync(fd.value().get()) != 0) ec = extract_errno();
      if (!ec) continue;
      std::lock_guard lock(failure_mutex);
      if (!failure) failure.emplace(files[i], ec);
    }
  };
  std::vector<std::thread> threads;
  for (size_t k = 1; k < workers; ++k) {
    // An exception leaving this loop would destroy threads not yet joined, which ends the program.
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones running (and this one) do the rest
    }
  }
  work();
  for (auto& t : threads) t.join();
  // All threads are joined by now, so failure is read without the lock.
  if (failure)
    return err(ModpackError::from_write(fs::atomic::JsonWriteError::io(fs::named_path(failure->first), failure->second)));
  return ok_unit();
}

Status<ModpackError> extract_pack_overrides(const std::filesystem::path& archive,
                                            const std::vector<ArchiveEntryCopy>& entries,
                                            const std::filesystem::path& destination, const ExtractHooks& hooks) {
  ORVI_TRY(zip, open_pack_zip(archive));
  uint64_t written_total = 0;
  auto buffer = std::make_unique<char[]>(kExtractBufferBytes);
  uint64_t done = 0;
  for (const auto& copy : entries) {
    // Polled between entries only; a large entry is finished before a cancel takes effect.
    if (hooks.cancelled && hooks.cancelled()) return err(ModpackError::cancelled());
    auto index = find_extract_entry(zip, copy.entry);
    if (!index) return err(ModpackError::invalid("读取 " + copy.entry + " 失败：" + extract_zip_text(ZIP_ER_NOENT)));
    if (zip.is_link(*index)) return err(ModpackError::rejected("包含符号链接：" + copy.entry));
    zip_stat_t st;
    zip_stat_init(&st);
    // The size must be known, because the checks below rest on it.
    if (zip_stat_index(zip.handle(), *index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
      return err(ModpackError::invalid("读取 " + copy.entry + " 失败：" + zip_strerror(zip.handle())));
    // Refuses by declared size before anything is created for this entry: with 3 GB written and 2
    // GB declared, 5 GB is tested against the cap.
    if (written_total + st.size > kMaxExtractedBytes)
      return err(ModpackError::rejected("解压的文件超过 4 GB 上限"));
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(zip.handle(), *index, 0));
    if (!file) return err(ModpackError::invalid("读取 " + copy.entry + " 失败：" + zip_strerror(zip.handle())));
    auto target = paths::join_relative_safe(destination, copy.target);
    if (!target) return err(ModpackError::from_unsafe_path(target.error()));
    const std::filesystem::path parent = target->parent_path();
    const std::filesystem::path name = target->filename();
    if (parent.empty() || name.empty())
      return err(ModpackError::from_write(fs::atomic::JsonWriteError::invalid_target(*target)));
    // Below a held stage no folder on the way is reached through a link (fs/beneath.h).
    if (const std::error_code ec = fs::beneath::make_folders(parent))
      return err(ModpackError::from_write(fs::atomic::JsonWriteError::io(fs::named_path(parent), ec)));

    // In the target's own folder, so the rename stays within one file system and no half-written
    // file appears under the final name.
    const std::filesystem::path tmp = parent / fs::atomic::temp_name_for(name.native());
    std::optional<CopyFault> fault;
    auto opened = fs::beneath::open(tmp, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (!opened) return err(ModpackError::from_write(fs::atomic::JsonWriteError::io(fs::named_path(*target), opened.error())));
    // From here the descriptor is closed by hand, so nothing may return before the close below:
    // each failure sets fault and breaks out instead.
    const int fd = opened.value().release();
    uint64_t entry_bytes = 0;
    while (!fault) {
      const zip_int64_t n = zip_fread(file.get(), buffer.get(), kExtractBufferBytes);
      if (n < 0) {
        fault = CopyFault{CopyFault::Kind::Read, zip_file_strerror(file.get()), {}};
        break;
      }
      if (n == 0) break;
      entry_bytes += static_cast<uint64_t>(n);
      // Tested before the chunk is written: if 100 bytes are recorded and the first read gives
      // 150, none of them reach the disk.
      if (entry_bytes > st.size) {
        fault = CopyFault{CopyFault::Kind::Longer, "实际内容比记录的大小长", {}};
        break;
      }
      // Tested again on real bytes, so the cap does not rest on the declared size alone.
      if (written_total + entry_bytes > kMaxExtractedBytes) {
        fault = CopyFault{CopyFault::Kind::Budget, {}, {}};
        break;
      }
      const char* p = buffer.get();
      size_t left = static_cast<size_t>(n);
      // write may take only part of the chunk. A break here leaves just this loop; the outer one
      // then ends because fault is set.
      while (left > 0) {
        const ssize_t w = ::write(fd, p, left);
        if (w < 0) {
          if (errno == EINTR) continue;
          fault = CopyFault{CopyFault::Kind::Write, {}, extract_errno()};
          break;
        }
        p += w;
        left -= static_cast<size_t>(w);
      }
    }
    if (!fault && !hooks.unsynced && ::fsync(fd) != 0) fault = CopyFault{CopyFault::Kind::Write, {}, extract_errno()};
    // Closes after a fault too, but keeps the earlier cause. A delayed write error can first show
    // up here, so the result counts.
    if (::close(fd) != 0 && !fault) fault = CopyFault{CopyFault::Kind::Write, {}, extract_errno()};
    // The temporary file is complete here and the target still untouched.
    if (!fault) kill_point("pack-entry-staged");
    if (!fault) {
      if (auto rename_ec = fs::atomic::rename_with_retry(tmp, *target))
        fault = CopyFault{CopyFault::Kind::Write, {}, rename_ec};
    }
    if (fault) {
      // A failed clean-up is only logged; the copy's own fault is what the caller gets.
      if (auto removed = fs::atomic::remove_with_retry(tmp)) {
        log::warn(kExtractLogTarget, "清理临时文件失败", {{"tmp", fs::display_path(tmp)}, {"error", removed.message()}});
      }
      switch (fault->kind) {
        case CopyFault::Kind::Read:
        case CopyFault::Kind::Longer:
          return err(ModpackError::invalid("读取 " + copy.entry + " 失败：" + fault->text));
        case CopyFault::Kind::Budget: return err(ModpackError::rejected("解压的文件超过 4 GB 上限"));
        case CopyFault::Kind::Write:
          // The file by its real path: a held stage's descriptor means nothing once the work ends.
          log::debug(kExtractLogTarget, "原子写失败", {{"path", fs::display_path(*target)}, {"error", fault->ec.message()}});
          return err(ModpackError::from_write(fs::atomic::JsonWriteError::io(fs::named_path(*target), fault->ec)));
      }
    }
    written_total += entry_bytes;
    // Added only after the rename, so the list holds final paths and no temporary ones.
    if (hooks.unsynced) hooks.unsynced->push_back(*target);
    ++done;
    // Progress counts entries, not bytes.
    if (hooks.done) hooks.done(done, entries.size());
  }
  return ok_unit();
}

}  // namespace launcher_core::modpack
