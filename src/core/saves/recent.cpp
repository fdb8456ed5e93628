/*
 * Builds the rows of recent worlds and recent servers across the instances under a root. Both
 * functions resolve each instance to its game directory and remember what they read per resolved
 * directory, so instances sharing one cost a single read but still get their own rows. Worlds are
 * gathered first and then sorted as rows; for servers the instances are sorted first and the rows
 * simply follow that order.
 */
#include "core/saves/recent.h"

#include <algorithm>
#include <map>
#include <optional>
#include <system_error>

#include "core/instance/config.h"
#include "core/saves/world_list.h"
#include "core/sync/servers.h"

namespace launcher_core::saves {

namespace {

namespace stdfs_rc = std::filesystem;

// The folder as the file system resolves it (links followed); the path itself when it cannot.
stdfs_rc::path recent_dir_key(const stdfs_rc::path& dir) {
  std::error_code ec;
  auto resolved = stdfs_rc::canonical(dir, ec);
  // Falling back to the unresolved path keeps a directory that can't be resolved usable as a key,
  // though two spellings of it then count as two directories.
  return ec ? dir : resolved;
}

}  // namespace

std::vector<RecentWorldRow> recent_worlds(const std::filesystem::path& root, std::string_view player_uuid) {
  std::vector<RecentWorldRow> rows;
  std::map<stdfs_rc::path, std::optional<WorldSummary>> by_dir;
  for (const auto& inst : instance::list_instances(root)) {
    auto dir = instance::instance_game_dir(inst, root);
    if (!dir) continue;
    const auto key = recent_dir_key(dir.value());
    auto at = by_dir.find(key);
    // A directory without a world is stored too, as an empty optional, so later instances sharing
    // it don't search again.
    if (at == by_dir.end()) {
      std::optional<WorldSummary> chosen;
      if (auto best = most_recent_world(dir.value()))
        chosen = read_world_details(std::move(best->second), best->first, player_uuid, detail_sources_of(dir.value()));
      at = by_dir.emplace(key, std::move(chosen)).first;
    }
    if (!at->second) continue;
    // The summary is copied, not moved, because another instance with the same directory may need
    // it.
    rows.push_back(RecentWorldRow{inst.id, supports_quick_play(inst.config.game_version), *at->second});
  }
  // The stable sort keeps equal play times in instance order. Raw doubles would not do as keys if
  // a NaN appeared, since it breaks the ordering the sort relies on.
  std::stable_sort(rows.begin(), rows.end(), [](const RecentWorldRow& a, const RecentWorldRow& b) {
    return instance::total_order_key(a.world.last_played) > instance::total_order_key(b.world.last_played);
  });
  return rows;
}

std::vector<RecentServerRow> recent_servers(const std::filesystem::path& root) {
  auto instances = instance::list_instances(root);
  // Played before never played; then by the later of the last play and the creation time scaled
  // down a million times, so a never-played instance orders by its creation.
  const auto play_key = [](const instance::Instance& i) {
    // For example, no last play and a creation value of 5,000,000 give 5.0, while a last play of
    // 8.0 with that creation value gives 8.0.
    return instance::total_order_key(std::max(i.config.last_played.value_or(0.0), i.config.created_at / 1'000'000.0));
  };
  std::stable_sort(instances.begin(), instances.end(), [&](const instance::Instance& a, const instance::Instance& b) {
    const bool pa = a.config.last_played.has_value();
    const bool pb = b.config.last_played.has_value();
    if (pa != pb) return pa;
    return play_key(a) > play_key(b);
  });
  std::vector<RecentServerRow> rows;
  std::map<stdfs_rc::path, std::vector<sync::SharedServerEntry>> by_dir;
  for (const auto& inst : instances) {
    auto dir = instance::instance_game_dir(inst, root);
    if (!dir) continue;
    const auto key = recent_dir_key(dir.value());
    auto at = by_dir.find(key);
    if (at == by_dir.end()) at = by_dir.emplace(key, sync::read_servers_dat(dir.value())).first;
    const bool quick_play = supports_quick_play(inst.config.game_version);
    // The limit applies to each instance, not to the whole list, and takes the first entries in
    // the order read_servers_dat returned them.
    const size_t n = std::min(at->second.size(), kRecentServersPerInstance);
    for (size_t i = 0; i < n; ++i)
      rows.push_back(RecentServerRow{inst.id, quick_play, at->second[i].name, at->second[i].address});
  }
  return rows;
}

}  // namespace launcher_core::saves
