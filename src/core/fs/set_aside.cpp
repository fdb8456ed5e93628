#include "core/fs/set_aside.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "base/clock.h"
#include "base/log.h"
#include "base/uuid.h"
#include "core/fs/entry.h"
#include "core/fs/json_read.h"
#include "core/fs/remove_tree.h"

namespace launcher_core::fs {

namespace {

constexpr size_t kHexLength = 32;
// The old name kept in the new one: a file name holds at most 255 bytes.
constexpr size_t kKeptNameBytes = 200;

// The old name kept in a set-aside name; empty for a name without one.
std::string_view old_name_of(std::string_view name) {
  name.remove_prefix(kSetAsidePrefix.size());
  if (name.size() <= kHexLength + 1 || name[kHexLength] != '-') return {};
  return name.substr(kHexLength + 1);
}

}  // namespace

bool is_set_aside_name(std::string_view name) { return name.starts_with(kSetAsidePrefix); }

HeldFolder::HeldFolder(int fd, std::filesystem::path named) : fd_(fd), named_(std::move(named)) {}

HeldFolder::~HeldFolder() {
  if (fd_ >= 0) ::close(fd_);
}

std::filesystem::path HeldFolder::reached() const { return "/proc/self/fd/" + std::to_string(fd_); }

std::vector<std::string> HeldFolder::names() const {
  std::vector<std::string> out;
  const int listed = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = listed < 0 ? nullptr : ::fdopendir(listed);
  if (!listing) {
    if (listed >= 0) ::close(listed);
    return out;
  }
  while (const dirent* e = ::readdir(listing))
    if (std::string_view name = e->d_name; name != "." && name != "..") out.emplace_back(name);
  ::closedir(listing);
  return out;
}

HeldFolderRef hold_folder(const std::filesystem::path& dir, LastLink dir_link) {
  const int fd = dir_link == LastLink::Follow ? ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                              : open_within(dir.parent_path(), dir);
  if (fd < 0) return nullptr;
  return std::make_shared<const HeldFolder>(fd, dir);
}

HeldFolderRef hold_folder_in(const HeldFolder& parent, const std::string& name) {
  const auto place = entry_of_fd(parent.fd());
  const auto node = entry_at(parent.fd(), name.c_str());
  if (!place || !node || !node->is_dir() || leads_out(*node, *place)) return nullptr;
  const int fd = open_seen_folder(parent.fd(), name.c_str(), *node, *place);
  if (fd < 0) return nullptr;
  return std::make_shared<const HeldFolder>(fd, parent.named() / name);
}

namespace {

// The mount numbers that never repeat, in the order the mounts are made (Linux 6.8 on): statx's
// STATX_MNT_ID_UNIQUE and listmount(2), which the C library may not name yet.
constexpr unsigned kUniqueMountMask = 0x4000U;
constexpr long kListMountCall = 458;
constexpr std::uint64_t kListFromRoot = ~std::uint64_t{0};
struct MountListRequest {
  std::uint32_t size;
  std::uint32_t spare;
  std::uint64_t mount;
  std::uint64_t after;
};

// The never-repeating number of the mount `fd` lies on; 0 when the system does not tell.
std::uint64_t unique_mount_of(int fd) {
  struct statx sx {};
  if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kUniqueMountMask, &sx) != 0) return 0;
  return (sx.stx_mask & kUniqueMountMask) != 0 ? sx.stx_mnt_id : 0;
}

// How this run learnt the newest mount as it began: listed, or (listmount refused) from the mount
// points it saw.
enum class Learnt : int { Listed, AtMountPoints };
std::atomic<Learnt> newest_learnt{Learnt::Listed};

