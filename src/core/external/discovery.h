// Finding other launchers' game folders on the computer: the official launcher's folder first,
// then a short walk (a few levels, no links followed, no remote file system, no system or hidden
// folder) of the drives and the player's Desktop, Downloads and Documents, reporting each
// `.minecraft` that holds at least one installed version, is not this launcher's own and is not
// among the known folders. The places come from one value built from the environment, so tests
// give their own.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace launcher_core::external {

struct StartPoint {
  std::filesystem::path folder;
  int depth = 2;  // levels walked below the folder
};

struct DiscoveryPlaces {
  // The official launcher's game folder (examined before any start point; also what
  // detect_launcher calls the official one).
  std::optional<std::filesystem::path> official_root;
  std::vector<StartPoint> starts;
  bool skip_remote = true;
};

using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
// The process environment.
EnvLookup process_env();

// With APPDATA set (a Windows system): APPDATA's `.minecraft`, the drive roots C: to Z: that exist
// (C: one level, the others two) and USERPROFILE's Desktop, Downloads and Documents. Otherwise
// (Linux): ~/.minecraft, every folder in /mnt, /media/$USER and /run/media/$USER (two levels), and
// the Desktop, Downloads and Documents folders of the XDG user folders.
DiscoveryPlaces discovery_places(const EnvLookup& env);
// The official launcher's game folder alone (no folder listed, no process run).
std::optional<std::filesystem::path> official_game_root(const EnvLookup& env);

// Never fails; blocking.
std::vector<std::filesystem::path> discover_game_roots(const std::vector<std::filesystem::path>& known,
                                                       const DiscoveryPlaces& places);

}  // namespace launcher_core::external
