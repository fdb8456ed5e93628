// The flows that work in the game folder's stage `.qorn-tmp` and start the same way in every test of
// the stage: each started through the launcher's commands on the instance "one" (a copy named
// "Two", a switch as a copy of it to the modern game with Fabric 0.15.0, another launcher's
// instance "Their Pack" imported from the home's launcher data, the map "Sky Island" of the
// CurseForge fakes installed into it).
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "support/running_launcher.h"

namespace orvi_test {
class FakeCurseForgeApi;
}

namespace orvi_test {

enum class StageFlow { Copy, SwitchAsCopy, ForeignImport, MapInstall };

// Serves the map "Sky Island" (its project and its file, a zip with the world's level.dat "nbt")
// from the CurseForge fakes.
void add_sky_island(FakeCurseForgeApi& cf);

// Starts `flow`; its job id, or empty (with the failure added to the test) when it did not start.
std::string start_stage_flow(RunningLauncher& launcher, StageFlow flow);

}  // namespace orvi_test
