/*
 * Replaces a file by filling a temporary file in the same folder, flushing it and renaming it over
 * the target, so a reader finds the old content or the new, not a part. Whole slices and streamed
 * input share write_protocol and differ only in the filler that puts bytes into the open file.
 * Renames and clean-up run through one retry loop that waits between attempts and ends early on a
 * stop request. A run cut off midway leaves its temporary file behind; the sweeps find such files
 * by the form of their names, so naming and recognising must change together.
 */
#include "core/fs/atomic.h"
#include "core/fs/temp_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "base/log.h"
#include "core/fs/beneath.h"
#include "core/fs/json_read.h"
#include "core/fs/walk.h"
#include "core/redact.h"
#include "core/text/unicode.h"
#include "base/uuid.h"

namespace launcher_core::fs::atomic {
namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "launcher_core::fs::atomic";

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

std::error_code write_all(int fd, const char* data, size_t size) {
  // A write may take only part of the data: if 6 of 10 bytes are accepted, the next turn starts at
  // the seventh with 4 left. A signal before any byte was written just repeats the call.
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

// Creates the missing folders of `dir` with `mode` (less the umask); existing ones stay as they
// are. Below a held stage folder, none is reached through a link (fs/beneath.h).
std::error_code create_folders(const stdfs::path& dir, mode_t mode) { return beneath::make_folders(dir, mode); }

// Fills and writes the temporary file; the caller has created it. Returns the first failure.
using Filler = std::function<std::error_code(int fd)>;

// The permissions the new file takes: those of the file it replaces (a regular file), else none
// (the creation mode stands).
std::optional<mode_t> kept_mode(const stdfs::path& target) {
  struct stat st;
  // lstat does not follow a link, so a link at the target passes on no permissions; the later
  // rename replaces the link itself. The mask below drops the set-id and sticky bits.
  if (::lstat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return st.st_mode & 0777;
}

// Each step runs only if the ones before it succeeded, except the close, which is always made. The
// target is not touched until the rename, so any earlier failure leaves the old file whole.
Status<JsonWriteError> write_protocol(const stdfs::path& target, const Filler& fill,
                                      const WriteOptions& options) {
  stdfs::path parent = target.parent_path();
  stdfs::path name = target.filename();
  // A bare "a.json" has no parent and "dir/" has no file name; both are refused before anything is
  // created.
  if (parent.empty() || name.empty() || name == "." || name == "..") {
    return err(JsonWriteError::invalid_target(target));
  }
  const bool private_file = options.mode == FileMode::Private;
  if (auto ec = create_folders(parent, private_file ? 0700 : 0777)) return err(JsonWriteError::io(parent, ec));

  // Sharing the target's folder keeps the rename within one directory; a rename between file
  // systems would fail.
  stdfs::path tmp = temp_path_for(target);
  bool created = false;
  std::error_code failure;
  // O_EXCL refuses a name that already exists, even as a link, so the bytes cannot land in another
  // file. A private file is closed to others from its creation on.
  auto opened = beneath::open(tmp, O_WRONLY | O_CREAT | O_EXCL, private_file ? 0600 : 0666);
  if (!opened) {
    failure = opened.error();
  } else {
    // Ownership leaves the wrapper so that the close below can be checked; from here on no path
    // may return before that close.
    const int fd = opened.value().release();
    created = true;
    // The umask trims the creation mode, so the wanted mode is set explicitly and before any
    // content is written. With umask 022 the new file starts as 0644; replacing a 0600 file brings
    // it to 0600 first.
    std::optional<mode_t> mode = private_file ? std::optional<mode_t>(0600) : kept_mode(target);
    if (mode && ::fchmod(fd, *mode) != 0) failure = last_error();
    if (!failure) failure = fill(fd);
    // The content must reach the disk before the rename; otherwise a power cut could leave the new
    // name on an empty or partial file.
    if (!failure && ::fsync(fd) != 0) failure = last_error();
    // A close can report a late write error, which counts only when no earlier failure would be
    // hidden by it.
    if (::close(fd) != 0 && !failure) failure = last_error();
    if (!failure) failure = rename_with_retry(tmp, target);
  }
  if (!failure) {
    // The rename is done; without this flush a power cut could still bring the old entry back.
    if (options.sync) {
      // The new content is already in place, so a failed folder flush is logged and the write
      // still succeeds.
      if (auto ec = options.sync(parent)) {
        log::warn(kTarget, "同步文件夹失败", {{"dir", display_path(parent)}, {"error", ec.message()}});
      }
    }
    return ok_unit();
  }

  // When the open itself failed, whatever bears the temporary name was not made here and is left
  // alone.
  if (created) {
    std::error_code rm = remove_with_retry(tmp);
    if (rm) {
      log::warn(kTarget, "清理临时文件失败", {{"tmp", display_path(tmp)}, {"error", rm.message()}});
    }
  }
  log::debug(kTarget, "原子写失败", {{"path", display_path(target)}, {"error", failure.message()}});
  return err(JsonWriteError::io(target, failure));
}

}  // namespace

JsonWriteError JsonWriteError::invalid_target(stdfs::path p) {
  return JsonWriteError{Kind::InvalidTarget, std::move(p), {}, {}};
}
JsonWriteError JsonWriteError::io(stdfs::path p, std::error_code ec) {
  return JsonWriteError{Kind::Io, std::move(p), ec, {}};
}
JsonWriteError JsonWriteError::json(std::string message) {
  return JsonWriteError{Kind::Json, {}, {}, std::move(message)};
}

std::string JsonWriteError::to_string() const {
  switch (kind) {
    case Kind::InvalidTarget: return "目标路径不合法：" + display_path(path);
    case Kind::Io: return "写入文件失败：" + display_path(path);
    case Kind::Json: return "序列化 JSON 失败";
  }
  return {};
}

// The cause alone, which to_string leaves out: the system's message or the JSON error, and nothing
// for an invalid target.
std::string JsonWriteError::source_text() const {
  switch (kind) {
    case Kind::InvalidTarget: return {};
    case Kind::Io: return source.message();
    case Kind::Json: return json_message;
  }
  return {};
}

std::string write_error_detail(const JsonWriteError& e) { return redact::redact(e.to_string()); }

// Returns true once the delay has passed and false when a stop was requested. It sleeps in slices
// so that a request is noticed soon: a delay of 25 ms becomes about 10, 10 and 5. The stop is
// checked before the time, so a request seen at the deadline still wins.
bool default_sleep(std::chrono::milliseconds delay, const std::stop_token& stop) {
  using clock = std::chrono::steady_clock;
  const auto until = clock::now() + delay;
  constexpr auto kSlice = std::chrono::milliseconds(10);
  while (true) {
    if (stop.stop_requested()) return false;
    auto now = clock::now();
    if (now >= until) return true;
    std::this_thread::sleep_for(std::min<clock::duration>(kSlice, until - now));
  }
}

bool is_retryable(const std::error_code& ec) {
  // Error numbers mean errno values only in these two categories; the same number from another
  // category must not be taken for one.
  if (ec.category() != std::generic_category() && ec.category() != std::system_category()) return false;
  switch (ec.value()) {
    case EACCES: case EPERM: case EBUSY: case ETXTBSY: return true;
    default: return false;
  }
}

bool is_not_found(const std::error_code& ec) {
  if (ec.category() != std::generic_category() && ec.category() != std::system_category()) return false;
  // ENOTDIR counts too: when a parent in the path is a file, nothing can exist below it.
  return ec.value() == ENOENT || ec.value() == ENOTDIR;
}

namespace {
// A category of its own sets this launcher's cancellation apart from an ECANCELED of the system,
// while the mapped condition still makes the code compare equal to std::errc::operation_canceled.
class CancelledCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "orvi.cancelled"; }
  std::string message(int) const override { return "cancelled"; }
  std::error_condition default_error_condition(int) const noexcept override {
    return std::errc::operation_canceled;
  }
};
}  // namespace

