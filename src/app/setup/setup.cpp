// The setup sequence: the modules' steps in the order their needs give, then their retry starters,
// then their launch steps in the same order.
#include "app/setup/setup.h"

#include "app/logging.h"
#include "app/services/start_tasks.h"
#include "app/services/linked_roots.h"

namespace launcher_app {

namespace {
constexpr std::string_view kLib = "launcher_app_lib::lib";
}  // namespace

launcher_core::Result<std::unique_ptr<AppState>, std::string> run_setup(const SetupInputs& in,
                                                                         std::span<const Module> modules) {
  const std::vector<SetupStep> steps = setup_steps_of(modules);
  auto order = order_setup_steps(steps);
  if (!order) {
    log_error(kLib, "启动步骤的顺序无法确定", {debug_field("error", order.error())});
    return launcher_core::err(std::move(order).error());
  }
  auto state = std::make_unique<AppState>();
  SetupContext context{in, *in.context, *state};
  for (const SetupStep* step : order.value()) {
    if (step->run == nullptr) continue;
    if (auto done = step->run(context); !done) {
      log_error(kLib, "启动步骤失败", {{"step", std::string(step->name)}, debug_field("error", done.error())});
      services::drop_background_work(*state);  // the queued work holds the queue: it goes with the state
      return launcher_core::err(std::move(done).error());
    }
  }
  for (const Module& m : modules) {
    if (m.add_retry_starters != nullptr) m.add_retry_starters(*state);
  }
  for (const SetupStep* step : order.value()) {
    const Module& m = modules[static_cast<size_t>(step - steps.data())];
    if (m.add_launch_steps == nullptr) continue;
    if (auto added = m.add_launch_steps(*state); !added) {
      services::stop_linked_rescans(*state);  // the rescan the linked step started reads the state
      services::drop_background_work(*state);
      log_error(kLib, "启动步骤失败", {{"step", std::string(step->name)}, debug_field("error", added.error())});
      return launcher_core::err(std::move(added).error());
    }
  }
  return state;
}

launcher_core::Result<std::unique_ptr<AppState>, std::string> run_setup(const SetupInputs& in) {
  const std::vector<Module> modules = all_modules();
  return run_setup(in, modules);
}

}  // namespace launcher_app
