#include "core/fs/tree_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/log.h"
#include "core/fs/beneath.h"
#include "core/fs/entry.h"
#include "core/fs/extended_attributes.h"
#include "core/fs/json_read.h"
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

// Another owner is kept only where the system allows it; the copy is then the mover's. Whether the
// copy stands with the source's owner and group: only then may it keep a set-user-id or
// set-group-id bit, which would otherwise run as the mover or the mover's group.
bool copy_owner_kept(bool changed, const struct stat& st, const struct stat* now) {
  return changed || (now && now->st_uid == st.st_uid && now->st_gid == st.st_gid);
}

mode_t copy_bits(const struct stat& st, bool owner_kept) {
  const mode_t bits = st.st_mode & 07777;
  return owner_kept ? bits : bits & ~static_cast<mode_t>(S_ISUID | S_ISGID);
}

// What is carried from one source entry to its copy once the copy's contents are in: owner (where
// allowed), permission bits, extended attributes and ACLs (after the bits: fs/extended_attributes.h),
// then the times, which all of these would change. A link has no bits of its own; `from` and `to`
// reach the entries (an open descriptor, or a name in an open folder).
struct CopyContext {
  AttributesNotKept not_kept;
};

std::error_code copy_keep_attributes(const AttributePlace& from, const AttributePlace& to, const struct stat& st,
                                     bool link, const std::string& entry, CopyContext& context) {
  struct stat now {};
  mode_t bits = st.st_mode & 07777;
  if (to.fd >= 0) {
    const bool changed = ::fchown(to.fd, st.st_uid, st.st_gid) == 0;
    bits = copy_bits(st, copy_owner_kept(changed, st, changed || ::fstat(to.fd, &now) != 0 ? nullptr : &now));
    if (::fchmod(to.fd, bits) != 0) return copy_errno();
  } else {
    const bool changed = ::fchownat(to.dir_fd, to.name, st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW) == 0;
    const bool looked = !changed && ::fstatat(to.dir_fd, to.name, &now, AT_SYMLINK_NOFOLLOW) == 0;
    bits = copy_bits(st, copy_owner_kept(changed, st, looked ? &now : nullptr));
    if (!link && ::fchmodat(to.dir_fd, to.name, bits, 0) != 0) return copy_errno();
  }
  copy_extended_attributes(from, to, bits, link, entry, context.not_kept);
  const timespec times[2] = {st.st_atim, st.st_mtim};
  if (to.fd >= 0 ? ::futimens(to.fd, times) != 0 : ::utimensat(to.dir_fd, to.name, times, AT_SYMLINK_NOFOLLOW) != 0)
    return copy_errno();
  return {};
}

// Copies the bytes [from, up_to) of `in` to the same place in `out`: `copy_file_range` where the
// kernel takes it (a reflink or a copy in the kernel), else read and write. `copied` is where it
// ended: short of `up_to` when the file ended first.
std::error_code copy_byte_range(int in, int out, off_t from, off_t up_to, off_t& copied, bool& plain,
                                std::vector<char>& buffer, const std::function<bool()>& stopping) {
  copied = from;
  size_t since_ask = 0;
  while (copied < up_to) {
    if (since_ask >= kCopyChunkBytes) {
      since_ask = 0;
      if (stopping && stopping()) return std::make_error_code(std::errc::operation_canceled);
    }
    const auto want = static_cast<size_t>(std::min<off_t>(up_to - copied, static_cast<off_t>(kCopyChunkBytes)));
    if (!plain) {
      loff_t in_at = copied, out_at = copied;
      const ssize_t n = ::copy_file_range(in, &in_at, out, &out_at, want, 0);
      if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
        plain = true;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return copy_errno();
      if (n == 0) return {};
      copied += n;
      since_ask += static_cast<size_t>(n);
      continue;
    }
    buffer.resize(1024 * 1024);
    const ssize_t n = ::pread(in, buffer.data(), std::min(want, buffer.size()), copied);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return copy_errno();
    if (n == 0) return {};
    for (ssize_t put = 0; put < n;) {
      const ssize_t w = ::pwrite(out, buffer.data() + put, static_cast<size_t>(n - put), copied + put);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return copy_errno();
      put += w;
    }
    copied += n;
    since_ask += static_cast<size_t>(n);
  }
  return {};
}