std::error_code cancelled_error() {
  // Error codes compare categories by address, so one static object has to serve every call.
  static const CancelledCategory category;
  return std::error_code(static_cast<int>(std::errc::operation_canceled), category);
}

// Runs the operation up to kMaxAttempts times and sleeps only between attempts, so the last delay
// used is the one at index kMaxAttempts - 2. A stop requested beforehand means the operation is
// not run at all; one that arrives while it succeeds does not undo the success.
std::error_code retry_on_schedule(const std::function<std::error_code()>& op,
                                  bool not_found_is_success, const std::stop_token& stop,
                                  const Sleeper& sleep) {
  const auto cancelled = cancelled_error();
  for (int i = 0;; ++i) {
    if (stop.stop_requested()) return cancelled;
    std::error_code ec = op();
    if (!ec) return {};
    // For a removal, a missing file is the wanted end state, also when an earlier attempt or
    // someone else removed it.
    if (not_found_is_success && is_not_found(ec)) return {};
    if (!is_retryable(ec) || i == kMaxAttempts - 1) return ec;
    if (!sleep(kRetryDelays[i], stop)) return cancelled;
  }
}

std::error_code rename_with_retry(const stdfs::path& from, const stdfs::path& to,
                                  const std::stop_token& stop, const Sleeper& sleep) {
  return retry_on_schedule(
      [&] { return beneath::rename(from, to); },
      false, stop, sleep);
}
std::error_code rename_no_replace(const stdfs::path& from, const stdfs::path& to) {
  const std::error_code renamed = beneath::rename(from, to, RENAME_NOREPLACE);
  if (!renamed) return {};
  const int e = renamed.value();
  // EINVAL and ENOSYS mean that the file system or the kernel lacks the no-replace flag. Other
  // errors, an existing target among them, are final and must not reach the fallback.
  if (renamed.category() != std::generic_category() || (e != EINVAL && e != ENOSYS)) return renamed;
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0) return last_error();
  if (!S_ISDIR(st.st_mode)) {
    // link(2) refuses an existing name, so the new name never replaces anything.
    if (::link(from.c_str(), to.c_str()) != 0) return last_error();
    // Until this unlink the file has both names. If the old one cannot be removed, the new one is
    // taken back so that the caller finds the state it started from; the error is saved first
    // because the second unlink may overwrite errno.
    if (::unlink(from.c_str()) != 0) {
      const std::error_code failed = last_error();
      ::unlink(to.c_str());
      return failed;
    }
    return {};
  }
  // Folders cannot be hard linked, so the new name is looked up instead. lstat also sees a link
  // that leads nowhere, and an error other than ENOENT is returned because it does not show that
  // the name is free.
  if (::lstat(to.c_str(), &st) == 0) return std::make_error_code(std::errc::file_exists);
  if (errno != ENOENT) return last_error();
  return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code() : last_error();
}
std::error_code remove_with_retry(const stdfs::path& path, const std::stop_token& stop,
                                  const Sleeper& sleep) {
  return retry_on_schedule(
      [&] { return beneath::unlink(path); }, true, stop,
      sleep);
}
std::error_code rename_with_retry(const stdfs::path& from, const stdfs::path& to, const Sleeper& sleep) {
  return rename_with_retry(from, to, std::stop_token{}, sleep);
}
std::error_code remove_with_retry(const stdfs::path& path, const Sleeper& sleep) {
  return remove_with_retry(path, std::stop_token{}, sleep);
}

