// Subsystem modules: what one subsystem adds to the running launcher, declared in its own folder.
//
// Every folder src/app/modules/<name>/ holds a module.cpp that defines
// `launcher_app::modules::<name>::module()`; the build generates the list of them
// (cmake/modules.cmake), so no central list names the subsystems. A module contributes:
// - its setup step (building its services into AppState) and the names of the modules whose steps
//   must have run before it: the setup order is worked out from those needs, never from the order
//   of a list; a need that no module provides or needs that form a loop stop the start-up with a
//   message naming them;
// - its retry starters, added once every step has run (the job center and every service exist);
// - its steps of the game launch, added once every step has run, in the setup order (so a module
//   that places a step next to another module's step names that module among its needs);
// - the names it writes in the data folder and the local-data folder that are no player's work
//   (app/own_files.h), declared beside the code that writes them.
// Its events are declared beside their records in its modules' `events.h` and found by the build.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/own_files.h"
#include "base/result.h"

namespace launcher_app {

struct AppState;
struct SetupContext;

// A need met once every step that does not need it has run (for a step that hands the finished
// state to other threads).
inline constexpr std::string_view kEveryOtherStep = "*";

struct SetupStep {
  std::string_view name;
  // The modules whose steps must have run first (by module name).
  std::vector<std::string_view> needs;
  launcher_core::Status<std::string> (*run)(SetupContext&) = nullptr;
};

struct Module {
  std::string_view name;
  // Builds the module's services; none when the module has nothing to build (its place in the order
  // still counts for its launch steps).
  launcher_core::Status<std::string> (*setup)(SetupContext&) = nullptr;
  std::vector<std::string_view> needs{};
  // Registers the starters that rerun its jobs from their recipes.
  void (*add_retry_starters)(AppState&) = nullptr;
  // Adds its steps to the game launch, in the places they take; an error stops the start-up.
  launcher_core::Status<std::string> (*add_launch_steps)(AppState&) = nullptr;
  // What it writes in the launcher's folders that is no player's work.
  OwnFiles own_files{};
};

// What the modules declare as the launcher's own in its folders, all together.
OwnFiles own_files_of(std::span<const Module> modules);

// Every module of the program (generated from the folders of src/app/modules/), by folder name.
std::vector<Module> all_modules();

// The setup steps of the modules, one a module (with no run when it builds nothing), in the order
// they are given.
std::vector<SetupStep> setup_steps_of(std::span<const Module> modules);

// The order the steps run in: each after every step it needs; among the steps ready at a time, the
// one given first. Fails on a need that names no step or on needs that form a loop.
launcher_core::Result<std::vector<const SetupStep*>, std::string> order_setup_steps(std::span<const SetupStep> steps);

}  // namespace launcher_app