// Copies a file's data and keeps its holes: only the data the file system holds is written (each
// range SEEK_DATA and SEEK_HOLE find), and the copy is then given the source's length, so it takes
// on the disk what the source takes. Where the file system cannot tell its holes, every byte is
// copied. What is appended while it copies is taken as far as it is seen.
std::error_code copy_file_bytes(int in, int out, const std::function<bool()>& stopping) {
  bool plain = false;  // copy_file_range refused: read and write
  bool extents = true;  // SEEK_DATA answers
  std::vector<char> buffer;
  off_t at = 0;
  while (true) {
    if (stopping && stopping()) return std::make_error_code(std::errc::operation_canceled);
    off_t data = at;
    off_t hole = std::numeric_limits<off_t>::max();
    if (extents) {
      data = ::lseek(in, at, SEEK_DATA);
      if (data < 0 && errno == ENXIO) {
        // No data from here on: the rest is a hole up to the length, unless it grew just now.
        struct stat st {};
        if (::fstat(in, &st) != 0) return copy_errno();
        if (st.st_size > at && ::lseek(in, at, SEEK_DATA) >= 0) continue;
        if (::ftruncate(out, std::max<off_t>(st.st_size, at)) != 0) return copy_errno();
        return {};
      }
      if (data < 0 && (errno == EINVAL || errno == EOPNOTSUPP || errno == ENOSYS)) {
        extents = false;
        data = at;
      } else if (data < 0) {
        return copy_errno();
      } else {
        hole = ::lseek(in, data, SEEK_HOLE);
        if (hole < 0 && errno == ENXIO) continue;  // shrunk in between: look again from `at`
        if (hole < 0) return copy_errno();
      }
    }
    off_t copied = data;
    if (auto ec = copy_byte_range(in, out, data, hole, copied, plain, buffer, stopping)) return ec;
    if (!extents || copied < hole) {
      // The end of the file (a whole-file copy, or one that shrank while it was read).
      if (!extents) return {};
      at = copied;
      struct stat st {};
      if (::fstat(in, &st) != 0) return copy_errno();
      if (st.st_size <= copied) {
        if (::ftruncate(out, st.st_size) != 0) return copy_errno();
        return {};
      }
      continue;
    }
    at = hole;
  }
}

std::error_code copy_file_at(int src_dir, int dst_dir, const char* name, const struct stat& st,
                             const std::string& entry, CopyContext& context, const std::function<bool()>& stopping,
                             std::string* unreadable) {
  const int in = ::openat(src_dir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) {
    // A file the mover may not read ends the copy: which one is told with it.
    if ((errno == EACCES || errno == EPERM) && unreadable) *unreadable = entry;
    return copy_errno();
  }
  const int out = ::openat(dst_dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    const auto ec = copy_errno();
    ::close(in);
    return ec;
  }
  std::error_code ec = copy_file_bytes(in, out, stopping);
  if (!ec) ec = copy_keep_attributes({.fd = in}, {.fd = out}, st, false, entry, context);
  ::close(in);
  if (::close(out) != 0 && !ec) ec = copy_errno();
  return ec;
}

std::error_code copy_link_at(int src_dir, int dst_dir, const char* name, const struct stat& st,
                             const std::string& entry, CopyContext& context) {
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
  return copy_keep_attributes({.dir_fd = src_dir, .name = name}, {.dir_fd = dst_dir, .name = name}, st, true, entry,
                              context);
}

// The names of one inode met so far in the tree: a later name is made a hard link of the first
// copy (`first`, relative to the copy's top), until as many names were met as the inode has.
struct FirstName {
  std::string first;
  nlink_t left = 0;
};
using NamedInodes = std::map<std::pair<dev_t, ino_t>, FirstName>;

