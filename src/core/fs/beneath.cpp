#include "core/fs/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/log.h"
#include "core/fs/json_read.h"
#include "core/fs/holds.h"

namespace launcher_core::fs::beneath {

namespace stdfs = std::filesystem;

namespace {

std::error_code refusal() { return std::make_error_code(std::errc::too_many_symbolic_link_levels); }

// Whether this run resolves by openat2: not known yet, known there, known not there (every open of
// the run goes step by step).
enum class Kernel : int { Unknown, There, Missing };
std::atomic<Kernel> kernel_way{Kernel::Unknown};

constexpr std::uint64_t kBeneath = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;

long openat2_call(int dir, const char* name, const open_how& how) {
  return ::syscall(SYS_openat2, dir, name, &how, sizeof how);
}

// Whether openat2 is there: decided by the first open of the run, as the launcher's own folder
// `dir` itself is opened by it. ENOSYS (an older kernel) or EPERM (a syscall filter that does not
// know the call) say not there; any other failure decides nothing yet.
bool kernel_resolves(int dir) {
  const Kernel known = kernel_way.load(std::memory_order_acquire);
  if (known != Kernel::Unknown) return known == Kernel::There;
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = kBeneath | RESOLVE_NO_XDEV;
  const long fd = openat2_call(dir, ".", how);
  if (fd >= 0) {
    ::close(static_cast<int>(fd));
    kernel_way.store(Kernel::There, std::memory_order_release);
    return true;
  }
  const int e = errno;
  // Any other failure decides nothing yet: this open goes name by name.
  if ((e == ENOSYS || e == EPERM) && kernel_way.exchange(Kernel::Missing) != Kernel::Missing)
    log::info("launcher_core::fs", "系统不让用 openat2，暂存文件夹下的路径逐级打开",
              {{"error", std::error_code(e, std::generic_category()).message()}});
  return false;
}

// Whether what `fd` opened lies on the mount of `on` (none given: no check).
bool on_mount_of(int fd, const Entry* on) {
  if (on == nullptr) return true;
  const auto here = entry_of_fd(fd);
  return here && here->same_place(*on);
}

// The names of `rel` one by one; none for the folder itself. Refused (none, `refused` set) when
// `rel` is absolute or leads above the folder.
std::optional<std::vector<std::string>> names_of(const stdfs::path& rel, std::error_code& refused) {
  std::vector<std::string> names;
  if (rel.empty()) return names;
  if (rel.has_root_path()) {
    refused = refusal();
    return std::nullopt;
  }
  for (const auto& part : rel.lexically_normal()) {
    const std::string name = part.string();
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      refused = refusal();
      return std::nullopt;
    }
    names.push_back(name);
  }
  return names;
}

// Whether `name` in `at` is a link (a refused open of it with O_NOFOLLOW answers ENOTDIR or ELOOP).
bool is_link_at(int at, const char* name) {
  struct stat st {};
  return ::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// Opens the one name `name` in `at` with `flags`, never following a link there, and refuses what
// lies on another mount than `on` (a mount point; none given: any).
Result<Fd, std::error_code> open_name(int at, const std::string& name, int flags, mode_t mode, const Entry* on) {
  // A file mounted on the name is only seen once it is open: the truncation waits for the check,
  // so what is refused is left as it was.
  const bool truncate = (flags & O_TRUNC) != 0 && (flags & O_ACCMODE) != O_RDONLY;
  if (truncate) flags &= ~O_TRUNC;
  Fd fd(::openat(at, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd.ok()) {
    const std::error_code failed = errno_code();
    if (failed == std::errc::not_a_directory && is_link_at(at, name.c_str())) return err(refusal());
    return err(failed);
  }
  if ((flags & O_PATH) != 0) {
    // O_PATH with O_NOFOLLOW opens a link itself: that is no folder of the work.
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && S_ISLNK(st.st_mode)) return err(refusal());
  }
  if (!on_mount_of(fd.get(), on)) return err(refusal());
  if (truncate && ::ftruncate(fd.get(), 0) != 0) return err(errno_code());
  return fd;
}

Result<Fd, std::error_code> open_stepwise(int dir, const std::vector<std::string>& names, int flags, mode_t mode,
                                          bool cross_mounts) {
  if (names.empty()) {
    Fd fd(::openat(dir, ".", flags | O_CLOEXEC, mode));
    if (!fd.ok()) return err(errno_code());
    return fd;
  }
  std::optional<Entry> top;
  if (!cross_mounts) {
    top = entry_of_fd(dir);
    if (!top) return err(errno_code());
  }
  const Entry* on = top ? &*top : nullptr;
  Fd held;
  int at = dir;
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    auto next = open_name(at, names[i], O_PATH | O_DIRECTORY, 0, on);
    if (!next) return err(next.error());
    held = std::move(next).value();
    at = held.get();
  }
  return open_name(at, names.back(), flags, mode, on);
}

Result<Fd, std::error_code> open_by_kernel(int dir, const stdfs::path& rel, int flags, mode_t mode, bool cross_mounts) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
  how.resolve = kBeneath | (cross_mounts ? 0 : RESOLVE_NO_XDEV);
  const std::string name = rel.empty() ? std::string(".") : rel.string();
  for (int tries = 0;; ++tries) {
    const long fd = openat2_call(dir, name.c_str(), how);
    if (fd >= 0) return Fd(static_cast<int>(fd));
    const int e = errno;
    // A folder renamed meanwhile on the way up (`..`): the kernel asks for another try.
    if (e == EAGAIN && tries < 8) continue;
    if (e == EXDEV) return err(refusal());  // a way out of the folder, or a mount point on it
    return err(std::error_code(e, std::generic_category()));
  }
}

