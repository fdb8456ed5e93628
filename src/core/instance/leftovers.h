// What a crash or a kill leaves in a game directory, cleaned at start before anything writes
// there: the atomic writer's temporary files (".<name>.<32 hex>.tmp") beside instance records,
// notes, launch records, servers.dat, options.txt and the shared library, and inside each version
// folder (a loader's profile), removed at once; the staging folders of instance copies that never
// finished, the work folders of map downloads and loader installs (".qorn-tmp/maps",
// ".qorn-tmp/loaders", ".qorn-tmp/create", ".qorn-tmp/repair": a quit stops their removal), and the
// folders of failed imports that a quit stopped removing, set aside for the caller to remove in the
// background (they may hold a whole instance). Only those names are touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/fs/set_aside.h"

namespace launcher_core::instance {

struct LeftoverSweep {
  size_t temp_files = 0;
  std::vector<fs::SetAsideTree> unfinished_copies;
  std::vector<fs::SetAsideTree> failed_imports;  // already set aside in `instances`
  std::vector<fs::SetAsideTree> job_work;         // the map and loader work folders in `.qorn-tmp`
  // A folder move's copy cut off (fs/stage.h) in an instance's folder, `resourcepacks` or
  // `shaderpacks`: no work runs there before the start is done.
  std::vector<fs::SetAsideTree> unfinished_moves;
};

inline constexpr fs::RemovalLines kUnfinishedMoveRemoval{"launcher_core::instance", "清理了上次搬文件夹时复制了一半的副本",
                                                         "清理上次搬文件夹时复制了一半的副本失败"};

inline constexpr fs::RemovalLines kJobWorkRemoval{"launcher_core::instance", "清理了中断任务的临时文件夹",
                                                  "清理中断任务的临时文件夹失败"};

// Whether a folder name in `.qorn-tmp` is that of the map and loader work folders above.
bool is_job_work_name(std::string_view name);

// Sweeps instances/<id>, instances/<id>/Orvi and instances/<id>/Orvi/launches of every instance,
// Orvi and Orvi/shared of the game directory and versions/<id> of every version, sets
// .qorn-tmp/copy-… folders aside, and finds the failed imports set aside in `instances`. All of
// `instances` is swept through one descriptor of the folder it is at the start of the sweep, held
// as the player set it up before `run` began (fs/set_aside.h `hold_place`: a linked one or a mount
// of its own too, when older than the run): a link swapped in at its name, or a folder mounted
// over it, meanwhile leads the sweep nowhere. Each instance's folder, and its `Orvi`, `launches`,
// `resourcepacks` and `shaderpacks`, is held as it is, a real folder or a mount point made before
// the run (an instance kept on a disk of its own), never a link. Never fails; problems are logged.
LeftoverSweep sweep_interrupted_work(const std::filesystem::path& game_dir, const fs::RunBegan& run);

}  // namespace launcher_core::instance