// Links `name` in `dst_dir` to the copy `first` below the copy's top `top`, each folder on the way
// opened from the one above without following a link.
std::error_code link_first_copy(int top, const std::string& first, int dst_dir, const char* name) {
  int at = top;
  size_t start = 0;
  for (size_t slash = first.find('/'); slash != std::string::npos; slash = first.find('/', start)) {
    const std::string step = first.substr(start, slash - start);
    const int next = ::openat(at, step.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int error = errno;
    if (at != top) ::close(at);
    if (next < 0) return {error, std::generic_category()};
    at = next;
    start = slash + 1;
  }
  const int linked = ::linkat(at, first.c_str() + start, dst_dir, name, 0);
  const int error = errno;
  if (at != top) ::close(at);
  return linked == 0 ? std::error_code{} : std::error_code{error, std::generic_category()};
}

// One folder being copied: its listing, the copy's descriptor, what the folder was and where it
// lies below the top ("" for the top).
struct CopyLevel {
  CopyListing src;
  int dst = -1;
  struct stat st {};
  std::string rel;
};

std::string below(const std::string& rel, const char* name) { return rel.empty() ? std::string(name) : rel + "/" + name; }

void log_not_kept(const fsys::path& from, const AttributesNotKept& not_kept) {
  if (not_kept.count == 0) return;
  std::string names;
  for (const auto& n : not_kept.names) names += (names.empty() ? "" : ", ") + n;
  log::warn("fs", "文件夹复制过去了，但有些扩展属性或 ACL 新位置不收（或读不出），没有保留",
            {{"from", display_path(from)},
             {"count", std::to_string(not_kept.count)},
             {"names", names},
             {"first", not_kept.first_entry},
             {"error", not_kept.first_error.message()}});
}

// What the copy of a file takes: the blocks it holds data in (its holes stay holes), never more
// than its length.
std::uint64_t copy_takes(const Entry& file, std::uint64_t block) {
  const auto rounded = [block](std::uint64_t bytes) { return (bytes + block - 1) / block * block; };
  return std::min(rounded(file.blocks * 512), rounded(file.size));
}

}  // namespace

bool room_at(const fsys::path& dir, Room& out) {
  struct statvfs vs {};
  if (::statvfs(dir.c_str(), &vs) != 0) return false;
  out.free_bytes = static_cast<std::uint64_t>(vs.f_bavail) * vs.f_frsize;
  out.block = vs.f_frsize > 0 ? vs.f_frsize : 4096;
  // A file system that tells no size at all (a ramfs) has no room to count: only writing tells.
  if (vs.f_blocks == 0) out.free_bytes = std::numeric_limits<std::uint64_t>::max();
  return true;
}

TreeMeasure measure_tree(const fsys::path& root_dir, std::uint64_t block, const std::function<bool()>& stopping,
                         MeasureReads reads) {
  TreeMeasure out;
  if (block == 0) block = 4096;
  const int fd = ::open(root_dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    out.error = copy_errno();
    return out;
  }
  const auto root = entry_of_fd(fd);
  std::vector<CopyListing> open;
  std::vector<std::string> rels;  // each open folder's path relative to the root ("" for the root)
  if (CopyListing top = copy_listing_of(fd)) open.push_back(std::move(top));
  if (!root || open.empty()) {
    out.error = std::make_error_code(std::errc::io_error);
    return out;
  }
  rels.emplace_back();
  const bool reading = reads == MeasureReads::FirstUnreadable;
  const auto refused = [&](const std::string& rel) {
    if (!reading || !out.unreadable.empty() || (errno != EACCES && errno != EPERM)) return;
    out.unreadable = rel;
    out.unreadable_error = copy_errno();
  };
  // The inodes of more than one name met so far, with the names still to meet: each counts once.
  std::map<std::pair<dev_t, std::uint64_t>, std::uint32_t> named;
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
      rels.pop_back();
      continue;
    }
    if (is_copy_dot(e->d_name)) continue;
    const std::string rel = rels.back().empty() ? std::string(e->d_name) : rels.back() + "/" + e->d_name;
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
      if (seen->links > 1) {
        const auto [it, first] = named.try_emplace({seen->device, seen->inode}, seen->links);
        if (--it->second == 0) named.erase(it);
        if (!first) continue;  // another name of an inode counted already: the copy links it
      }
      out.bytes += S_ISREG(seen->mode) ? copy_takes(*seen, block) : block;
      if (reading && S_ISREG(seen->mode) && out.unreadable.empty()) {
        const int file = ::openat(here, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (file >= 0) ::close(file);
        else refused(rel);
      }
      continue;
    }
    out.bytes += block;
    const int child = open_seen_folder(here, e->d_name, *seen, *root);
    if (child < 0 && (errno == EACCES || errno == EPERM)) {
      refused(rel + "/");
      continue;  // the copy names it
    }
    if (child < 0) {
      out.error = copy_errno();
      return out;
    }
    if (CopyListing listing = copy_listing_of(child)) {
      open.push_back(std::move(listing));
      rels.push_back(rel);
    }
  }
  return out;
}

