// Bind, tmpfs and overlay mounts a test makes (they need root, and mounts allowed where the test runs), each undone
// when the holder goes, the last one first, even when the test failed. Declare the holder after
// the temporary folders the mounts lie in, so the mounts are gone before the folders are removed.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace orvi_test {

class BindMounts {
 public:
  BindMounts() = default;
  ~BindMounts();
  BindMounts(const BindMounts&) = delete;
  BindMounts& operator=(const BindMounts&) = delete;
  // Mounts `from` (a folder or a file) at `at`, making `at` (a folder, or an empty file when
  // `from` is a file) first; false when mounting is not allowed here.
  bool mount(const std::filesystem::path& from, const std::filesystem::path& at);
  // Mounts a new tmpfs (another file system) at the folder `at`, made first, of at most `size`
  // (as mount(8) takes it); false when mounting is not allowed here.
  bool tmpfs(const std::filesystem::path& at, const std::string& size = "2g");
  // Mounts a new ramfs at the folder `at`, made first: a file system that keeps no extended
  // attributes and no ACLs. False when mounting is not allowed here.
  bool ramfs(const std::filesystem::path& at);
  // Makes a btrfs file system in the file `image` (256 MiB, sparse) and mounts it at the folder
  // `at`, made first; false when this machine cannot (no mkfs.btrfs, no loop devices, no root).
  bool btrfs(const std::filesystem::path& image, const std::filesystem::path& at);
  // Mounts at the folder `at` an overlay of `lower` under `upper`, with its work folder `work` (on
  // upper's file system); all made first. False when not allowed here.
  bool overlay(const std::filesystem::path& lower, const std::filesystem::path& upper,
               const std::filesystem::path& work, const std::filesystem::path& at);
  // Unmounts the overlay this holder mounted at `at` and mounts it again on the same layers, as a
  // reboot does (its folders' inode numbers may change); false when that failed.
  bool remount_overlay(const std::filesystem::path& at);

 private:
  std::vector<std::filesystem::path> at_;
  std::vector<std::pair<std::filesystem::path, std::string>> overlays_;  // where, and its options
};

// Whether this test may bind-mount here.
bool bind_mounts_allowed();

// Whether the overlay holding the folder `dir` will not rename its folder `name` (one of its lower
// layer, without redirect_dir): else no move there copies. Renamed and back to find out.
bool overlay_renames_by_copy(const std::filesystem::path& dir, const std::string& name);

// Makes the btrfs subvolume `at` (its parent on a btrfs); false when it cannot.
bool btrfs_subvolume(const std::filesystem::path& at);

}  // namespace orvi_test
