/*
 * Loads, lists and changes the favourites. `load_favorites` runs first and its result seeds the
 * store, whose `writable_` flag remembers whether the file on disk may be replaced. A toggle
 * builds the new list on a copy, writes it out and only then takes it over, so memory does not run
 * ahead of the disk.
 */
#include "core/discover/favorites.h"

#include <algorithm>
#include <compare>

#include "base/log.h"
#include "core/fs/atomic.h"
#include "core/fs/read_file.h"

namespace launcher_core::discover {

namespace {

constexpr std::string_view kFavoritesLog = "launcher_core::content::favorites";
// 64 MiB, or 67,108,864 bytes: the limit given to the read, so that a huge file is not loaded
// whole.
constexpr std::size_t kFavoritesMaxBytes = 64u * 1024 * 1024;

void favorites_keep_https(std::optional<std::string>& url) {
  if (url && !url->starts_with("https://")) url.reset();
}

}  // namespace

std::filesystem::path favorites_path(const std::filesystem::path& data_dir) { return data_dir / "favorites.json"; }

Result<std::vector<Favorite>, json::Error> read_favorites_text(std::string_view text) {
  ORVI_TRY(file, json::from_json<FavoritesFile>(text));
  return std::move(file.items);
}

LoadedFavorites load_favorites(const std::filesystem::path& path, const Clock& clock) {
  auto bytes = fs::read_regular_file(path, kFavoritesMaxBytes);
  if (!bytes) {
    // A missing file is the normal first start: the default result is empty and writable, so the
    // first toggle creates the file.
    if (bytes.error().kind == fs::ReadFileError::Kind::NotFound) return {};
    log::error(kFavoritesLog, "读取收藏夹失败，本次从空的收藏夹开始",
               {{"path", path.string()}, {"error", bytes.error().to_string()}});
    // The content may be intact and only unreadable for now, so it is neither moved nor marked as
    // writable.
    return {{}, false};
  }
  auto read = read_favorites_text(bytes.value());
  if (read) return {std::move(read).value(), true};
  auto moved = fs::move_aside_as_corrupt(path, clock.now_unix_ms());
  if (!moved) {
    log::error(kFavoritesLog, "收藏夹文件坏了，备份也失败，本次从空的收藏夹开始",
               {{"path", path.string()}, {"error", moved.error()}});
    return {{}, false};
  }
  log::warn(kFavoritesLog, "收藏夹文件坏了，已备份，从空的收藏夹开始",
            {{"path", moved.value().string()}, {"error", read.error().to_string()}});
  return {};
}

FavoritesStore::FavoritesStore(std::filesystem::path path, LoadedFavorites loaded, const Clock& clock)
    : path_(std::move(path)), clock_(clock), items_(std::move(loaded.items)), writable_(loaded.writable) {}

std::vector<Favorite> FavoritesStore::list() const {
  std::vector<Favorite> out;
  {
    std::lock_guard lock(mutex_);
    out = items_;
  }
  std::stable_sort(out.begin(), out.end(), [](const Favorite& a, const Favorite& b) {
    // The arguments are swapped to put the newest first. `std::strong_order` gives doubles a total
    // order, which the sort requires.
    return std::strong_order(b.added_at, a.added_at) < 0;
  });
  return out;
}

Result<bool, std::string> FavoritesStore::toggle(FavoriteKind kind, modrinth::ProjectHit hit) {
  const double now = static_cast<double>(clock_.now_unix_ms());
  std::lock_guard lock(mutex_);
  if (!writable_) {
    // A retry on each toggle, so the store recovers without a restart once the file reads again.
    auto again = load_favorites(path_, clock_);
    if (!again.writable) return err(std::string("收藏夹文件读不了，为了不覆盖它，这次没有保存"));
    items_ = std::move(again.items);
    writable_ = true;
  }
  auto copy = items_;
  // Holds `hit` by reference, so it must not be called after `hit` is moved into the new
  // favourite.
  const auto same = [&](const Favorite& f) { return f.hit.source == hit.source && f.hit.project_id == hit.project_id; };
  const bool present = std::any_of(copy.begin(), copy.end(), same);
  if (present) {
    std::erase_if(copy, same);
  } else {
    favorites_keep_https(hit.icon_url);
    favorites_keep_https(hit.page_url);
    favorites_keep_https(hit.gallery_url);
    favorites_keep_https(hit.author_url);
    copy.push_back(Favorite{kind, std::move(hit), now});
  }
  const std::string text = json::to_json_pretty(FavoritesFile{1, copy}) + "\n";
  auto written = fs::atomic::atomic_write(path_, text);
  // Leaving here keeps `items_` as it was, matching the file that was not replaced.
  if (!written) return err(written.error().to_string());
  items_ = std::move(copy);
  return !present;
}

}  // namespace launcher_core::discover
