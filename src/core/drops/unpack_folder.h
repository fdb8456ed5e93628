// Unpack folders: a dropped bundle is unpacked into its own folder of the content store
// (".qorn-store/tmp/drops/<32 hex>"), shared by every item that came out of it. `UnpackFolder` is
// a counted hold on such a folder; when the last hold goes, the folder is deleted on a thread of
// its own, so releasing never waits for the disk (also under the drop registry's lock). Folders
// left by an earlier run are swept at start-up: only entries older than an hour, never following
// a link, so a second launcher on the same game directory keeps its pending drops.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

namespace launcher_core::drops {

// Runs the deletion of one folder (by default: a detached thread running
// `delete_unpack_folder`, which `stopping`, the quit, ends between entries). Tests pass one that
// deletes at once.
using FolderDeleter = std::function<void(std::filesystem::path)>;
FolderDeleter background_deleter(std::function<bool()> stopping = {});

class UnpackFolder {
 public:
  // Takes the first hold; creates nothing on disk.
  explicit UnpackFolder(std::filesystem::path path, FolderDeleter deleter = background_deleter());
  const std::filesystem::path& path() const;
  // How many holds there are (for tests and logs).
  long holders() const { return state_.use_count(); }

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The folders of the content store's "tmp" that drops use.
std::filesystem::path drops_tmp_dir(const std::filesystem::path& store_dir);
std::filesystem::path packs_tmp_dir(const std::filesystem::path& store_dir);

// Removes the folder (one of `drops_tmp_dir` or `packs_tmp_dir`) with everything in it, staying in
// the store's folder (fs/remove_tree.h: links inside are removed, never followed, and a link on the
// way from the store down to it refuses the removal; no other mount entered). A missing
// folder counts as removed; any other failure is logged ("删拆包用的临时文件夹失败"). A stop
// leaves the rest to `sweep_unpack_leftovers` at the next start.
void delete_unpack_folder(const std::filesystem::path& dir, const std::function<bool()>& stopping = {});

// Removes from `tmp/drops` and `tmp/packs` every entry that is an earlier run's leftover at `now`
// (`fs::is_old_leftover`: a link, or last changed an hour or more before);
// logs "删掉了上次留下的拆包临时文件" per folder that lost something, a warning on a failure.
// `tmp_dir` lies in `within` (the game directory): a folder reached through a link on the way
// from there is not swept (fs/remove_tree.h). `stopping` (the quit) ends it between entries; the
// next start takes the rest.
void sweep_unpack_leftovers(const std::filesystem::path& within, const std::filesystem::path& tmp_dir,
                            std::filesystem::file_time_type now = std::filesystem::file_time_type::clock::now(),
                            const std::function<bool()>& stopping = {});

}  // namespace launcher_core::drops
