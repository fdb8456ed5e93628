#include "core/fs/tree_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/fs/entry.h"
#include "core/kill_point.h"

namespace launcher_core::fs {

namespace fsys = std::filesystem;

namespace {

using CopyListing = std::unique_ptr<DIR, int (*)(DIR*)>;

// A stop is asked again after this much of one file is copied.
constexpr size_t kCopyChunkBytes = 8 * 1024 * 1024;

std::error_code copy_errno() { return {errno, std::generic_category()}; }

CopyListing copy_listing_of(int fd) {
  CopyListing listing(::fdopendir(fd), &::closedir);
  if (!listing) ::close(fd);
  return listing;
}

bool is_copy_dot(std::string_view name) { return name == "." || name == ".."; }

// What a rename keeps of an entry, put on what the copy made: owner (where allowed), permission
// bits, times. For a link the bits are the link's own and are not set.
void copy_keep_owner(int fd, const struct stat& st) {
  if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
    // Another owner is kept only where the system allows it; the copy is then the mover's.
  }
}

std::error_code copy_keep_attributes(int fd, const struct stat& st) {
  copy_keep_owner(fd, st);
  if (::fchmod(fd, st.st_mode & 07777) != 0) return copy_errno();
  const timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(fd, times) != 0) return copy_errno();
  return {};
}

std::error_code copy_keep_attributes_at(int dir_fd, const char* name, const struct stat& st, bool link) {
  if (::fchownat(dir_fd, name, st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW) != 0) {
    // As for copy_keep_owner.
  }
  if (!link && ::fchmodat(dir_fd, name, st.st_mode & 07777, 0) != 0) return copy_errno();
  const timespec times[2] = {st.st_atim, st.st_mtim};
  if (::utimensat(dir_fd, name, times, AT_SYMLINK_NOFOLLOW) != 0) return copy_errno();
  return {};
}

std::error_code copy_file_bytes(int in, int out, const std::function<bool()>& stopping) {
  bool plain = false;  // copy_file_range refused: read and write
  std::vector<char> buffer;
  while (true) {
    if (stopping && stopping()) return std::make_error_code(std::errc::operation_canceled);
    ssize_t n = -1;
    if (!plain) {
      n = ::copy_file_range(in, nullptr, out, nullptr, kCopyChunkBytes, 0);
      if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
        plain = true;
        buffer.resize(1024 * 1024);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return copy_errno();
      if (n == 0) return {};
      continue;
    }
    size_t chunk = 0;
    while (chunk < kCopyChunkBytes) {
      n = ::read(in, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return copy_errno();
      if (n == 0) return {};
      for (ssize_t put = 0; put < n;) {
        const ssize_t w = ::write(out, buffer.data() + put, static_cast<size_t>(n - put));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return copy_errno();
        put += w;
      }
      chunk += static_cast<size_t>(n);
    }
  }
}

std::error_code copy_file_at(int src_dir, int dst_dir, const char* name, const struct stat& st,
                             const std::function<bool()>& stopping) {
  const int in = ::openat(src_dir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return copy_errno();
  const int out = ::openat(dst_dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    const auto ec = copy_errno();
    ::close(in);
    return ec;
  }
  std::error_code ec = copy_file_bytes(in, out, stopping);
  if (!ec) ec = copy_keep_attributes(out, st);
  ::close(in);
  if (::close(out) != 0 && !ec) ec = copy_errno();
  return ec;
}

std::error_code copy_link_at(int src_dir, int dst_dir, const char* name, const struct stat& st) {
  std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
  while (true) {
    const ssize_t n = ::readlinkat(src_dir, name, target.data(), target.size());
    if (n < 0) return copy_errno();
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      break;
    }
    target.resize(target.size() * 2);
  }
  if (::symlinkat(target.c_str(), dst_dir, name) != 0) return copy_errno();
  return copy_keep_attributes_at(dst_dir, name, st, true);
}

// One folder being copied: its listing, the copy's descriptor and what the folder was.
struct CopyLevel {
  CopyListing src;
  int dst = -1;
  struct stat st {};
};

}  // namespace

bool room_at(const fsys::path& dir, Room& out) {
  struct statvfs vs {};
  if (::statvfs(dir.c_str(), &vs) != 0) return false;
  out.free_bytes = static_cast<std::uint64_t>(vs.f_bavail) * vs.f_frsize;
  out.block = vs.f_frsize > 0 ? vs.f_frsize : 4096;
  return true;
}

