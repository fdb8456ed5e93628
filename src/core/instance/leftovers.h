// What a crash or a kill leaves in a game directory, cleaned at start before anything writes
// there: the atomic writer's temporary files (".<name>.<32 hex>.tmp") beside instance records,
// notes, launch records, servers.dat, options.txt and the shared library, and inside each version
// folder (a loader's profile), removed at once; the staging folders of instance copies that never
// finished, and the folders of failed imports that a quit stopped removing, set aside for the
// caller to remove in the background (they may hold a whole instance). Only those names are
// touched.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

#include "core/fs/set_aside.h"

namespace launcher_core::instance {

struct LeftoverSweep {
  size_t temp_files = 0;
  std::vector<fs::SetAsideTree> unfinished_copies;
  std::vector<fs::SetAsideTree> failed_imports;  // already set aside in `instances`
};

// Sweeps instances/<id>, instances/<id>/Orvi and instances/<id>/Orvi/launches of every instance,
// Orvi and Orvi/shared of the game directory and versions/<id> of every version, sets
// .qorn-tmp/copy-… folders aside, and finds the failed imports set aside in `instances` (as it is
// reached, a linked one too). Never fails; problems are logged.
LeftoverSweep sweep_interrupted_work(const std::filesystem::path& game_dir);

}  // namespace launcher_core::instance