namespace {

constexpr size_t kTempTail = 1 + 32 + 4;  // "." + hex + ".tmp"

// The part of a file's name its temporary name keeps: all of it, or its start within the room.
std::string temp_stem_of(std::string_view file_name) {
  // A name may have 255 bytes. The leading dot and the 37-byte tail leave 217 for the stem.
  constexpr size_t kRoom = 255 - 1 - kTempTail;
  std::string name = text::from_utf8_lossy(file_name);
  if (name.size() > kRoom) {
    // The cut moves back over continuation bytes so that no character is split: in a long name of
    // three-byte characters, byte 217 lies inside one, and the stem ends at 216.
    size_t cut = kRoom;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return name;
}

}  // namespace

std::string temp_name_for(std::string_view file_name) {
  return "." + temp_stem_of(file_name) + "." + uuid::new_simple() + ".tmp";
}

stdfs::path temp_path_for(const stdfs::path& target) {
  return target.parent_path() / temp_name_for(target.filename().native());
}

bool is_temp_file_of(std::string_view name, std::string_view file_name) {
  if (!is_temp_file_name(name)) return false;
  // Strips the leading dot and the tail. The name ".a.json." with 32 digits and ".tmp" has 44
  // bytes, so 44 - 1 - 37 = 6 bytes remain, "a.json". The wanted name is shortened the same way,
  // so long names match too.
  return name.substr(1, name.size() - 1 - kTempTail) == temp_stem_of(file_name);
}

bool is_temp_file_name(std::string_view name) {
  // "." + at least one character + "." + 32 hex + ".tmp"
  constexpr size_t kTail = 1 + 32 + 4;
  if (name.size() < 2 + kTail || name.front() != '.' || !name.ends_with(".tmp")) return false;
  const std::string_view hex = name.substr(name.size() - 4 - 32, 32);
  if (name[name.size() - kTail] != '.') return false;
  for (char c : hex) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

namespace {

// Takes over the open listing and closes it. A null listing means the open failed, and errno must
// still hold the reason; a missing folder is simply nothing to sweep.
size_t sweep_stale_temp_files_of(DIR* d, const stdfs::path& dir) {
  if (d == nullptr) {
    if (errno != ENOENT) {
      log::warn(kTarget, "清理临时文件失败", {{"dir", display_path(dir)}, {"error", last_error().message()}});
    }
    return 0;
  }
  size_t removed = 0;
  while (dirent* e = ::readdir(d)) {
    const std::string_view name(e->d_name);
    if (!is_temp_file_name(name)) continue;
    struct stat st;
    // The name alone is not enough: folders and links with a matching name stay. Checking and
    // deleting relative to the open folder keeps both on the folder being listed, even if its path
    // changes meanwhile.
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlinkat(::dirfd(d), e->d_name, 0) == 0) {
      ++removed;
    } else {
      log::warn(kTarget, "清理临时文件失败",
                {{"tmp", display_path(dir / std::string(name))}, {"error", last_error().message()}});
    }
  }
  ::closedir(d);
  if (removed > 0) {
    log::info(kTarget, "清理了中断的写入留下的临时文件",
              {{"dir", display_path(dir)}, {"count", std::to_string(removed)}});
  }
  return removed;
}

}  // namespace

size_t sweep_temp_files_for(const std::vector<stdfs::path>& targets) {
  // The largest possible cutoff lets files of any age be removed, so no write to these targets may
  // be under way.
  return sweep_temp_files_for(targets, std::numeric_limits<std::int64_t>::max());
}

// Groups the targets by folder, so each folder is listed once however many targets it holds, and
// removes only temporary files whose stem belongs to one of them.
size_t sweep_temp_files_for(const std::vector<stdfs::path>& targets, std::int64_t changed_before_unix_ms) {
  std::map<stdfs::path, std::set<std::string>> folders;  // each folder once, with the names written in it
  for (const auto& t : targets) folders[t.parent_path()].insert(t.filename().native());
  size_t removed = 0;
  for (const auto& [dir, names] : folders) {
    std::set<std::string> stems;
    for (const auto& n : names) stems.insert(temp_stem_of(n));
    // A target given as a bare file name has an empty parent, which stands for the current
    // directory.
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) continue;  // gone, or never made: nothing of ours is in it
    size_t here = 0;
    while (dirent* e = ::readdir(d)) {
      const std::string_view name(e->d_name);
      if (!is_temp_file_name(name) || !stems.contains(std::string(name.substr(1, name.size() - 1 - kTempTail)))) continue;
      struct stat st;
      if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
      // The change time in whole milliseconds: 5 s and 250000000 ns give 5250. A cutoff of 5250
      // keeps that file, 5251 lets it go.
      const std::int64_t changed_ms = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000 + st.st_ctim.tv_nsec / 1000000;
      if (changed_ms >= changed_before_unix_ms) continue;  // this run's own write may be under way
      if (::unlinkat(::dirfd(d), e->d_name, 0) == 0) {
        ++here;
      } else {
        log::warn(kTarget, "清理临时文件失败",
                  {{"tmp", display_path(dir / std::string(name))}, {"error", last_error().message()}});
      }
    }
    ::closedir(d);
    if (here > 0)
      log::info(kTarget, "清理了中断的写入留下的临时文件", {{"dir", display_path(dir)}, {"count", std::to_string(here)}});
    removed += here;
  }
  return removed;
}

