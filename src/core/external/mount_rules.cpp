#include "core/external/mount_rules.h"

#include <sys/stat.h>

#include <array>
#include <iterator>
#include <string_view>
#include <system_error>

#include "core/paths.h"

namespace launcher_core::external {
namespace {

// The folders of the system itself and the parents of everyone's homes and drives.
constexpr std::array<std::string_view, 22> kSystemFolders{
    "/",     "/bin",  "/boot", "/dev", "/etc",  "/home", "/lib", "/lib32", "/lib64", "/media", "/mnt",
    "/opt",  "/proc", "/root", "/run", "/sbin", "/srv",  "/sys", "/tmp",   "/usr",   "/var",   "/run/media"};

std::optional<std::pair<dev_t, ino_t>> identity(const std::filesystem::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return std::pair{st.st_dev, st.st_ino};
}

// Whether `outer` holds `inner` as folders on disk: some folder on the walk up from `inner` (itself
// included) is `outer` by device and inode. Unlike the comparison of paths this sees through bind
// mounts, where one folder is reached at two places that no link connects.
bool holds_on_disk(const std::filesystem::path& outer, const std::filesystem::path& inner) {
  const auto target = identity(outer);
  if (!target) return false;
  std::filesystem::path at = mount_form(inner).lexically_normal();
  for (;;) {
    if (identity(at) == target) return true;
    if (!at.has_relative_path()) return false;
    at = at.parent_path();
  }
}

}  // namespace

bool folder_within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  const auto a = mount_form(inner).lexically_normal();
  const auto b = mount_form(outer).lexically_normal();
  auto ai = a.begin();
  for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
    if (bi->empty() && std::next(bi) == b.end()) break;  // a trailing separator
    if (ai == a.end() || *ai != *bi) return false;
  }
  return true;
}

std::filesystem::path mount_form(const std::filesystem::path& root) {
  std::error_code ec;
  auto real = std::filesystem::canonical(root, ec);
  return ec ? root : real;
}

bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
  const auto ia = identity(a);
  const auto ib = identity(b);
  if (ia && ib) return *ia == *ib;
  return paths::same_path(a, b);
}

std::optional<MountRefusal> mount_refusal(const std::filesystem::path& root, const MountGuards& guards) {
  // A folder holding the home or a system folder reaches every file below it.
  for (std::string_view system : kSystemFolders) {
    const std::filesystem::path folder(system);
    if (same_folder(root, folder) || folder_within(folder, root) || holds_on_disk(root, folder)) return MountRefusal::System;
  }
  if (guards.home && !guards.home->empty() &&
      (same_folder(root, *guards.home) || folder_within(*guards.home, root) || holds_on_disk(root, *guards.home)))
    return MountRefusal::Home;
  for (const auto& own : guards.own)
    if (!own.empty() && (folder_within(root, own) || folder_within(own, root))) return MountRefusal::Own;
  return std::nullopt;
}

}  // namespace launcher_core::external
