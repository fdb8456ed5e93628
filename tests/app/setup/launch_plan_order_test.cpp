// The launch plan the program's modules build: the end of a launch comes in the order players see
// it. The finishes run in reverse of the plan, so a step placed earlier finishes later.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/services/sessions.h"
#include "app/setup/module.h"
#include "app/state.h"

namespace {

using launcher_app::Module;

TEST(LaunchPlanOrder, TheRecordIsFinishedBeforeTheWindowComesBackAndThenThePostExitHookRuns) {
  launcher_app::AppState state;
  launcher_app::services::open_game_sessions(state);
  const std::vector<Module> modules = launcher_app::all_modules();
  const auto steps = launcher_app::setup_steps_of(modules);
  auto order = launcher_app::order_setup_steps(steps);
  ASSERT_TRUE(order.ok()) << order.error();
  for (const auto* step : order.value()) {
    const Module& m = modules[static_cast<size_t>(step - steps.data())];
    if (m.add_launch_steps == nullptr) continue;
    auto added = m.add_launch_steps(state);
    ASSERT_TRUE(added.ok()) << m.name << ": " << added.error();
  }
  const auto names = state.sessions->plan.names();
  const auto at = [&](const std::string& name) {
    const auto it = std::find(names.begin(), names.end(), name);
    EXPECT_NE(it, names.end()) << name << " is not in the plan";
    return it - names.begin();
  };
  // Finished in this order: the record, the end told to the page, the window, the hook.
  EXPECT_LT(at("post-exit hook"), at("window"));
  EXPECT_LT(at("window"), at("end"));
  EXPECT_EQ(at("end") + 1, at("record end"));
}

}  // namespace
