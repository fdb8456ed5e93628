// Atomic file writing: the content goes to a hidden temporary file beside the target, is flushed
// to the disk and then renamed over the target, and the folder is flushed after the rename, so a
// reader (or the next start after a power cut) sees the old or the new file, never a mixture. A
// replaced file keeps its permissions; the launcher's own state files are written private (0600,
// missing folders 0700). Also rename and remove that retry while another program holds the file,
// the sweep of temporary files that interrupted writes left behind, and the error type shared by
// every JSON-file writer.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>

#include "base/result.h"

namespace launcher_core::fs::atomic {

struct JsonWriteError {
  enum class Kind { InvalidTarget, Io, Json };
  Kind kind;
  std::filesystem::path path;  // InvalidTarget: the target; Io: the path the failure concerns
  std::error_code source;      // Io: the operating system's error
  std::string json_message;    // Json: the serialiser's error

  static JsonWriteError invalid_target(std::filesystem::path p);
  static JsonWriteError io(std::filesystem::path p, std::error_code ec);
  static JsonWriteError json(std::string message);

  // "目标路径不合法：<path>", "写入文件失败：<path>" or "序列化 JSON 失败".
  std::string to_string() const;
  // The underlying cause's text (the I/O error or the serialiser's error); empty for InvalidTarget.
  std::string source_text() const;
};

// The text a command error carries as its detail for a failed write: to_string(), redacted.
std::string write_error_detail(const JsonWriteError& e);

// Reads up to `capacity` bytes into `buffer`; returns the count (0 at the end) or an error.
// An error of std::errc::interrupted is retried by the caller.
using Reader = std::function<Result<size_t, std::error_code>(char* buffer, size_t capacity)>;

inline constexpr size_t kBufferSize = 262144;
inline constexpr int kMaxAttempts = 7;
inline constexpr std::chrono::milliseconds kRetryDelays[] = {
    std::chrono::milliseconds(30),  std::chrono::milliseconds(80),  std::chrono::milliseconds(180),
    std::chrono::milliseconds(350), std::chrono::milliseconds(600), std::chrono::milliseconds(1000)};

// How the retrying operations wait. Returns false when `stop` was requested before the delay
// ended. Tests inject one that records the delays without waiting.
using Sleeper = std::function<bool(std::chrono::milliseconds delay, const std::stop_token& stop)>;
// The default: sleeps in short slices, watching the stop token.
bool default_sleep(std::chrono::milliseconds delay, const std::stop_token& stop);

// Failures worth retrying: another program holds the file (EACCES, EPERM, EBUSY, ETXTBSY).
bool is_retryable(const std::error_code& ec);
// A removal of something already gone (ENOENT, ENOTDIR).
bool is_not_found(const std::error_code& ec);

// The error of a cancelled retrying operation: its text is "cancelled", and it compares equal to
// std::errc::operation_canceled.
std::error_code cancelled_error();

// Runs `op` up to 7 times on the retry schedule; returns the last failure, or {} on success.
// With `not_found_is_success`, a not-found failure counts as success. When `stop` is requested
// before an attempt or during a delay, returns cancelled_error().
std::error_code retry_on_schedule(const std::function<std::error_code()>& op,
                                  bool not_found_is_success, const std::stop_token& stop = {},
                                  const Sleeper& sleep = default_sleep);

// Moves `from` over `to` (replacing it), retrying on the schedule.
std::error_code rename_with_retry(const std::filesystem::path& from, const std::filesystem::path& to,
                                  const Sleeper& sleep = default_sleep);
// Gives `from` the name `to` only when nothing stands at `to` (EEXIST otherwise); one try, no
// retry. On a file system without the no-replace rename (EINVAL), a file is linked under the new
// name and its old name removed, and a folder is renamed after a look that nothing is there.
std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);
// Deletes a file; a missing file counts as removed.
std::error_code remove_with_retry(const std::filesystem::path& path,
                                  const Sleeper& sleep = default_sleep);
// Cancellable forms for the download engine's finishing steps (blocking; call them on the
// blocking pool). A cancelled call returns cancelled_error() without a further try.
std::error_code rename_with_retry(const std::filesystem::path& from, const std::filesystem::path& to,
                                  const std::stop_token& stop, const Sleeper& sleep = default_sleep);
std::error_code remove_with_retry(const std::filesystem::path& path, const std::stop_token& stop,
                                  const Sleeper& sleep = default_sleep);

// "." + file name + "." + 32 lowercase hex digits of a random UUID + ".tmp", beside the target: the
// one form of fs/temp_files.h `temp_name_for` (a long name cut to keep within 255 bytes).
std::filesystem::path temp_path_for(const std::filesystem::path& target);
// Whether a file name has the form temp_path_for gives.
bool is_temp_file_name(std::string_view name);

// Deletes the temporary files (names as temp_path_for gives, regular files only) directly in
// `dir`: what writes interrupted by a crash or a kill left behind. Call it at start, before
// anything writes into the folder. Returns how many were removed; problems are logged.
size_t sweep_stale_temp_files(const std::filesystem::path& dir);
// The same in the folder open at `dir_fd` (whose path, for the log, is `named`).
size_t sweep_stale_temp_files_in(int dir_fd, const std::filesystem::path& named);

// Creates `dir` with its missing parents, each new one 0700 (existing folders stay as they are).
std::error_code create_private_folders(const std::filesystem::path& dir);

// Flushes a folder's entries to the disk (after a rename in it).
std::error_code sync_folder(const std::filesystem::path& dir);
using FolderSync = std::function<std::error_code(const std::filesystem::path& dir)>;

enum class FileMode {
  // A new file gets the usual permissions (0666 less the umask); a replaced file keeps its own.
  KeepExisting,
  // The launcher's own state files (settings, history, ...): 0600 whatever was there before;
  // missing parent folders are created 0700.
  Private,
};

struct WriteOptions {
  FileMode mode = FileMode::KeepExisting;
  // Called with the target's folder after the rename; a failure is logged, the write stands.
  FolderSync sync = sync_folder;
};

// Writes `bytes` as the whole new content of `target`, creating missing parent folders.
Status<JsonWriteError> atomic_write(const std::filesystem::path& target, std::string_view bytes,
                                    const WriteOptions& options = {});
// The same with every byte `reader` yields until its end.
Status<JsonWriteError> atomic_write_from_reader(const std::filesystem::path& target,
                                                const Reader& reader,
                                                const WriteOptions& options = {});
// A state file of the launcher: atomic_write with FileMode::Private.
Status<JsonWriteError> write_private_file(const std::filesystem::path& target, std::string_view bytes);

}  // namespace launcher_core::fs::atomic
