#include "app/shell/run_shell.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "app/services/drops.h"
#include "app/services/linked_roots.h"
#include "app/services/self_update.h"
#include "app/services/start_tasks.h"
#include "app/dispatch.h"
#include "app/events.h"
#include "app/logging.h"
#include "app/main_loop.h"
#include "app/registry/command.h"
#include "app/registry/surface.h"
#include "app/runtime.h"
#include "app/entry.h"
#include "app/setup/setup.h"
#include "app/shell/app_services.h"
#include "app/shell/bridge_sink.h"
#include "app/shell/browser_shell.h"
#include "app/shell/dispatch_gateway.h"
#include "app/shell/webview/webview_shell.h"
#include "app/shell/window.h"
#include "core/json/json.h"

namespace launcher_app::shell {

bool take_browser_flag(std::vector<std::string>& args) {
  // A one-shot switch gets its arguments as they were given.
  if (classify_entry(args) != EntryTask::App) return false;
  bool found = false;
  for (size_t i = 1; i < args.size();) {
    if (args[i] == "--play" || args[i] == "--world") {
      i += 2;  // the switch and its value: an instance or world may be called "--browser"
    } else if (args[i] == "--browser") {
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
      found = true;
    } else {
      ++i;
    }
  }
  return found;
}

int run_shell(AppContext& context, AssetTable assets, const registry::CommandSurface& surface, bool browser) {
  if (!browser && webview::display_available()) {
    if (auto code = run_window_shell(context, assets, surface)) return *code;
    std::fprintf(stderr, "无法打开桌面窗口，改用浏览器界面\n");
  }
  return run_bridge_shell(context, assets, surface);
}

int run_bridge_shell(AppContext& context, AssetTable assets, const registry::CommandSurface& surface) {
  // From here on SIGINT/SIGTERM end the program in order, even while it is still starting.
  ShutdownSignals shutdown;
  auto sink = std::make_shared<BridgeSink>();
  auto emitter = std::make_shared<events::EventEmitter>(surface.events, sink);
  auto window = std::make_shared<BrowserWindow>(*sink);

  auto state = run_setup({.context = &context, .events = emitter, .window = window, .stopping = [&shutdown] { return shutdown.asked(); }});
  if (!state) {
    if (context.second_starts) context.second_starts->install(nullptr);
    log_error("launcher_app_lib::lib", "启动器无法运行", {debug_field("error", state.error())});
    std::fprintf(stderr, "启动器无法运行：%s\n", state.error().c_str());
    return 1;
  }
  // A self-update in place ends the loop; the start then runs the new executable.
  if (auto updates = state.value()->updates) {
    updates->set_restart([&context] {
      context.restart = true;
      request_shutdown();
    });
  }
  Runtime runtime;
  // Inline commands run on the main loop, in order; the bridge's thread only parses and replies.
  auto main_loop_owner = std::make_shared<MainLoop>();
  MainLoop& main_loop = *main_loop_owner;
  if (!main_loop.started() || !runtime.started()) {
    // No thread for the timers or the main loop (the system's limit): nothing could be served.
    if (context.second_starts) context.second_starts->install(nullptr);
    runtime.shutdown();
    // What setup started on the state ends before the state goes.
    services::stop_linked_rescans(*state.value());
    services::drop_background_work(*state.value());
    log_error("launcher_app_lib::lib", "启动器无法运行", {{"error", "无法启动新线程"}});
    std::fprintf(stderr, "启动器无法运行：无法启动新线程\n");
    return 1;
  }
  AppServices app_services(*state.value(), runtime, *emitter);
  state.value()->main_thread = main_loop_owner;
  Poster on_main_loop = [&main_loop](std::function<void()> fn) { main_loop.post(std::move(fn)); };
  Dispatcher dispatcher(surface.commands, *state.value(), runtime.tasks(), runtime.blocking(), on_main_loop);
  DispatchGateway gateway(dispatcher);

  BrowserShellOptions options;
  options.assets = assets;
  options.gateway = &gateway;
  options.on_started = [&](BridgeServer& bridge) {
    sink->attach(&bridge);
    // The image scheme: registered pictures and their thumbnails, read on the blocking pool.
    bridge.set_image_handler(
        [&app_services](std::string target, ImageReply reply) { app_services.serve_image(std::move(target), std::move(reply)); });
    // Files the page uploads (it cannot name paths) are dropped like files on the window.
    // The pieces are written on the task pool, each upload's in the order they came.
    bridge.set_drop_upload_handler([&app = *state.value()](std::string rest, std::string body, BridgeServer::UploadReply reply) {
      services::post_drop_upload(app, std::move(rest), std::move(body), [reply = std::move(reply)](auto answer) {
        if (answer) return reply(BridgeServer::UploadAnswer{200, std::move(answer).value()});
        reply(BridgeServer::UploadAnswer{answer.error().status, launcher_core::json::to_json(answer.error().message)});
      });
    });
#ifdef ORVI_TEST_SEAMS
    bridge.set_test_drag_handler(
        [&app = *state.value()](std::string body) { return services::deliver_test_drag(app, body); });
#endif
    log_info("launcher_app_lib::shell", "浏览器桥已启动", {{"port", std::to_string(bridge.port())}});
    // A later start prints this again for a user who lost the address.
    if (context.handover) {
      std::lock_guard lock(context.handover->mutex);
      context.handover->text = bridge_address_line(bridge);
    }
  };
  // No event may reach the bridge once it is gone: the job and telemetry pumps still run.
  options.on_stopping = [&] { sink->attach(nullptr); };
  // A new page (a reload) reports ready again and is shown by its own app_ready.
  options.on_page_load = [&app = *state.value()] { app.ui_ready = false; };
  options.wait = [&shutdown] { return shutdown.wait(); };
  const int code = run_browser_shell(options);
  // Later starts no longer reach the state, which ends with this function.
  if (context.second_starts) context.second_starts->install(nullptr);
  sink->attach(nullptr);
  app_services.stop();
  main_loop.stop();
  runtime.shutdown();
  services::stop_linked_rescans(*state.value());
  if (auto updates = state.value()->updates) updates->set_restart(nullptr);
  return code;
}

}  // namespace launcher_app::shell