// Creates the missing folders of `dir` by path, from the top down (no recursion however many
// names the path holds); existing ones stay as they are.
std::error_code make_folders_by_path(const stdfs::path& dir, mode_t mode) {
  std::vector<stdfs::path> missing;
  std::error_code ec;
  for (stdfs::path at = dir; !at.empty() && !stdfs::is_directory(at, ec); at = at.parent_path()) {
    missing.push_back(at);
    if (at.parent_path() == at) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), mode) != 0 && errno != EEXIST) return errno_code();
    if (!stdfs::is_directory(*it, ec)) return std::make_error_code(std::errc::not_a_directory);
  }
  return {};
}

}  // namespace

bool met_link(const std::error_code& ec) { return ec == std::errc::too_many_symbolic_link_levels; }

void decide_again_for_test() { kernel_way.store(Kernel::Unknown, std::memory_order_release); }

Result<Fd, std::error_code> open_at(int dir, const stdfs::path& rel, int flags, mode_t mode, Way way) {
  std::error_code refused;
  const auto names = names_of(rel, refused);
  if (!names) return err(refused);
  if (way.resolve == Resolve::Kernel && kernel_resolves(dir)) {
    stdfs::path joined;
    for (const auto& n : *names) joined /= n;
    return open_by_kernel(dir, joined, flags, mode, way.cross_mounts);
  }
  return open_stepwise(dir, *names, flags, mode, way.cross_mounts);
}

