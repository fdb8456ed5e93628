// The setup sequence: turns the data folder chosen at start into a running launcher and builds
// the application state from the subsystem modules (app/setup/module.h). It runs once, before the
// shell serves the interface: each module's setup step, in the order their declared needs give,
// then each module's retry starters. A step builds its module's services into AppState. A step
// that fails, a need no module provides or needs in a loop stop the start with their text; almost
// everything else is logged and replaced by a default, so a damaged file never keeps the launcher
// from opening.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>

#include "app/setup/module.h"
#include "app/start.h"
#include "app/state.h"
#include "base/result.h"

namespace launcher_app {

struct SetupInputs {
  const AppContext* context = nullptr;
  std::shared_ptr<events::EventEmitter> events;
  std::shared_ptr<shell::ShellWindow> window;
  std::string version = "0.7.0";
  // Asked by the long file work of the setup (the moves of old instances): true once a quit has
  // been asked (SIGINT/SIGTERM while the launcher starts). None: never.
  std::function<bool()> stopping{};
};

// What the steps share while the state is being built.
struct SetupContext {
  const SetupInputs& in;
  const AppContext& app;
  AppState& state;
};

// Runs the setup of the given modules (every module of the program by default).
launcher_core::Result<std::unique_ptr<AppState>, std::string> run_setup(const SetupInputs& inputs);
launcher_core::Result<std::unique_ptr<AppState>, std::string> run_setup(const SetupInputs& inputs,
                                                                         std::span<const Module> modules);

}  // namespace launcher_app
