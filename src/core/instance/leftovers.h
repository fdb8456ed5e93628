// What a crash or a kill leaves in a game directory, cleaned at start before anything writes
// there: the atomic writer's temporary files (".<name>.<32 hex>.tmp") beside instance records,
// notes, launch records, servers.dat, options.txt and the shared library, and the staging folders of instance
// copies that never finished. Only those names are touched.
#pragma once

#include <cstddef>
#include <filesystem>

namespace launcher_core::instance {

struct LeftoverSweep {
  size_t temp_files = 0;
  size_t unfinished_copies = 0;
};

// Sweeps instances/<id>, instances/<id>/Orvi and instances/<id>/Orvi/launches of every instance, Orvi and Orvi/shared of the
// game directory, and removes .qorn-tmp/copy-… folders. Never fails; problems are logged.
LeftoverSweep sweep_interrupted_work(const std::filesystem::path& game_dir);

}  // namespace launcher_core::instance
