#include "app/shell/run_shell.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "app/services/images.h"
#include "app/services/network.h"
#include "app/dispatch.h"
#include "app/event_pumps.h"
#include "core/jobs/job_center.h"
#include "app/events.h"
#include "app/logging.h"
#include "app/main_loop.h"
#include "app/services/downloads.h"
#include "app/registry/command.h"
#include "app/registry/surface.h"
#include "app/runtime.h"
#include "core/auth/accounts.h"
#include "app/setup/setup.h"
#include "app/shell/bridge_sink.h"
#include "app/shell/browser_shell.h"
#include "app/shell/dispatch_gateway.h"
#include "app/shell/window.h"

namespace launcher_app::shell {

int run_shell(AppContext& context, AssetTable assets, const registry::CommandSurface& surface) {
  // From here on SIGINT/SIGTERM end the program in order, even while it is still starting.
  ShutdownSignals shutdown;
  auto sink = std::make_shared<BridgeSink>();
  auto emitter = std::make_shared<events::EventEmitter>(surface.events, sink);
  auto window = std::make_shared<BrowserWindow>(*sink);

  auto state = run_setup({&context, emitter, window});
  if (!state) {
    if (context.second_starts) context.second_starts->install(nullptr);
    log_error("launcher_app_lib::lib", "启动器无法运行", {debug_field("error", state.error())});
    std::fprintf(stderr, "启动器无法运行：%s\n", state.error().c_str());
    return 1;
  }
  Runtime runtime;
  // Job bodies and other detached work run on the task pool.
  state.value()->spawn = runtime.tasks();
  events::spawn_job_event_pump<launcher_core::jobs::JobSnapshot>(state.value()->jobs->subscribe(), *emitter,
                                                                  runtime.tasks());
  // Live transfer telemetry for the interface, on the task pool until it stops.
  events::spawn_telemetry_pump(
      runtime.task_pool(),
      std::make_shared<events::TelemetryPump>(launcher_app::services::telemetry_sources(*state.value()), *emitter),
      launcher_core::system_clock());
  // The refetch body of jobs_retry_failed, and the orphan-segment sweep 15 seconds after start.
  auto stopping = std::make_shared<std::atomic<bool>>(false);
  services::start_download_services(*state.value(), runtime.tasks(), runtime.blocking(), stopping);
  // Inline commands run on the main loop, in order; the bridge's thread only parses and replies.
  MainLoop main_loop;
  Poster on_main_loop = [&main_loop](std::function<void()> fn) { main_loop.post(std::move(fn)); };
  Dispatcher dispatcher(surface.commands, *state.value(), runtime.tasks(), runtime.blocking(), on_main_loop);
  DispatchGateway gateway(dispatcher);

  BrowserShellOptions options;
  options.assets = assets;
  options.gateway = &gateway;
  options.on_started = [&](BridgeServer& bridge) {
    sink->attach(&bridge);
    // The image scheme: registered pictures and their thumbnails, read on the blocking pool.
    bridge.set_image_handler([&app = *state.value(), blocking = runtime.blocking()](std::string target,
                                                                                  ImageReply reply) {
      blocking([&app, target = std::move(target), reply = std::move(reply)] {
        auto answer = services::serve_image_request(app, target);
        reply(ImageResponse{answer.status, std::move(answer.content_type), std::move(answer.body)});
      });
    });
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
  stopping->store(true);
  main_loop.stop();
  // A sign-in waiting for the browser, or a refresh waiting for its lock, ends now.
  if (state.value()->accounts) state.value()->accounts->shutdown();
  runtime.shutdown();
  return code;
}

}  // namespace launcher_app::shell
