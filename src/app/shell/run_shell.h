// The shell's run loop for app mode: with the command table and event registry assembled at
// start, builds the runtime, runs the setup sequence, and serves the interface through the browser bridge until
// the process is asked to end. Installed as StartHooks::run_loop by the entry point.
#pragma once

#include "app/start.h"
#include "app/registry/surface.h"
#include "app/shell/assets.h"

namespace launcher_app::shell {

int run_shell(AppContext& context, AssetTable assets, const registry::CommandSurface& surface);

}  // namespace launcher_app::shell