size_t sweep_stale_temp_files_below(const stdfs::path& root, const std::function<bool()>& stopping) {
  size_t removed = 0;
  TreeWalk walk;
  walk.enter = [](std::string_view, int) { return true; };
  walk.stopping = stopping;
  walk.file = [&](int dir_fd, const char* name, const Entry&, const stdfs::path& folder) {
    if (!is_temp_file_name(name)) return;
    struct stat st;
    if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return;
    if (::unlinkat(dir_fd, name, 0) == 0) {
      ++removed;
    } else {
      log::warn(kTarget, "清理临时文件失败", {{"tmp", display_path(folder / name)}, {"error", last_error().message()}});
    }
  };
  walk_tree(root, walk);
  if (removed > 0)
    log::info(kTarget, "清理了中断的写入留下的临时文件", {{"dir", display_path(root)}, {"count", std::to_string(removed)}});
  return removed;
}

size_t sweep_stale_temp_files(const stdfs::path& dir) { return sweep_stale_temp_files_of(::opendir(dir.c_str()), dir); }

size_t sweep_stale_temp_files_in(int dir_fd, const stdfs::path& named) {
  // Opens the folder anew because closedir closes the descriptor it was given; the caller's stays
  // open, and the listing has its own read position.
  const int listed = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = listed < 0 ? nullptr : ::fdopendir(listed);
  if (d == nullptr && listed >= 0) ::close(listed);
  return sweep_stale_temp_files_of(d, named);
}

