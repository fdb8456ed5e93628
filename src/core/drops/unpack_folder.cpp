#include "core/drops/unpack_folder.h"

#include <system_error>
#include <thread>

#include "base/log.h"
#include "core/fs/remove_tree.h"
#include "core/fs/set_aside.h"
#include "base/thread_start.h"

namespace launcher_core::drops {

namespace {

constexpr std::string_view kUnpackLog = "launcher_app_lib::drops";

}  // namespace

struct UnpackFolder::State {
  std::filesystem::path path;
  FolderDeleter deleter;
  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    if (deleter) deleter(std::move(path));
  }
};

FolderDeleter background_deleter(std::function<bool()> stopping) {
  return [stopping = std::move(stopping)](std::filesystem::path dir) {
    auto started = start_thread("unpack-delete", [dir, stopping] { delete_unpack_folder(dir, stopping); });
    if (started) started->detach();
    else  // whatever stays is swept at the next start
      log::warn(kUnpackLog, "删拆包用的临时文件夹失败", {{"error", started.error().what}, {"dir", dir.string()}});
  };
}

UnpackFolder::UnpackFolder(std::filesystem::path path, FolderDeleter deleter) : state_(std::make_shared<State>()) {
  // Filled in place: a State copied from a temporary would run the deleter when the copy goes.
  state_->path = std::move(path);
  state_->deleter = std::move(deleter);
}

const std::filesystem::path& UnpackFolder::path() const { return state_->path; }

std::filesystem::path drops_tmp_dir(const std::filesystem::path& store_dir) { return store_dir / "tmp" / "drops"; }
std::filesystem::path packs_tmp_dir(const std::filesystem::path& store_dir) { return store_dir / "tmp" / "packs"; }

void delete_unpack_folder(const std::filesystem::path& dir, const std::function<bool()>& stopping) {
  // `<store>/tmp/<drops|packs>/<name>`: the removal stays in the store's folder.
  const std::filesystem::path store_dir = dir.parent_path().parent_path().parent_path();
  if (const auto rm = fs::remove_tree(dir, {.within = store_dir, .stopping = stopping}); rm.error)
    log::warn(kUnpackLog, "删拆包用的临时文件夹失败", {{"error", rm.error.message()}, {"dir", dir.string()}});
}

void sweep_unpack_leftovers(const std::filesystem::path& within, const std::filesystem::path& tmp_dir,
                            std::filesystem::file_time_type now, const std::function<bool()>& stopping) {
  const auto stop = [&] { return stopping && stopping(); };
  for (const char* name : {"drops", "packs"}) {
    if (stop()) return;
    const std::filesystem::path folder = tmp_dir / name;
    // Missing, or reached through a link (the store, its tmp or the folder itself): left alone.
    if (!fs::is_real_folder_within(within, folder)) continue;
    bool removed = false;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    for (; !ec && it != std::filesystem::directory_iterator() && !stop(); it.increment(ec)) {
      // A link is removed itself, never followed; anything else only once it is an hour old.
      if (!fs::is_old_leftover(it->path(), now)) continue;
      const auto rm = fs::remove_tree(it->path(), {.within = within, .stopping = stopping});
      if (rm.error) {
        log::warn(kUnpackLog, "删上次留下的拆包临时文件失败", {{"error", rm.error.message()}});
        continue;
      }
      if (rm.stopped) break;
      removed = true;
    }
    if (ec) log::warn(kUnpackLog, "删上次留下的拆包临时文件失败", {{"error", ec.message()}});
    if (removed) log::info(kUnpackLog, "删掉了上次留下的拆包临时文件", {{"dir", folder.string()}});
  }
}

}  // namespace launcher_core::drops
