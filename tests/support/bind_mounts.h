// Bind, tmpfs and overlay mounts a test makes (they need root, and mounts allowed where the test runs), each undone
// when the holder goes, the last one first, even when the test failed. Declare the holder after
// the temporary folders the mounts lie in, so the mounts are gone before the folders are removed.
#pragma once

#include <filesystem>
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
  // Mounts a new tmpfs (another file system) at the folder `at`, made first; false when mounting
  // is not allowed here.
  bool tmpfs(const std::filesystem::path& at);
  // Mounts at the folder `at` an overlay of `lower` under `upper`, with its work folder `work` (on
  // upper's file system); all made first. False when not allowed here.
  bool overlay(const std::filesystem::path& lower, const std::filesystem::path& upper,
               const std::filesystem::path& work, const std::filesystem::path& at);

 private:
  std::vector<std::filesystem::path> at_;
};

// Whether this test may bind-mount here.
bool bind_mounts_allowed();

}  // namespace orvi_test
