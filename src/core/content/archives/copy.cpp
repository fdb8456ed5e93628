/*
 * Streams a source through a fixed buffer into a newly created hidden file, then renames it to the
 * first free numbered name. A note in OwnWork is taken before that file exists and settled once it
 * is renamed or gone, so a note that still stands points at a possible leftover. The last
 * functions are the other half: they describe which names and places such leftovers can have, and
 * remove the claimed ones.
 */
#include "core/content/archives/copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <string>

#include "base/log.h"
#include "base/uuid.h"
#include "core/fs/atomic.h"
#include "core/fs/json_read.h"
#include "core/kill_point.h"
#include "core/paths.h"
#include "core/text/unicode.h"

namespace launcher_core::content::archives {

namespace {

constexpr std::string_view kCopyLog = "launcher_core::content::archives::copy";

// Written by copy_dropped_file and matched by is_incoming_file_name; with a changed prefix,
// leftovers under the old one would no longer be recognised.
constexpr std::string_view kIncomingFilePrefix = ".qorn-incoming-file-";

// Has to be called right after the failing call, before anything else can overwrite errno.
std::error_code copy_errno() { return std::error_code(errno, std::generic_category()); }

// Closes the descriptor on each way out of the copy; -1 means there is nothing to close.
struct CopyFd {
  int fd = -1;
  ~CopyFd() {
    if (fd >= 0) ::close(fd);
  }
};

// The number goes before the last dot: "map.litematic" with 2 gives "map (2).litematic",
// "a.tar.gz" with 3 gives "a.tar (3).gz", and a name without a dot gets it at the end. 1 means the
// plain name.
std::string numbered_name(std::string_view name, uint64_t n) {
  if (n == 1) return std::string(name);
  const size_t dot = name.rfind('.');
  const std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot);
  return std::string(stem) + " (" + std::to_string(n) + ")" + std::string(ext);
}

}  // namespace

std::error_code copy_regular_file(const std::filesystem::path& from, const std::filesystem::path& to,
                                  uint64_t max_bytes) {
  CopyFd in;
  do {
    in.fd = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (in.fd < 0 && errno == EINTR);
  if (in.fd < 0) return copy_errno();
  struct stat st;
  if (::fstat(in.fd, &st) != 0) return copy_errno();
  // Checked on the open descriptor and before the target is created, so a refused source leaves no
  // file behind.
  if (!S_ISREG(st.st_mode)) return std::make_error_code(std::errc::invalid_argument);
  CopyFd out;
  do {
    // O_EXCL fails if anything, even a dangling link, stands at the target. The removal further
    // down can therefore rely on this call having created the file.
    out.fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  } while (out.fd < 0 && errno == EINTR);
  if (out.fd < 0) return copy_errno();
  std::error_code failure;
  uint64_t total = 0;
  std::string buffer(65536, '\0');
  for (;;) {
    const ssize_t n = ::read(in.fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = copy_errno();
      break;
    }
    if (n == 0) break;
    total += static_cast<uint64_t>(n);
    // Tested before the chunk is written, so the target never holds more than max_bytes. With a
    // limit of 100000, reads of 65536 and 34465 bytes come to 100001 and stop the copy after the
    // first chunk; exactly 100000 passes.
    if (total > max_bytes) {
      failure = std::make_error_code(std::errc::file_too_large);
      break;
    }
    std::string_view chunk(buffer.data(), static_cast<size_t>(n));
    // write may take only part of the chunk, so the rest is offered again until none is left.
    while (!chunk.empty() && !failure) {
      const ssize_t w = ::write(out.fd, chunk.data(), chunk.size());
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) failure = copy_errno();
      else chunk.remove_prefix(static_cast<size_t>(w));
    }
    if (failure) break;
  }
  // Some file systems report a failed write only at close, so its result counts too. The exchange
  // leaves -1 behind, which keeps the destructor from closing the same descriptor twice.
  if (!failure && ::close(std::exchange(out.fd, -1)) != 0) failure = copy_errno();
  if (failure) {
    std::error_code ignored;
    std::filesystem::remove(to, ignored);
  }
  return failure;
}

