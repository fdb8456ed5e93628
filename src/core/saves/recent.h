// What the home page offers across instances (`launcher_core::saves`): each instance's most
// recently played world, and the multiplayer servers its servers.dat keeps. Instances that share a
// game folder (the same folder once links are followed) share one reading of it per call. Reading
// never fails as a whole: an instance whose folder or files cannot be read gives no rows. Blocking
// file reads without shared state; callers run them on the blocking pool.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/saves/level.h"

namespace launcher_core::saves {

// At most this many servers of one instance are offered.
inline constexpr size_t kRecentServersPerInstance = 6;

struct RecentWorldRow {
  std::string instance_id;
  bool quick_play = false;  // the instance's game version can enter a world at start
  WorldSummary world;       // details filled as for the world list
};

// One row per instance with a readable world, most recently played first; equal times keep the
// instance listing's order (newest created first). `player_uuid` names the statistics that count.
std::vector<RecentWorldRow> recent_worlds(const std::filesystem::path& root, std::string_view player_uuid);

struct RecentServerRow {
  std::string instance_id;
  bool quick_play = false;  // the instance's game version can join a server at start
  std::string name;         // the saved name, the address when there is none
  std::string address;      // the saved `ip`, as saved
  bool operator==(const RecentServerRow&) const = default;
};

// The first servers of each instance's servers.dat in file order, instance by instance: played
// instances first, the most recently played first, then the never-played ones, newest created
// first. Nothing is merged: an address saved twice gives two rows.
std::vector<RecentServerRow> recent_servers(const std::filesystem::path& root);

}  // namespace launcher_core::saves
