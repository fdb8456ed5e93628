// The setup sequence: turns the data folder chosen at start into a running launcher and builds
// the application state. It runs once, before the shell serves the interface. Steps of
// subsystems that are not part of this build yet are left out in their place.
#pragma once

#include <memory>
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

launcher_core::Result<std::unique_ptr<AppState>, std::string> run_setup(const SetupInputs& inputs);

}  // namespace launcher_app
