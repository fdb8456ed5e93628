#include "core/fs/stage.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <optional>

#include "base/log.h"
#include "base/uuid.h"
#include "core/fs/atomic.h"
#include "core/fs/json_read.h"
#include "core/fs/remove_tree.h"
#include "core/fs/entry.h"
#include "core/fs/set_aside.h"

namespace launcher_core::fs {

namespace stdfs = std::filesystem;

namespace {

// Where `p` lies, links followed; a path not made yet lies where its nearest existing folder does.
std::optional<Entry> place_of(const stdfs::path& p) {
  stdfs::path at = p.lexically_normal();
  while (true) {
    const int fd = ::open(at.empty() ? "." : at.c_str(), O_PATH | O_CLOEXEC);
    if (fd >= 0) {
      auto found = entry_of_fd(fd);
      ::close(fd);
      return found;
    }
    if (errno != ENOENT || !at.has_relative_path()) return std::nullopt;
    at = at.parent_path();
  }
}

std::error_code rename_once(const stdfs::path& from, const stdfs::path& to, FolderRename how) {
  if (how == FolderRename::NoReplace) return atomic::rename_no_replace(from, to);
  std::error_code ec;
  stdfs::rename(from, to, ec);
  return ec;
}

// The copy of a folder an overlay will not rename: made whole beside `to`, then renamed there.
std::error_code copy_into_place(const stdfs::path& from, const stdfs::path& to, FolderRename how) {
  const std::string name = to.filename().string().substr(0, 200);
  const stdfs::path staged = to.parent_path() / (std::string(kSetAsidePrefix) + uuid::new_simple() + "-" + name);
  std::error_code ec;
  stdfs::copy(from, staged, stdfs::copy_options::recursive | stdfs::copy_options::copy_symlinks, ec);
  if (!ec) ec = rename_once(staged, to, how);
  if (ec) {
    if (const TreeRemoval r = remove_tree(staged, {.within = to.parent_path(), .stopping = {}}); !r.removed() && !is_not_found_error(r.error))
      log::warn("fs", "复制了一半的文件夹删不掉，留给下次清理", {{"dir", display_path(staged)}, {"error", r.error.message()}});
  }
  return ec;
}

}  // namespace

std::error_code rename_folder(const stdfs::path& from, const stdfs::path& to, FolderRename how) {
  const std::error_code renamed = rename_once(from, to, how);
  if (!is_cross_device(renamed)) return renamed;
  const auto node = entry_at(AT_FDCWD, from.c_str());
  if (!node || !node->is_dir() || !same_mount(from.parent_path(), to.parent_path())) return renamed;
  if (auto copied = copy_into_place(from, to, how)) return copied;
  const Clearing cleared = remove_or_set_aside(from, {.within = from.parent_path(), .stopping = {}});
  if (!cleared.removal.removed())
    log::warn("fs", "文件夹复制到了新位置，旧的没删完", {{"dir", display_path(from)}, {"error", cleared.removal.error.message()}});
  return {};
}

bool same_mount(const stdfs::path& a, const stdfs::path& b) {
  const auto pa = place_of(a);
  const auto pb = place_of(b);
  return pa && pb && pa->same_place(*pb);
}

stdfs::path stage_folder_for(const stdfs::path& work, const stdfs::path& target_dir) {
  return same_mount(work, target_dir) ? work : target_dir / std::string(kStageFolderName);
}

std::vector<stdfs::path> stage_folders(const stdfs::path& work, const stdfs::path& target_dir) {
  std::vector<stdfs::path> out{work};
  const stdfs::path inside = target_dir / std::string(kStageFolderName);
  if (inside.lexically_normal() != work.lexically_normal() && is_real_folder(inside)) out.push_back(inside);
  return out;
}

bool is_cross_device(const std::error_code& ec) { return ec == std::errc::cross_device_link; }

std::error_code move_file_onto(const stdfs::path& from, const stdfs::path& to) {
  const std::error_code moved = atomic::rename_with_retry(from, to);
  if (!is_cross_device(moved)) return moved;
  const stdfs::path beside = atomic::temp_path_for(to);
  std::error_code ec;
  stdfs::copy_file(from, beside, stdfs::copy_options::overwrite_existing, ec);
  if (!ec) ec = atomic::rename_with_retry(beside, to);
  std::error_code ignored;
  if (ec) {
    stdfs::remove(beside, ignored);
    return ec;
  }
  stdfs::remove(from, ignored);
  return {};
}

}  // namespace launcher_core::fs