std::error_code copy_tree(const fsys::path& from, const fsys::path& to, const std::function<bool()>& stopping,
                          std::string* unreadable) {
  const int src = ::open(from.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (src < 0) return copy_errno();
  const auto root = entry_of_fd(src);
  CopyLevel top{copy_listing_of(src), -1, {}, {}};
  if (!top.src || !root) return std::make_error_code(std::errc::io_error);
  if (::fstat(::dirfd(top.src.get()), &top.st) != 0) return copy_errno();
  // Below a held stage, no folder on the way to `to` is reached through a link (fs/beneath.h).
  if (const std::error_code made = beneath::make_folder(to, 0700)) return made;
  auto opened = beneath::open(to, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (!opened) return opened.error();
  top.dst = opened.value().release();
  // Nothing in the copy takes an ACL from the folder it is made in: it carries its source's.
  drop_inherited_acls(top.dst);
  const int top_dst = ::dup(top.dst);  // where the first copies of hard-linked inodes are found
  if (top_dst < 0) {
    const auto ec = copy_errno();
    ::close(top.dst);
    return ec;
  }
  std::vector<CopyLevel> open;
  open.push_back(std::move(top));
  CopyContext context;
  NamedInodes named;
  auto finish = [&](std::error_code ec) {
    for (auto& level : open) ::close(level.dst);
    ::close(top_dst);
    log_not_kept(from, context.not_kept);
    return ec;
  };
  bool first_file = true;
  while (!open.empty()) {
    if (stopping && stopping()) return finish(std::make_error_code(std::errc::operation_canceled));
    CopyLevel& level = open.back();
    errno = 0;
    const dirent* e = ::readdir(level.src.get());
    if (e == nullptr) {
      if (errno != 0) return finish(copy_errno());
      // The folder's own entries are in: now what it keeps, which they would change.
      const std::error_code kept = copy_keep_attributes({.fd = ::dirfd(level.src.get())}, {.fd = level.dst}, level.st,
                                                        false, level.rel.empty() ? "." : level.rel, context);
      ::close(level.dst);
      open.pop_back();
      if (kept) return finish(kept);
      continue;
    }
    if (is_copy_dot(e->d_name)) continue;
    const int here = ::dirfd(level.src.get());
    const auto seen = entry_at(here, e->d_name);
    struct stat st {};
    if (!seen || ::fstatat(here, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return finish(copy_errno());
    const std::string rel = below(level.rel, e->d_name);
    if (!S_ISDIR(st.st_mode) && st.st_nlink > 1) {
      // Another name of an inode copied already is a link to that copy, as it was a link here.
      const auto [it, first] = named.try_emplace({st.st_dev, st.st_ino}, FirstName{rel, st.st_nlink});
      const bool linked = !first;
      if (linked) {
        if (auto ec = link_first_copy(top_dst, it->second.first, level.dst, e->d_name)) return finish(ec);
      }
      if (--it->second.left == 0) named.erase(it);
      if (linked) continue;
    }
    if (seen->is_link()) {
      if (auto ec = copy_link_at(here, level.dst, e->d_name, st, rel, context)) return finish(ec);
      continue;
    }
    if (leads_out(*seen, *root)) return finish(std::make_error_code(std::errc::cross_device_link));
    if (seen->is_dir()) {
      const int child = open_seen_folder(here, e->d_name, *seen, *root);
      if (child < 0) {
        // A folder the mover may not open ends the copy: which one is told with it.
        const std::error_code refused = copy_errno();
        if ((refused == std::errc::permission_denied || refused == std::errc::operation_not_permitted) && unreadable)
          *unreadable = rel + "/";
        return finish(refused);
      }
      CopyLevel next{copy_listing_of(child), -1, st, rel};
      if (!next.src) return finish(std::make_error_code(std::errc::io_error));
      if (::mkdirat(level.dst, e->d_name, 0700) != 0) return finish(copy_errno());
      next.dst = ::openat(level.dst, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (next.dst < 0) return finish(copy_errno());
      open.push_back(std::move(next));
      continue;
    }
    if (S_ISREG(st.st_mode)) {
      if (auto ec = copy_file_at(here, level.dst, e->d_name, st, rel, context, stopping, unreadable)) return finish(ec);
      if (first_file) {
        first_file = false;
        hold_at_test_gate("ORVI_TEST_COPY_GATE");
        kill_point("folder-copy-partway");
      }
      continue;
    }
    // A FIFO, a socket or a device node: made anew as what it is.
    if (::mknodat(level.dst, e->d_name, st.st_mode, st.st_rdev) != 0) return finish(copy_errno());
    if (auto ec = copy_keep_attributes({.dir_fd = here, .name = e->d_name}, {.dir_fd = level.dst, .name = e->d_name}, st,
                                       false, rel, context))
      return finish(ec);
  }
  return finish({});
}

}  // namespace launcher_core::fs
