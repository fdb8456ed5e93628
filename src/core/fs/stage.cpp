#include "core/fs/stage.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <optional>

#include "core/fs/atomic.h"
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

}  // namespace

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