TreeMeasure measure_tree(const fsys::path& root_dir, std::uint64_t block, const std::function<bool()>& stopping) {
  TreeMeasure out;
  if (block == 0) block = 4096;
  const int fd = ::open(root_dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    out.error = copy_errno();
    return out;
  }
  const auto root = entry_of_fd(fd);
  std::vector<CopyListing> open;
  if (CopyListing top = copy_listing_of(fd)) open.push_back(std::move(top));
  if (!root || open.empty()) {
    out.error = std::make_error_code(std::errc::io_error);
    return out;
  }
  out.bytes = block;
  while (!open.empty()) {
    if (stopping && stopping()) {
      out.error = std::make_error_code(std::errc::operation_canceled);
      return out;
    }
    errno = 0;
    const dirent* e = ::readdir(open.back().get());
    if (e == nullptr) {
      if (errno != 0) {
        out.error = copy_errno();
        return out;
      }
      open.pop_back();
      continue;
    }
    if (is_copy_dot(e->d_name)) continue;
    const int here = ::dirfd(open.back().get());
    const auto seen = entry_at(here, e->d_name);
    if (!seen) {
      out.error = copy_errno();
      return out;
    }
    ++out.entries;
    if (leads_out(*seen, *root) && !seen->is_link()) {
      out.error = std::make_error_code(std::errc::cross_device_link);  // something mounted inside
      return out;
    }
    if (!seen->is_dir()) {
      out.bytes += S_ISREG(seen->mode) ? (seen->size + block - 1) / block * block : block;
      continue;
    }
    out.bytes += block;
    const int child = open_seen_folder(here, e->d_name, *seen, *root);
    if (child < 0) {
      out.error = copy_errno();
      return out;
    }
    if (CopyListing listing = copy_listing_of(child)) open.push_back(std::move(listing));
  }
  return out;
}

std::error_code copy_tree(const fsys::path& from, const fsys::path& to, const std::function<bool()>& stopping) {
  const int src = ::open(from.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (src < 0) return copy_errno();
  const auto root = entry_of_fd(src);
  CopyLevel top{copy_listing_of(src), -1, {}};
  if (!top.src || !root) return std::make_error_code(std::errc::io_error);
  if (::fstat(::dirfd(top.src.get()), &top.st) != 0) return copy_errno();
  if (::mkdir(to.c_str(), 0700) != 0) return copy_errno();
  top.dst = ::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (top.dst < 0) return copy_errno();
  std::vector<CopyLevel> open;
  open.push_back(std::move(top));
  auto fail = [&](std::error_code ec) {
    for (auto& level : open) ::close(level.dst);
    return ec;
  };
  bool first_file = true;
  while (!open.empty()) {
    if (stopping && stopping()) return fail(std::make_error_code(std::errc::operation_canceled));
    CopyLevel& level = open.back();
    errno = 0;
    const dirent* e = ::readdir(level.src.get());
    if (e == nullptr) {
      if (errno != 0) return fail(copy_errno());
      // The folder's own entries are in: now its bits and times, which they would change.
      const std::error_code kept = copy_keep_attributes(level.dst, level.st);
      ::close(level.dst);
      open.pop_back();
      if (kept) return fail(kept);
      continue;
    }
    if (is_copy_dot(e->d_name)) continue;
    const int here = ::dirfd(level.src.get());
    const auto seen = entry_at(here, e->d_name);
    struct stat st {};
    if (!seen || ::fstatat(here, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(copy_errno());
    if (seen->is_link()) {
      if (auto ec = copy_link_at(here, level.dst, e->d_name, st)) return fail(ec);
      continue;
    }
    if (leads_out(*seen, *root)) return fail(std::make_error_code(std::errc::cross_device_link));
    if (seen->is_dir()) {
      const int child = open_seen_folder(here, e->d_name, *seen, *root);
      if (child < 0) return fail(copy_errno());
      CopyLevel next{copy_listing_of(child), -1, st};
      if (!next.src) return fail(std::make_error_code(std::errc::io_error));
      if (::mkdirat(level.dst, e->d_name, 0700) != 0) return fail(copy_errno());
      next.dst = ::openat(level.dst, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (next.dst < 0) return fail(copy_errno());
      open.push_back(std::move(next));
      continue;
    }
    if (S_ISREG(st.st_mode)) {
      if (auto ec = copy_file_at(here, level.dst, e->d_name, st, stopping)) return fail(ec);
      if (first_file) {
        first_file = false;
        hold_at_test_gate("ORVI_TEST_COPY_GATE");
        kill_point("folder-copy-partway");
      }
      continue;
    }
    // A FIFO, a socket or a device node: made anew as what it is.
    if (::mknodat(level.dst, e->d_name, st.st_mode, st.st_rdev) != 0) return fail(copy_errno());
    if (auto ec = copy_keep_attributes_at(level.dst, e->d_name, st, false)) return fail(ec);
  }
  return {};
}

}  // namespace launcher_core::fs