Result<std::string, std::error_code> copy_dropped_file(const std::filesystem::path& source,
                                                       const std::filesystem::path& folder,
                                                       std::string_view fallback, fs::OwnWork* own) {
  std::string name = text::from_utf8_lossy(source.filename().string());
  if (!paths::push_safe_segment(name)) name = std::string(fallback);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return err(ec);
  // Lies in the target folder itself, so the final step is a rename within one directory and not a
  // second copy.
  const std::filesystem::path incoming = folder / (std::string(kIncomingFilePrefix) + uuid::new_hyphenated());
  // Noted before the file is made: a kill between the two leaves a note without a file, never a
  // file without a note.
  fs::OwnWork::Note noted = fs::OwnWork::note(own, incoming);
  if (auto copied = copy_regular_file(source, incoming)) {
    std::error_code seen;
    // If the incoming file can still be seen, its removal failed, and the note stays so that a
    // later start can take it.
    if (!std::filesystem::exists(std::filesystem::symlink_status(incoming, seen))) noted.settle();
    return err(copied);
  }
  // At this point the copy is complete and noted but does not have its final name yet.
  kill_point("drop-file-copied");
  // The no-replace rename takes a name only while nothing stands there; on EEXIST the next
  // number is tried, so nothing already in the folder is ever replaced.
  for (uint64_t n = 1;; ++n) {
    const std::string candidate = numbered_name(name, n);
    const std::error_code renamed = fs::atomic::rename_no_replace(incoming, folder / candidate);
    if (!renamed) {
      noted.settle();
      return candidate;
    }
    if (renamed == std::errc::file_exists) continue;
    std::error_code cleanup;
    // An error other than a taken name would not go away with the next number, so the copy is
    // given up; the note is settled only if the removal worked.
    std::filesystem::remove(incoming, cleanup);
    if (cleanup) log::warn(kCopyLog, "清理没复制完的文件失败", {{"cleanup", cleanup.message()}});
    else noted.settle();
    return err(renamed);
  }
}

bool is_incoming_file_name(std::string_view name) {
  if (!name.starts_with(kIncomingFilePrefix)) return false;
  // Only the form `copy_dropped_file` writes: the hyphenated, lowercase one.
  const std::string_view id = name.substr(kIncomingFilePrefix.size());
  // Writing the parsed id out again and comparing turns away any id that parses but is spelled
  // differently.
  const auto bytes = uuid::parse(id);
  return bytes && uuid::to_hyphenated(*bytes) == id;
}

fs::OwnKind dropped_file_kind(std::function<std::vector<std::filesystem::path>()> game_dirs) {
  return {.name = "dropped-file",
          .named = [](std::string_view name) { return is_incoming_file_name(name); },
          .shape = fs::OwnKind::Shape::File,
          .places = [game_dirs = std::move(game_dirs)] {
            // game_dirs is asked on each call, so the places follow its current answer; without a
            // function there are none.
            std::vector<fs::OwnPlace> out;
            if (!game_dirs) return out;
            for (const auto& dir : game_dirs()) {
              out.push_back({dir / "schematics", false});
              // saves/<world>/datapacks/<entry>: three steps down, the second of them "datapacks".
              out.push_back({dir / "saves", true, [](const std::filesystem::path& steps) {
                               // "World/datapacks/x.zip" has three steps and passes;
                               // "World/region/x.mca" fails on the second. The count comes first,
                               // so the second step surely exists when it is read.
                               if (std::distance(steps.begin(), steps.end()) != 3) return false;
                               return *std::next(steps.begin()) == "datapacks";
                             }});
            }
            return out;
          }};
}

size_t take_own_dropped_files(fs::OwnWork& own, const fs::OwnKind& kind) {
  size_t removed = 0;
  for (const auto& claim : own.claims(kind)) {
    const fs::HeldFolderRef folder = own.hold(claim);
    if (!folder) continue;  // kept for the next start
    // The name is removed relative to the held folder, so a path that changes meanwhile cannot
    // redirect the removal, and flag 0 means a directory is never removed. A file already gone
    // counts as done.
    if (::unlinkat(folder->fd(), claim.entry.filename().c_str(), 0) != 0 && errno != ENOENT) {
      log::warn(kCopyLog, "清理上次没复制完的文件失败", {{"error", copy_errno().message()}, {"file", fs::display_path(claim.entry)}});
      continue;
    }
    log::info(kCopyLog, "清理了上次没复制完的文件", {{"file", fs::display_path(claim.entry)}});
    // Settled only after the file is gone; a failed removal skips this, and the claim's record
    // stays.
    own.settle(claim);
    ++removed;
  }
  return removed;
}

}  // namespace launcher_core::content::archives