// The number of the newest mount this process can see now, `seen` the mounts it sees: listed by
// listmount, or where a filter refuses that, the newest of the mounts on the mount points seen
// (one mounted under another is older than the one over it); 0 when the system does not tell.
std::uint64_t newest_mount_now(const SeenMounts* seen) {
  std::uint64_t newest = 0;
  std::uint64_t batch[512];
  for (;;) {
    MountListRequest request{sizeof(MountListRequest), 0, kListFromRoot, newest};
    const long got = ::syscall(kListMountCall, &request, batch, std::size(batch), 0);
    if (got < 0 && newest == 0 && seen) {
      newest_learnt.store(Learnt::AtMountPoints);
      for (const auto& [id, line] : seen->lines()) {
        const int fd = ::open(mount_point_of(line).c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        newest = std::max(newest, unique_mount_of(fd));
        ::close(fd);
      }
      return newest;
    }
    if (got <= 0) break;
    for (long i = 0; i < got; ++i) newest = std::max(newest, batch[i]);
    if (static_cast<size_t>(got) < std::size(batch)) break;
  }
  return newest;
}

// Read as the program's static objects are made, before main, as the run's clock is.
const std::shared_ptr<const SeenMounts> kMountsAtStart = mounts_now();
const std::uint64_t kNewestMountAtStart = newest_mount_now(kMountsAtStart.get());

// How this run tells the mounts made before it apart, said once in the log where listmount is
// refused or mounts are not numbered in their order.
void tell_way_once(const char* line, bool warn) {
  static std::once_flag told;
  std::call_once(told, [line, warn] {
    if (warn) log::warn("launcher_core::fs", line);
    else log::info("launcher_core::fs", line);
  });
}

// Whether the mount `fd` lies on was made before `run` began: by the order of the mounts where the
// system numbers them so, else by the mounts seen as it began; no where neither can tell.
bool mounted_before(const RunBegan& run, int fd) {
  if (run.newest_mount != 0) {
    if (const std::uint64_t mount = unique_mount_of(fd); mount != 0) {
      if (newest_learnt.load() == Learnt::AtMountPoints)
        tell_way_once("系统不让用 listmount，启动前就有的挂载按启动时各挂载点上的挂载编号认，之后才换上的挂载不经过", false);
      return mount <= run.newest_mount;
    }
  }
  if (!run.mounts_seen) {
    tell_way_once("系统不告诉挂载的先后，也读不到挂载表：每个挂载都当作这次运行时才换上的，不经过它", true);
    return false;
  }
  tell_way_once("系统不告诉挂载的先后，启动前就有的挂载按启动时看到的挂载表认；挂载表变了，只认跟启动时一样的挂载", false);
  const auto on = entry_of_fd(fd);
  return on && run.mounts_seen->still_there(on->mount);
}

std::int64_t change_ms_of(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000 + st.st_ctim.tv_nsec / 1'000'000;
}

int fail_with(int fd, int error) {
  if (fd >= 0) ::close(fd);
  errno = error;
  return -1;
}

// One step of `hold_place`: the folder `name` of `at` (closed here), or -1 with errno set; a link
// older than the run puts its target's names before `todo`.
int place_step(int at, const std::string& name, const RunBegan& run, std::deque<std::string>& todo, int& links) {
  const auto node = entry_at(at, name.c_str());
  if (!node) return fail_with(at, errno == ENOENT ? ENOENT : ENOTDIR);
  if (node->is_link()) {
    struct stat before {};
    struct stat after {};
    std::string target(4096, '\0');
    if (++links > 40) return fail_with(at, ELOOP);
    if (::fstatat(at, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) return fail_with(at, ENOENT);
    if (change_ms_of(before) >= run.unix_ms) return fail_with(at, EAGAIN);
    const ssize_t n = ::readlinkat(at, name.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) return fail_with(at, ENOTDIR);
    target.resize(static_cast<size_t>(n));
    // Still the link looked at: what was read is its own.
    if (::fstatat(at, name.c_str(), &after, AT_SYMLINK_NOFOLLOW) != 0 || after.st_ino != before.st_ino ||
        after.st_dev != before.st_dev || change_ms_of(after) != change_ms_of(before))
      return fail_with(at, EAGAIN);
    const std::filesystem::path to(target);
    std::deque<std::string> names;
    for (const auto& part : to.relative_path()) names.push_back(part.string());
    todo.insert(todo.begin(), names.begin(), names.end());
    if (!to.is_absolute()) return at;
    ::close(at);
    return ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  if (!node->is_dir()) return fail_with(at, ENOTDIR);
  const int next = ::openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  const int failed = errno;
  ::close(at);
  if (next < 0) return fail_with(-1, failed == ENOENT ? ENOENT : EAGAIN);
  const auto opened = entry_of_fd(next);
  if (!opened || opened->inode != node->inode || !opened->same_place(*node)) return fail_with(next, EAGAIN);
  if (!mounted_before(run, next)) return fail_with(next, EAGAIN);
  return next;
}

}  // namespace

RunBegan run_beginning_now() {
  auto seen = mounts_now();
  const std::uint64_t newest = newest_mount_now(seen.get());
  return {static_cast<std::int64_t>(system_clock().now_unix_ms()) + 1, newest, std::move(seen)};
}

namespace {
std::mutex began_again_mutex;
std::optional<RunBegan> began_again;  // guarded by began_again_mutex
}  // namespace

RunBegan this_run() {
  std::lock_guard lock(began_again_mutex);
  return began_again ? *began_again : RunBegan{static_cast<std::int64_t>(run_started_unix_ms()), kNewestMountAtStart, kMountsAtStart};
}

void begin_run_again() {
  const RunBegan now = run_beginning_now();
  std::lock_guard lock(began_again_mutex);
  began_again = now;
}

HeldFolderRef hold_place(const std::filesystem::path& dir, const RunBegan& run) {
  if (!dir.is_absolute()) {
    errno = ENOTDIR;
    return nullptr;
  }
  std::deque<std::string> todo;
  for (const auto& part : dir.relative_path()) todo.push_back(part.string());
  int at = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  int links = 0;
  while (at >= 0 && !todo.empty()) {
    const std::string name = std::move(todo.front());
    todo.pop_front();
    if (name.empty() || name == ".") continue;
    at = place_step(at, name, run, todo, links);
  }
  if (at < 0) return nullptr;
  const int fd = ::openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int failed = errno;
  ::close(at);
  if (fd < 0) {
    errno = failed;
    return nullptr;
  }
  return std::make_shared<const HeldFolder>(fd, dir);
}

HeldFolderRef hold_folder_in(const HeldFolder& parent, const std::string& name, const RunBegan& run) {
  const auto place = entry_of_fd(parent.fd());
  const auto node = entry_at(parent.fd(), name.c_str());
  if (!place || !node || !node->is_dir()) return nullptr;
  if (!leads_out(*node, *place)) return hold_folder_in(parent, name);
  // A mount point: held as it is when it was mounted before the run, and still the folder looked at.
  const int fd = ::openat(parent.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  const auto opened = entry_of_fd(fd);
  if (!opened || opened->inode != node->inode || !opened->same_place(*node) || !mounted_before(run, fd)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_shared<const HeldFolder>(fd, parent.named() / name);
}

bool is_old_leftover(const std::filesystem::path& path, std::filesystem::file_time_type now) {
  std::error_code ec;
  const auto st = std::filesystem::symlink_status(path, ec);
  if (ec || !std::filesystem::exists(st)) return false;
  if (std::filesystem::is_symlink(st)) return true;
  const auto changed = std::filesystem::last_write_time(path, ec);
  return !ec && now - changed >= kLeftoverAge;
}

bool is_real_folder(const std::filesystem::path& dir) {
  const auto node = entry_at(AT_FDCWD, dir.c_str());
  return node && node->is_dir() && !leads_out_at(dir);
}

Clearing remove_or_set_aside(const std::filesystem::path& tree, const RemoveOptions& options) {
  Clearing out{remove_tree(tree, options), std::nullopt};
  if (out.removal.removed() || out.removal.stopped) return out;
  if (auto aside = set_aside(tree, {}); aside && aside->tree != tree) out.aside = aside->tree;
  return out;
}

std::optional<SetAsideTree> set_aside(const std::filesystem::path& tree, const RemovalLines& lines) {
  const std::string name = tree.filename().string();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  const std::filesystem::path parent = tree.parent_path().empty() ? std::filesystem::path(".") : tree.parent_path();
  return set_aside(hold_folder(parent, LastLink::Follow), name, lines);
}

std::optional<SetAsideTree> set_aside(const HeldFolderRef& folder, const std::string& name, const RemovalLines& lines) {
  if (!folder || name.find('/') != std::string::npos) return std::nullopt;
  const std::filesystem::path tree = folder->named() / name;
  const auto place = entry_of_fd(folder->fd());
  const auto node = entry_at(folder->fd(), name.c_str());
  if (!place || !node) return std::nullopt;
  SetAsideTree out{tree, tree, lines, folder};
  // A mount point stays where it is (the removal refuses it); anything else is renamed.
  if (node->is_dir() && !node->same_place(*place)) return out;
  const std::string renamed = std::string(kSetAsidePrefix) + uuid::new_simple() + "-" + name.substr(0, kKeptNameBytes);
  if (::renameat(folder->fd(), name.c_str(), folder->fd(), renamed.c_str()) == 0) out.tree = folder->named() / renamed;
  return out;
}

std::optional<SetAsideTree> set_aside_at(int dir_fd, const std::filesystem::path& dir, const std::string& name,
                                         const RemovalLines& lines,
                                         const std::function<void(int dir_fd, const std::string& name)>& opened) {
  const auto folder = entry_of_fd(dir_fd);
  const auto node = entry_at(dir_fd, name.c_str());
  if (!folder || !node || leads_out(*node, *folder)) return std::nullopt;
  const int held = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  SetAsideTree out{dir / name, dir / name, lines,
                   held < 0 ? nullptr : std::make_shared<const HeldFolder>(held, dir)};
  const std::string renamed = std::string(kSetAsidePrefix) + uuid::new_simple() + "-" + name.substr(0, kKeptNameBytes);
  const bool moved = ::renameat(dir_fd, name.c_str(), dir_fd, renamed.c_str()) == 0;
  if (moved) out.tree = dir / renamed;
  if (opened) opened(dir_fd, moved ? renamed : name);
  return out;
}

std::vector<SetAsideTree> set_aside_in(const std::filesystem::path& dir,
                                       const std::function<RemovalLines(std::string_view old_name)>& lines_for,
                                       LastLink dir_link) {
  return set_aside_in(hold_folder(dir, dir_link), lines_for);
}

std::vector<SetAsideTree> set_aside_in(const HeldFolderRef& dir,
                                       const std::function<RemovalLines(std::string_view old_name)>& lines_for) {
  std::vector<SetAsideTree> out;
  if (!dir) return out;
  for (const std::string& name : dir->names()) {
    if (!is_set_aside_name(name)) continue;
    const std::string_view old_name = old_name_of(name);
    out.push_back({old_name.empty() ? dir->named() / name : dir->named() / std::string(old_name), dir->named() / name,
                   lines_for ? lines_for(old_name) : RemovalLines{}, dir});
  }
  return out;
}

TreeRemoval remove_aside(const SetAsideTree& t, const std::function<bool()>& stopping) {
  // A held folder is removed in through its descriptor; a tree without one by its path.
  const std::filesystem::path within = t.in ? t.in->reached() : t.tree.parent_path();
  const std::filesystem::path tree = t.in ? within / t.tree.filename() : t.tree;
  return remove_tree(tree, {.within = within, .stopping = stopping});
}

namespace {

// One tree, logged with its own lines: true when it is gone.
bool remove_leftover(const SetAsideTree& t, const std::function<bool()>& stopping) {
  const TreeRemoval r = remove_aside(t, stopping);
  if (r.stopped)
    log::info(t.lines.log_target, "启动器要退出，剩下的留到下次启动再清理", {{"dir", display_path(t.folder)}});
  else if (r.error)
    log::warn(t.lines.log_target, t.lines.failed, {{"error", r.error.message()}, {"dir", display_path(t.folder)}});
  else log::info(t.lines.log_target, t.lines.done, {{"dir", display_path(t.folder)}});
  return r.removed();
}

}  // namespace

void remove_set_aside(const std::vector<SetAsideTree>& trees, const std::function<bool()>& stopping) {
  for (const auto& t : trees) {
    remove_leftover(t, stopping);
    if (stopping && stopping()) return;
  }
}

}  // namespace launcher_core::fs
