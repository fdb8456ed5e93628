// The launch plan the program's modules build: the end of a launch comes in the order players see
// it. The finishes run in reverse of the plan, so a step placed earlier finishes later.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "app/services/sessions.h"
#include "app/setup/module.h"
#include "app/state.h"

namespace {

using launcher_app::Module;

// The launch plan as the program's modules build it.
std::vector<std::string> program_plan() {
  launcher_app::AppState state;
  launcher_app::services::open_game_sessions(state);
  const std::vector<Module> modules = launcher_app::all_modules();
  const auto steps = launcher_app::setup_steps_of(modules);
  auto order = launcher_app::order_setup_steps(steps);
  if (!order.ok()) {
    ADD_FAILURE() << order.error();
    return {};
  }
  for (const auto* step : order.value()) {
    const Module& m = modules[static_cast<size_t>(step - steps.data())];
    if (m.add_launch_steps == nullptr) continue;
    auto added = m.add_launch_steps(state);
    EXPECT_TRUE(added.ok()) << m.name << ": " << added.error();
  }
  return state.sessions->plan.names();
}

std::ptrdiff_t place_of(const std::vector<std::string>& names, const std::string& name) {
  const auto it = std::find(names.begin(), names.end(), name);
  EXPECT_NE(it, names.end()) << name << " is not in the plan";
  return it - names.begin();
}

TEST(LaunchPlanOrder, TheRecordIsFinishedBeforeTheWindowComesBackAndThenThePostExitHookRuns) {
  const auto names = program_plan();
  const auto at = [&](const std::string& name) { return place_of(names, name); };
  // Finished in this order: the record, the end told to the page, the window, the hook.
  EXPECT_LT(at("post-exit hook"), at("window"));
  EXPECT_LT(at("window"), at("end"));
  EXPECT_EQ(at("end") + 1, at("record end"));
}

// A failed launch ends its session (with the error, pushed to the page) before the game
// directory's turn is given back, and the job fails before either.
TEST(LaunchPlanOrder, AFailedLaunchEndsItsSessionBeforeTheTurnIsGivenBack) {
  const auto names = program_plan();
  EXPECT_LT(place_of(names, "turn"), place_of(names, "session end"));
  EXPECT_LT(place_of(names, "session end"), place_of(names, "job"));
}

// The job's first step waits for the undo of a pack update a crash cut off: nothing of the launch
// (its record, the hook, the preparation) reads the instance's files before it.
TEST(LaunchPlanOrder, TheJobWaitsForACutOffUpdatesUndoFirst) {
  const auto names = program_plan();
  EXPECT_EQ(place_of(names, "settle"), place_of(names, "open session") + 1);
  EXPECT_LT(place_of(names, "settle"), place_of(names, "record"));
}

}  // namespace