std::error_code create_private_folders(const stdfs::path& dir) { return create_folders(dir, 0700); }

// Flushing the file secures its content; flushing the folder secures the entry that the rename
// changed.
std::error_code sync_folder(const stdfs::path& dir) {
  auto fd = beneath::open(dir, O_RDONLY | O_DIRECTORY);
  if (!fd) return fd.error();
  // Some file systems cannot flush a folder; that is no failure of the write.
  if (::fsync(fd.value().get()) != 0 && errno != EINVAL && errno != EROFS) return last_error();
  return {};
}

Status<JsonWriteError> atomic_write(const stdfs::path& target, std::string_view bytes,
                                    const WriteOptions& options) {
  // A single slice is written in one go; buffering it first would only add a copy.
  return write_protocol(
      target, [&](int fd) { return write_all(fd, bytes.data(), bytes.size()); }, options);
}

Status<JsonWriteError> write_private_file(const stdfs::path& target, std::string_view bytes) {
  return atomic_write(target, bytes, WriteOptions{FileMode::Private, sync_folder});
}

// Gathers short reads until the buffer is full or the input ends, so many small pieces do not
// become many small writes. The reader signals the end with 0 and is always offered at least one
// byte of room, since a full buffer is emptied at once.
Status<JsonWriteError> atomic_write_from_reader(const stdfs::path& target, const Reader& reader,
                                                const WriteOptions& options) {
  return write_protocol(target, [&](int fd) -> std::error_code {
    auto buffer = std::make_unique<char[]>(kBufferSize);
    size_t filled = 0;
    while (true) {
      auto n = reader(buffer.get() + filled, kBufferSize - filled);
      if (!n) {
        // An interrupted read is repeated with the bytes gathered so far kept. Any other error
        // ends the filling, and write_protocol then removes the temporary file.
        if (n.error() == std::errc::interrupted) continue;
        return n.error();
      }
      filled += *n;
      if (*n == 0 || filled == kBufferSize) {
        if (auto ec = write_all(fd, buffer.get(), filled)) return ec;
        filled = 0;
        if (*n == 0) return {};
      }
    }
  }, options);
}

}  // namespace launcher_core::fs::atomic
