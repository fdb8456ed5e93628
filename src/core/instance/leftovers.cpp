#include "core/instance/leftovers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/log.h"

#include "core/fs/atomic.h"
#include "core/fs/json_read.h"
#include "core/instance/config.h"
#include "core/instance/copy.h"
#include "core/instance/foreign_import.h"

namespace launcher_core::instance {

namespace {
constexpr std::string_view kJobWork[] = {"maps", "loaders", "create", "repair"};
}  // namespace

bool is_job_work_name(std::string_view name) {
  return std::find(std::begin(kJobWork), std::end(kJobWork), name) != std::end(kJobWork);
}

namespace {

constexpr std::string_view kSweepTarget = "launcher_core::instance";

// `instances` as this start's sweep takes it, held open as the player set it up before this run
// began (fs/set_aside.h `hold_place`): a folder of the game folder, a mount of its own, or a link
// to another place (a player's folder on another disk), each older than the run. A link swapped
// in, or a folder mounted over it, while the launcher runs is newer, and nothing behind it is
// swept then.
fs::HeldFolderRef hold_instances(const std::filesystem::path& game_dir, const fs::RunBegan& run) {
  const std::filesystem::path instances = std::filesystem::absolute(game_dir).lexically_normal() / "instances";
  fs::HeldFolderRef held = fs::hold_place(instances, run);
  if (!held && errno == EAGAIN)
    log::info(kSweepTarget, "实例文件夹是这次运行时才换上的链接或挂载点，这次启动不清理里面的残留",
              {{"dir", fs::display_path(game_dir / "instances")}});
  return held;
}

}  // namespace

LeftoverSweep sweep_interrupted_work(const std::filesystem::path& game_dir, const fs::RunBegan& run) {
  namespace stdfs = std::filesystem;
  LeftoverSweep out;
  const std::string own(kOwnFolder);
  auto sweep = [&out](const stdfs::path& dir) { out.temp_files += fs::atomic::sweep_stale_temp_files(dir); };
  auto sweep_held = [&out](const fs::HeldFolderRef& dir) {
    if (dir) out.temp_files += fs::atomic::sweep_stale_temp_files_in(dir->fd(), dir->named());
  };
  sweep(game_dir / own);
  sweep(game_dir / own / "shared");
  // Every sweep below `instances` goes through the one folder opened here, whatever its name
  // leads to meanwhile; each instance's folder is a real folder of it (a linked one is another
  // program's), held as it is swept.
  const fs::HeldFolderRef instances = hold_instances(game_dir, run);
  for (const auto& name : instances ? instances->names() : std::vector<std::string>{}) {
    const auto inst = fs::hold_folder_in(*instances, name, run);
    if (!inst) continue;
    sweep_held(inst);
    const auto own_dir = fs::hold_folder_in(*inst, own, run);
    sweep_held(own_dir);
    if (own_dir) sweep_held(fs::hold_folder_in(*own_dir, "launches", run));
    for (const auto& dir : {inst, fs::hold_folder_in(*inst, "resourcepacks", run), fs::hold_folder_in(*inst, "shaderpacks", run)})
      for (auto& t : fs::set_aside_in(dir, [](std::string_view) { return kUnfinishedMoveRemoval; }))
        out.unfinished_moves.push_back(std::move(t));
  }
  // A loader's profile is written atomically into its version folder.
  std::error_code ec;
  for (stdfs::directory_iterator it(game_dir / "versions", ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (it->is_directory(kind) && !it->is_symlink(kind)) sweep(it->path());
  }
  ec.clear();
  out.unfinished_copies = copy::set_aside_unfinished_copies(game_dir, instances.get());
  // No job runs yet: each work folder goes whole, and one a quit stopped removing is found again.
  const stdfs::path tmp = game_dir / ".qorn-tmp";
  if (const auto held = fs::hold_folder(tmp)) {
    out.job_work = fs::set_aside_in(held, [](std::string_view) { return kJobWorkRemoval; });
    std::erase_if(out.job_work, [&](const fs::SetAsideTree& t) { return !is_job_work_name(t.folder.filename().string()); });
    for (const auto name : kJobWork)
      if (auto aside = fs::set_aside(held, std::string(name), kJobWorkRemoval)) out.job_work.push_back(std::move(*aside));
  }
  // A failed import's folder is removed within the instances folder swept above.
  out.failed_imports = fs::set_aside_in(instances, [](std::string_view) { return kFailedImportRemoval; });
  return out;
}

}  // namespace launcher_core::instance
