// The launcher itself: the version, the event emitter, the main window and its backdrop, the data
// folder, the start from a desktop shortcut ("--play <instance>" and optionally "--world
// <folder>"), and the local paths (gpu-preferences.json, the Downloads folder). Every other step
// builds on it.
#include "app/logging.h"
#include "app/setup/module.h"
#include "app/setup/setup.h"
#include "core/launch/gpu.h"
#include "platform/folders.h"

namespace launcher_app::modules::launcher {

namespace {

launcher_core::Status<std::string> setup(SetupContext& s) {
  s.state.version = s.in.version;
  s.state.events = s.in.events;
  s.state.shell_pack = s.app.shell_pack;
  s.state.earlier_data = s.app.earlier_data;
  s.state.pending_play = std::make_shared<PendingPlay>();
  const auto& args = s.app.args;
  const std::vector<std::string> rest(args.size() > 1 ? args.begin() + 1 : args.end(), args.end());
  if (auto instance = flag_value(rest, "--play")) {
    auto world = flag_value(rest, "--world");
    log_info("launcher_app_lib::shortcuts", "从桌面快捷方式启动",
             {debug_field("instance", *instance), debug_field("world", world.value_or(""))});
    s.state.pending_play->queue.push_back({*instance, world});
    s.state.pending_play->from_shortcut = true;
  }
  log_info("launcher_app_lib::lib", "启动器启动", {{"version", s.in.version}});

  // The main window; no Mica effect outside Windows 11.
  s.state.window = s.in.window;
  s.state.window_backdrop.set(Backdrop::Solid);
  s.state.data_dir = s.app.folders.data;

  // gpu-preferences.json is read only when a preference is applied.
  s.state.gpu_preferences =
      std::make_shared<launcher_core::launch::gpu::GpuLedger>(s.state.data_dir / std::string(launcher_core::launch::gpu::kLedgerFileName));
  s.state.system_downloads_dir = launcher_platform::downloads_dir();
  return launcher_core::ok_unit();
}

}  // namespace

// The GPU ledger: what the launcher applied, withdrawn when the setting is turned off.
Module module() { return Module{.name = "launcher", .setup = &setup, .own_files = {.data = {launcher_core::launch::gpu::kLedgerFileName}}}; }

}  // namespace launcher_app::modules::launcher
