/*
 * Changes and reads which cover a world shows, kept per world folder in two maps of the instance's
 * index: `worlds` for a picked background and `locked_auto` for a pinned automatic cover. Each
 * change loads the index, edits it in memory and saves it whole, so callers must not let two
 * changes of one instance overlap. Pictures are removed after the save, because a failed save
 * leaves the stored index still naming them. Locking a cover also drops the background, while
 * listing only reads.
 */
#include "core/saves/world_covers.h"

#include <system_error>

#include "core/fs/atomic.h"
#include "core/paths.h"

namespace launcher_core::saves::cover {

namespace stdfs = std::filesystem;

namespace {

CoverError cover_error(CoverError::Kind kind) { return CoverError{kind, ""}; }

// A failed load ends the change here, so an index that could not be read is not overwritten by a
// nearly empty one.
Result<CustomIndex, CoverError> load_for_change(const stdfs::path& instance_dir) {
  auto index = load_cover_index(instance_dir);
  if (!index) return err(cover_error(CoverError::Kind::LoadIndex));
  return std::move(index).value();
}

Status<CoverError> save_changed(const stdfs::path& instance_dir, const CustomIndex& index) {
  if (!save_cover_index(cover_index_path(instance_dir), index)) return err(cover_error(CoverError::Kind::Save));
  return ok_unit();
}

// A picture the index no longer names; a name that would leave the custom folder is left alone.
void remove_custom_picture(const stdfs::path& instance_dir, const std::string& file) {
  if (auto path = paths::join_relative_safe(custom_dir(instance_dir), file)) remove_old_background(path.value());
}

}  // namespace

Result<ImageFit, CoverError> set_world_background(const stdfs::path& instance_dir, std::string_view folder,
                                                  const stdfs::path& picked, uint64_t now_ms) {
  ORVI_TRY(picture, read_picked_picture(picked));
  const std::string name = world_cover_key(folder) + "-" + std::to_string(now_ms) + "." + picture.info.extension;
  return store_custom_picture(instance_dir, name, picture,
                              [&](CustomIndex& index, const CustomEntry& entry) -> std::optional<std::string> {
                                // operator[] makes an empty slot for a world that had no
                                // background, hence the test for an empty file name. The old name
                                // must be taken before `slot = entry` overwrites it; it is
                                // returned as the picture this one displaces.
                                auto& slot = index.worlds[std::string(folder)];
                                std::optional<std::string> old;
                                if (!slot.file.empty()) old = slot.file;
                                slot = entry;
                                return old;
                              });
}

Result<bool, CoverError> set_world_background_fit(const stdfs::path& instance_dir, std::string_view folder, ImageFit fit) {
  ORVI_TRY(index, load_for_change(instance_dir));
  auto entry = index.worlds.find(std::string(folder));
  if (entry == index.worlds.end()) return false;
  // An unchanged fit still answers true, since the result tells whether a background exists and
  // not whether anything was written.
  if (entry->second.fit == fit) return true;
  entry->second.fit = fit;
  ORVI_TRY(saved, save_changed(instance_dir, index));
  (void)saved;
  return true;
}

Result<bool, CoverError> clear_world_background(const stdfs::path& instance_dir, std::string_view folder) {
  ORVI_TRY(index, load_for_change(instance_dir));
  auto entry = index.worlds.find(std::string(folder));
  if (entry == index.worlds.end()) return false;
  // Copied because the erase destroys the entry, while the name is needed once the save has
  // succeeded.
  const std::string file = entry->second.file;
  index.worlds.erase(entry);
  ORVI_TRY(saved, save_changed(instance_dir, index));
  (void)saved;
  remove_custom_picture(instance_dir, file);
  return true;
}

std::vector<AutoCoverListing> list_world_auto_covers(const stdfs::path& instance_dir, std::string_view folder) {
  const auto covers = list_auto_covers(auto_cover_path(instance_dir, folder));
  std::optional<std::string> locked;
  if (auto index = load_cover_index(instance_dir)) {
    if (auto at = index->locked_auto.find(std::string(folder)); at != index->locked_auto.end()) locked = at->second;
  }
  // Searched among all covers, not just the rows returned. With eight covers and the seventh
  // locked, the lock holds although none of the five rows is marked active or locked.
  bool lock_in_force = false;
  if (locked) {
    for (const auto& c : covers) lock_in_force = lock_in_force || c.path.filename().string() == *locked;
  }
  std::optional<AutoCover> pick;
  if (!lock_in_force) pick = pick_auto_cover(covers);
  std::vector<AutoCoverListing> out;
  for (size_t i = 0; i < covers.size() && i < kAutoCoversListed; ++i) {
    AutoCoverListing row{covers[i], false, false};
    if (lock_in_force) {
      row.locked = row.active = covers[i].path.filename().string() == *locked;
    } else {
      row.active = pick && pick->path == covers[i].path;
    }
    out.push_back(std::move(row));
  }
  return out;
}

Status<AutoCoverLockError> lock_auto_cover(const stdfs::path& instance_dir, std::string_view folder, std::string_view file) {
  using Kind = AutoCoverLockError::Kind;
  auto joined = paths::join_relative_safe(auto_cover_path(instance_dir, folder), file);
  if (!joined) return err(AutoCoverLockError{Kind::NotACover, {}});
  std::error_code ec;
  // is_regular_file gives false on an error too, so a file that is missing or cannot be examined
  // is refused before the index is touched.
  if (!stdfs::is_regular_file(joined.value(), ec) || !parse_auto_cover_name(joined.value())) {
    return err(AutoCoverLockError{Kind::NotACover, {}});
  }
  auto index = load_for_change(instance_dir);
  if (!index) return err(AutoCoverLockError{Kind::Cover, index.error()});
  // Replaces an earlier lock of this world. The new lock and the background's removal go out in
  // the one save below, so a save that fails returns before any picture is deleted.
  index->locked_auto[std::string(folder)] = std::string(file);
  std::optional<std::string> background;
  if (auto entry = index->worlds.find(std::string(folder)); entry != index->worlds.end()) {
    background = entry->second.file;
    index->worlds.erase(entry);
  }
  if (auto saved = save_changed(instance_dir, index.value()); !saved) return err(AutoCoverLockError{Kind::Cover, saved.error()});
  if (background) remove_custom_picture(instance_dir, *background);
  return ok_unit();
}

Result<bool, CoverError> unlock_auto_cover(const stdfs::path& instance_dir, std::string_view folder) {
  ORVI_TRY(index, load_for_change(instance_dir));
  // erase gives the number of entries removed, so 0 means there was no lock and the save is
  // skipped. A background dropped by lock_auto_cover does not come back here.
  if (index.locked_auto.erase(std::string(folder)) == 0) return false;
  ORVI_TRY(saved, save_changed(instance_dir, index));
  (void)saved;
  return true;
}

}  // namespace launcher_core::saves::cover
