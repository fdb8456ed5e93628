/*
 * Makes kernel mounts for tests and takes them down again. Each method that adds a mount first
 * creates its mount point, then mounts, and notes the path in at_ only on success, so the
 * destructor unmounts just what this object mounted. A folder that could not be made is not
 * reported on its own: it shows up as a false result from a later step. An overlay's option string
 * is kept as well, because the remount needs it.
 */
#include "support/bind_mounts.h"

#include <sys/mount.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace orvi_test {

// Runs backwards because a later mount may lie inside an earlier one; MNT_DETACH lets go even
// while files in it are open.
BindMounts::~BindMounts() {
  for (auto it = at_.rbegin(); it != at_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
}

bool BindMounts::mount(const std::filesystem::path& from, const std::filesystem::path& at) {
  std::error_code ec;
  if (std::filesystem::is_directory(from, ec)) {
    std::filesystem::create_directories(at, ec);
  } else {
    std::filesystem::create_directories(at.parent_path(), ec);
    // A file can only be bind-mounted over a file, so one is created here; append mode leaves the
    // content of an existing one alone.
    std::ofstream{at, std::ios::app};
  }
  if (::mount(from.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
  at_.push_back(at);
  return true;
}

bool BindMounts::tmpfs(const std::filesystem::path& at, const std::string& size) {
  std::error_code ec;
  std::filesystem::create_directories(at, ec);
  const std::string options = "size=" + size;
  if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0) return false;
  at_.push_back(at);
  return true;
}

bool BindMounts::ramfs(const std::filesystem::path& at) {
  std::error_code ec;
  std::filesystem::create_directories(at, ec);
  if (::mount("ramfs", at.c_str(), "ramfs", 0, nullptr) != 0) return false;
  at_.push_back(at);
  return true;
}

bool BindMounts::overlay(const std::filesystem::path& lower, const std::filesystem::path& upper,
                         const std::filesystem::path& work, const std::filesystem::path& at) {
  std::error_code ec;
  for (const auto& p : {lower, upper, work, at}) std::filesystem::create_directories(p, ec);
  const std::string options = "lowerdir=" + lower.string() + ",upperdir=" + upper.string() + ",workdir=" + work.string();
  if (::mount("overlay", at.c_str(), "overlay", 0, options.c_str()) != 0) return false;
  at_.push_back(at);
  overlays_.emplace_back(at, options);
  return true;
}

bool BindMounts::remount_overlay(const std::filesystem::path& at) {
  for (const auto& [where, options] : overlays_) {
    if (where != at) continue;
    // Without MNT_DETACH this fails while the overlay is in use, so the second mount never goes on
    // top of one still attached. The entry in at_ stays and serves the new mount too.
    if (::umount2(at.c_str(), 0) != 0) return false;
    return ::mount("overlay", at.c_str(), "overlay", 0, options.c_str()) == 0;
  }
  return false;
}

namespace {

std::string quoted(const std::filesystem::path& p) {
  std::string out = "'";
  for (const char c : p.string()) {
    // Closes the quote, adds an escaped one and opens again: it's becomes 'it'\''s'.
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

}  // namespace

bool BindMounts::btrfs(const std::filesystem::path& image, const std::filesystem::path& at) {
  std::error_code ec;
  std::filesystem::create_directories(image.parent_path(), ec);
  std::filesystem::create_directories(at, ec);
  { std::ofstream{image}; }
  std::filesystem::resize_file(image, 256ull * 1024 * 1024, ec);
  if (ec) return false;
  const std::string made = "mkfs.btrfs -q " + quoted(image) + " >/dev/null 2>&1";
  if (std::system(made.c_str()) != 0) return false;
  const std::string mounted = "mount -o loop " + quoted(image) + " " + quoted(at) + " >/dev/null 2>&1";
  if (std::system(mounted.c_str()) != 0) return false;
  at_.push_back(at);
  return true;
}

bool btrfs_subvolume(const std::filesystem::path& at) {
  const std::string made = "btrfs -q subvolume create " + quoted(at) + " >/dev/null 2>&1";
  return std::system(made.c_str()) == 0;
}

bool overlay_renames_by_copy(const std::filesystem::path& dir, const std::string& name) {
  std::error_code ec;
  std::filesystem::rename(dir / name, dir / (name + ".probe"), ec);
  // The way back runs only after a success, so the error of a refused first rename is still in ec
  // for the return.
  if (!ec) std::filesystem::rename(dir / (name + ".probe"), dir / name, ec);
  return ec == std::errc::cross_device_link;
}

bool bind_mounts_allowed() {
  TempDir probe;
  std::filesystem::create_directories(probe / "a");
  BindMounts mounts;
  return mounts.mount(probe / "a", probe / "b");
}

}  // namespace orvi_test
