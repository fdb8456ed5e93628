/*
 * Builds a list of places to search from the environment, then looks in them for `.minecraft`
 * folders with an installed version. `discovery_places` picks the start points, and
 * `discover_game_roots` passes the official folder and then each start point through one `Walk`.
 * The walk goes level by level and hands each candidate to `consider`, whose `seen` set spans all
 * places, so overlapping start points report a folder once. Folders that cannot be listed are
 * passed over without an error.
 */
#include "core/external/discovery.h"

#include <array>
#include <cstdlib>
#include <set>
#include <system_error>

#include "core/external/game_root.h"
#include "core/external/mount_rules.h"
#include "core/paths.h"
#include "core/text/unicode.h"
#include "platform/file_systems.h"
#include "platform/folders.h"

namespace launcher_core::external {
namespace stdfs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 12> kNotWalked = {
    "amd", "intel", "nvidia", "windows", "recovery", "perflogs", "msocache", "programdata", "node_modules",
    "program files", "program files (x86)", "system volume information"};

// Compares the whole name in lower case, so `Windows` is skipped but `Windows games` is not. Names
// with a leading dot are refused too; `.minecraft` is still found because `walk` asks for it by
// name.
bool worth_walking(const std::string& name) {
  const std::string lower = text::to_lower_full(text::from_utf8_lossy(name));
  if (lower.empty() || lower[0] == '$' || lower[0] == '.') return false;
  for (auto skip : kNotWalked)
    if (lower == skip) return false;
  return true;
}

// The real subfolders worth walking into, in listing order (links are never followed).
std::vector<stdfs::path> subfolders(const stdfs::path& folder) {
  std::vector<stdfs::path> out;
  std::error_code ec;
  stdfs::directory_iterator it(folder, ec), end;
  if (ec) return out;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code sec;
    // The entry's own status, not its target's: a link to a folder does not count as a folder,
    // which also keeps the walk out of link loops.
    const auto status = it->symlink_status(sec);
    if (sec || !stdfs::is_directory(status)) continue;
    if (worth_walking(it->path().filename().string())) out.push_back(it->path());
  }
  return out;
}

struct Walk {
  std::set<std::string> seen;
  std::vector<stdfs::path> found;
  std::vector<stdfs::path> sshfs;
  bool skip_remote = true;

  void consider(const stdfs::path& folder) {
    if (!is_game_root(folder)) return;
    std::error_code ec;
    // The store folder marks a game folder of this launcher. A link of that name counts as well,
    // even a dangling one.
    if (stdfs::exists(stdfs::symlink_status(folder / ".qorn-store", ec))) return;
    // One folder, whatever path reaches it: a mounted folder is known by its resolved form.
    if (!seen.insert(paths::path_key(mount_form(folder))).second) return;
    if (count_installed_versions(folder) >= 1) found.push_back(folder);
  }

  // Breadth first: with depth 2 the start folder, its subfolders and their subfolders are each
  // checked for `.minecraft`, and the last level is not listed further.
  void walk(const StartPoint& start) {
    std::error_code ec;
    if (!stdfs::is_directory(start.folder, ec)) return;
    std::vector<stdfs::path> level{start.folder};
    for (int depth = 0; depth <= start.depth && !level.empty(); ++depth) {
      std::vector<stdfs::path> next;
      for (const auto& folder : level) {
        // Tested before anything inside is touched; a remote folder is neither checked nor
        // descended into.
        if (skip_remote && launcher_platform::is_remote_folder(folder, sshfs)) continue;
        consider(folder / ".minecraft");
        if (depth == start.depth) continue;
        for (auto& sub : subfolders(folder)) next.push_back(std::move(sub));
      }
      level = std::move(next);
    }
  }
};

std::vector<stdfs::path> folders_in(const stdfs::path& parent) {
  std::vector<stdfs::path> out;
  std::error_code ec;
  stdfs::directory_iterator it(parent, ec), end;
  if (ec) return out;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code sec;
    if (stdfs::is_directory(it->symlink_status(sec)) && !sec) out.push_back(it->path());
  }
  // Directory listings come in no fixed order; sorting keeps the order of the start points, and so
  // of the results, steady.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

EnvLookup process_env() {
  return [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
}

std::optional<stdfs::path> official_game_root(const EnvLookup& env) {
  if (auto appdata = env("APPDATA")) return stdfs::path(*appdata) / ".minecraft";
  if (auto home = env("HOME"); home && !home->empty()) return stdfs::path(*home) / ".minecraft";
  return std::nullopt;
}

DiscoveryPlaces discovery_places(const EnvLookup& env) {
  DiscoveryPlaces places;
  places.official_root = official_game_root(env);
  if (env("APPDATA")) {
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
      const stdfs::path drive(std::string(1, letter) + ":\\");
      std::error_code ec;
      if (stdfs::is_directory(drive, ec)) places.starts.push_back({drive, letter == 'C' ? 1 : 2});
    }
    if (auto profile = env("USERPROFILE"))
      for (const char* sub : {"Desktop", "Downloads", "Documents"}) places.starts.push_back({stdfs::path(*profile) / sub, 2});
    return places;
  }
  std::vector<stdfs::path> mounts{"/mnt"};
  // A name with a slash would reach beyond one folder below `/media`, so it adds no mount parents.
  if (auto user = env("USER"); user && !user->empty() && user->find('/') == std::string::npos) {
    mounts.push_back(stdfs::path("/media") / *user);
    mounts.push_back(stdfs::path("/run/media") / *user);
  }
  for (const auto& parent : mounts)
    for (auto& drive : folders_in(parent)) places.starts.push_back({std::move(drive), 2});
  for (auto folder : {launcher_platform::desktop_dir(), launcher_platform::downloads_dir(), launcher_platform::documents_dir()})
    if (folder) places.starts.push_back({*folder, 2});
  return places;
}

std::vector<stdfs::path> discover_game_roots(const std::vector<stdfs::path>& known, const DiscoveryPlaces& places) {
  Walk walk;
  walk.skip_remote = places.skip_remote;
  if (places.skip_remote) walk.sshfs = launcher_platform::sshfs_mount_points();
  // Known folders enter `seen` first, under the same key that `consider` builds, so they are not
  // reported again.
  for (const auto& k : known) walk.seen.insert(paths::path_key(mount_form(k)));
  if (places.official_root) walk.consider(*places.official_root);
  for (const auto& start : places.starts) walk.walk(start);
  return walk.found;
}

}  // namespace launcher_core::external