Result<Fd, std::error_code> make_folders_at(int dir, const stdfs::path& rel, mode_t mode) {
  std::error_code refused;
  const auto names = names_of(rel, refused);
  if (!names) return err(refused);
  Fd held(::openat(dir, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!held.ok()) return err(errno_code());
  const auto top = entry_of_fd(held.get());
  if (!top) return err(errno_code());
  for (const auto& name : *names) {
    auto next = open_name(held.get(), name, O_PATH | O_DIRECTORY, 0, &*top);
    if (!next && next.error() == std::errc::no_such_file_or_directory) {
      if (::mkdirat(held.get(), name.c_str(), mode) != 0 && errno != EEXIST) return err(errno_code());
      next = open_name(held.get(), name, O_PATH | O_DIRECTORY, 0, &*top);
    }
    if (!next) return err(next.error());
    held = std::move(next).value();
  }
  return held;
}

Result<Fd, std::error_code> open(const stdfs::path& p, int flags, mode_t mode) {
  if (const auto below = below_hold(p)) return open_at(below->descriptor, below->rest, flags, mode);
  Fd fd(::open(p.c_str(), flags | O_CLOEXEC, mode));
  if (!fd.ok()) return err(errno_code());
  return fd;
}

std::error_code make_folders(const stdfs::path& p, mode_t mode) {
  if (const auto below = below_hold(p)) {
    auto made = make_folders_at(below->descriptor, below->rest, mode);
    return made ? std::error_code{} : made.error();
  }
  return make_folders_by_path(p, mode);
}

Result<Place, std::error_code> place_of(const stdfs::path& p) {
  const auto below = below_hold(p);
  if (below && !below->rest.empty()) {
    auto dir = open_at(below->descriptor, below->rest.parent_path(), O_PATH | O_DIRECTORY);
    if (!dir) return err(dir.error());
    return Place{std::move(dir).value(), below->rest.filename().string()};
  }
  const stdfs::path parent = p.parent_path();
  Fd dir(::open(parent.empty() ? "." : parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir.ok()) return err(errno_code());
  return Place{std::move(dir), p.filename().string()};
}

std::error_code make_folder(const stdfs::path& p, mode_t mode) {
  if (!below_hold(p)) return ::mkdir(p.c_str(), mode) == 0 ? std::error_code{} : errno_code();
  auto place = place_of(p);
  if (!place) return place.error();
  return ::mkdirat(place->dir.get(), place->name.c_str(), mode) == 0 ? std::error_code{} : errno_code();
}

std::error_code rename(const stdfs::path& from, const stdfs::path& to, unsigned flags) {
  if (!below_hold(from) && !below_hold(to)) {
    const int done = flags == 0 ? ::rename(from.c_str(), to.c_str())
                                : ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags);
    return done == 0 ? std::error_code{} : errno_code();
  }
  auto a = place_of(from);
  if (!a) return a.error();
  auto b = place_of(to);
  if (!b) return b.error();
  return ::renameat2(a->dir.get(), a->name.c_str(), b->dir.get(), b->name.c_str(), flags) == 0 ? std::error_code{}
                                                                                                : errno_code();
}

std::error_code unlink(const stdfs::path& p) {
  if (!below_hold(p)) return ::unlink(p.c_str()) == 0 ? std::error_code{} : errno_code();
  auto place = place_of(p);
  if (!place) return place.error();
  return ::unlinkat(place->dir.get(), place->name.c_str(), 0) == 0 ? std::error_code{} : errno_code();
}

std::error_code copy_file(const stdfs::path& from, const stdfs::path& to, mode_t mode) {
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.ok()) return errno_code();
  auto out = open(to, O_WRONLY | O_CREAT | O_TRUNC, mode);
  if (!out) return out.error();
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno_code();
    if (n == 0) break;
    for (ssize_t put = 0; put < n;) {
      const ssize_t w = ::write(out.value().get(), buffer + put, static_cast<size_t>(n - put));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return errno_code();
      put += w;
    }
  }
  return ::close(out.value().release()) == 0 ? std::error_code{} : errno_code();
}

Result<Entry, std::error_code> made_folder(const stdfs::path& from) {
  auto place = place_of(from);
  if (!place) return err(place.error());
  const auto made = entry_at(place->dir.get(), place->name.c_str());
  if (!made) return err(errno_code());
  if (made->is_link() || !made->is_dir()) return err(refusal());
  const auto folder = entry_of_fd(place->dir.get());
  if (!folder) return err(errno_code());
  if (!made->same_place(*folder)) return err(refusal());  // a mount point
  return *made;
}

namespace {

// Whether the folder at `dir` holds a link or a mount point anywhere below it (neither is
// entered): each entry's mount compared with the folder's own.
bool holds_link_or_mount(const stdfs::path& dir) {
  const auto own = entry_at(AT_FDCWD, dir.c_str());
  if (!own) return true;
  std::error_code ec;
  for (auto it = stdfs::recursive_directory_iterator(dir, ec); !ec && it != stdfs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_symlink(ec)) return true;
    const auto node = entry_at(AT_FDCWD, it->path().c_str());
    if (node && !node->same_place(*own)) return true;
  }
  return false;
}

}  // namespace

std::error_code moved_out(const stdfs::path& from, const stdfs::path& to, const Entry& made) {
  auto at = place_of(to);
  const auto there = at ? entry_at(at->dir.get(), at->name.c_str()) : std::nullopt;
  if (there && there->inode == made.inode && there->device == made.device && !holds_link_or_mount(to)) return {};
  if (rename(to, from, RENAME_NOREPLACE) && there && there->is_link()) (void)unlink(to);
  log::warn("launcher_core::fs", "要从暂存文件夹移出的文件夹被换成了链接、挂载点或别的东西，不算移好",
            {{"to", display_path(to)}});
  return refusal();
}

}  // namespace launcher_core::fs::beneath
