// The setup sequence: turns the data folder chosen at start into a running launcher and builds
// the application state. It runs once, before the shell serves the interface, as an ordered list
// of named steps (steps.cpp holds the list); each step is one function that builds one service of
// AppState or records what a later step needs. A step that fails stops the start with its text;
// almost everything else is logged and replaced by a default, so a damaged file never keeps the
// launcher from opening. Steps of subsystems that are not part of this build are left out in
// their place.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "app/start.h"
#include "app/state.h"
#include "base/result.h"

namespace launcher_app {

struct SetupInputs {
  const AppContext* context = nullptr;
  std::shared_ptr<events::EventEmitter> events;
  std::shared_ptr<shell::ShellWindow> window;
  std::string version = "0.7.0";
};

// What the steps share while the state is being built.
struct SetupContext {
  const SetupInputs& in;
  const AppContext& app;
  AppState& state;
};

struct SetupStep {
  const char* name;
  launcher_core::Status<std::string> (*run)(SetupContext&);
};

// The steps in the order they run.
std::span<const SetupStep> setup_steps();

launcher_core::Result<std::unique_ptr<AppState>, std::string> run_setup(const SetupInputs& inputs);

}  // namespace launcher_app
