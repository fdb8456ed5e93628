// The player's favourites: projects of the discover pages kept in `favorites.json` of the data
// directory (oldest first, one per platform and project id) and in memory. The file is read once
// at start; a damaged file is moved aside under a new name, and a file that could be neither read
// nor moved aside is never written over: changes are refused until it reads again. Every change
// rewrites the whole file atomically before the list in memory changes, under one lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "core/json/json.h"
#include "core/modrinth/hits.h"

namespace launcher_core::discover {

enum class FavoriteKind { Modpack, Mod, ResourcePack, Shader, Map, Server };
ORVI_JSON_ENUM(FavoriteKind, {FavoriteKind::Modpack, "modpack"}, {FavoriteKind::Mod, "mod"},
               {FavoriteKind::ResourcePack, "resourcePack"}, {FavoriteKind::Shader, "shader"},
               {FavoriteKind::Map, "map", " 地图（CurseForge 的 Worlds）"}, {FavoriteKind::Server, "server", " 多人服务器"})
constexpr std::string_view orvi_registry_module(const FavoriteKind*) { return "launcher_core::content::favorites"; }
constexpr std::string_view orvi_registry_doc(const FavoriteKind*) {
  return " 收藏的是哪一类（决定点开后装到哪里、怎么装）。";
}

struct Favorite {
  FavoriteKind kind = FavoriteKind::Mod;
  modrinth::ProjectHit hit;
  double added_at = 0;  // milliseconds since the Unix epoch
  bool operator==(const Favorite&) const = default;
};
ORVI_JSON_RECORD(Favorite, "Favorite", ORVI_FIELD(kind, "kind"), ORVI_FIELD(hit, "hit"),
                 ORVI_FIELD(added_at, "addedAt", json::doc(" 收藏的时间（毫秒时间戳）")))
constexpr std::string_view orvi_registry_module(const Favorite*) { return "launcher_core::content::favorites"; }

struct FavoritesFile {
  uint32_t schema_version = 1;
  std::vector<Favorite> items;
};
ORVI_JSON_RECORD(FavoritesFile, "FavoritesFile", ORVI_FIELD(schema_version, "schemaVersion"),
                 ORVI_FIELD(items, "items", json::kDefault))

// "favorites.json" of the data directory.
std::filesystem::path favorites_path(const std::filesystem::path& data_dir);
// Reads the root; the favourites in file order.
Result<std::vector<Favorite>, json::Error> read_favorites_text(std::string_view text);

struct LoadedFavorites {
  std::vector<Favorite> items;
  // False when the file exists but could be neither read nor moved aside: it must not be
  // written over.
  bool writable = true;
};
// Never fails: a missing file is an empty list; a damaged one is moved to
// "favorites.json.corrupt-<ms>" (logged) and gives an empty list.
LoadedFavorites load_favorites(const std::filesystem::path& path, const Clock& clock);

class FavoritesStore {
 public:
  FavoritesStore(std::filesystem::path path, LoadedFavorites loaded, const Clock& clock = system_clock());

  // The list, most recently added first (equal times in file order).
  std::vector<Favorite> list() const;
  // Removes every favourite of the hit's platform and project (false), else adds it at the end
  // (true); the file is written before the list changes. A file that could not be read is first
  // read again; while it still cannot be, nothing changes.
  Result<bool, std::string> toggle(FavoriteKind kind, modrinth::ProjectHit hit);

 private:
  const std::filesystem::path path_;
  const Clock& clock_;
  mutable std::mutex mutex_;  // guards: items_, writable_ (held across a toggle's file write)
  std::vector<Favorite> items_;
  bool writable_;
};

}  // namespace launcher_core::discover
