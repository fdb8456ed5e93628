// Window mode: the GTK main loop on the process's first thread is the application's main thread
// (inline commands and every window change run there); the runtime's pools do the rest. The
// window is built hidden, the lifecycle shows it when the interface reports ready (or after five
// seconds), and the loop ends when the window closes while shown, on SIGINT/SIGTERM, or for a
// restart after a self-update.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "app/dispatch.h"
#include "app/events.h"
#include "app/logging.h"
#include "app/registry/surface.h"
#include "app/runtime.h"
#include "app/services/start_tasks.h"
#include "app/services/drops.h"
#include "app/services/linked_roots.h"
#include "app/services/main_window.h"
#include "app/services/self_update.h"
#include "app/setup/setup.h"
#include "app/shell/app_services.h"
#include "app/shell/dispatch_gateway.h"
#include "app/shell/run_shell.h"
#include "app/shell/webview/webview_shell.h"
#include "app/state.h"
#include "app/window/lifecycle.h"
#include "core/jobs/job_center.h"

namespace launcher_app::shell {

namespace {

constexpr std::string_view kTarget = "launcher_app_lib::shell";

// Events go to the window's page once the window exists; before that (and while the interface is
// released) nobody listens, which is no failure. A window that could not take one is a failure,
// which the emitter logs.
class WindowSink final : public events::EventSink {
 public:
  void attach(webview::WebviewShell* shell) { shell_.store(shell); }
  launcher_core::Status<std::string> deliver(std::string_view name, std::string_view payload) override {
    auto* shell = shell_.load();
    if (shell == nullptr) return launcher_core::ok_unit();
    auto sent = shell->emit(name, payload);
    if (!sent) return launcher_core::err(std::move(sent).error());
    return launcher_core::ok_unit();
  }

 private:
  std::atomic<webview::WebviewShell*> shell_{nullptr};
};

struct Loop {
  int code = 0;
  bool running = false;
  void quit(int exit_code) {
    if (!running) return;
    code = exit_code;
    running = false;
    gtk_main_quit();
  }
};

#ifdef ORVI_TEST_SEAMS
// The test build's stand-in for a game session: SIGUSR1 releases the interface as a session
// that reached a playable screen would, SIGUSR2 restores it as that session's exit would.
void install_stand_in_session(AppState& state) {
  static std::atomic<std::uint64_t> last_token{0};
  g_unix_signal_add(
      SIGUSR1,
      [](gpointer data) -> gboolean {
        auto& app = *static_cast<AppState*>(data);
        last_token = services::next_release_token();
        services::release_launcher_ui(app, last_token);
        return G_SOURCE_CONTINUE;
      },
      &state);
  g_unix_signal_add(
      SIGUSR2,
      [](gpointer data) -> gboolean {
        services::send_main_window_op(*static_cast<AppState*>(data), true, last_token);
        return G_SOURCE_CONTINUE;
      },
      &state);
}
#endif

}  // namespace

OwnFiles window_own_files() {
  OwnFiles own{.data = {kWindowStateFile}};
  own.local.assign(std::begin(webview::kProfileEntries), std::end(webview::kProfileEntries));
  return own;
}

std::optional<int> run_window_shell(AppContext& context, AssetTable assets, const registry::CommandSurface& surface) {
  if (!gtk_init_check(nullptr, nullptr)) return std::nullopt;

  auto main = std::make_shared<webview::GtkMainThread>();
  Loop loop;
  // From here on SIGINT/SIGTERM end the program in order (a request with an exit code).
  for (int signo : {SIGINT, SIGTERM}) {
    g_unix_signal_add(
        signo,
        [](gpointer data) -> gboolean {
          static_cast<Loop*>(data)->quit(0);
          return G_SOURCE_CONTINUE;
        },
        &loop);
  }

  auto sink = std::make_shared<WindowSink>();
  auto emitter = std::make_shared<events::EventEmitter>(surface.events, sink);
  auto setup = run_setup({&context, emitter, nullptr});
  if (!setup) {
    log_error("launcher_app_lib::lib", "启动器无法运行", {debug_field("error", setup.error())});
    std::fprintf(stderr, "启动器无法运行：%s\n", setup.error().c_str());
    return 1;
  }
  AppState& state = *setup.value();
  state.main_thread = main;

  Runtime runtime;
  if (!runtime.started()) {
    runtime.shutdown();
    // What setup started on the state ends before the state goes.
    services::stop_linked_rescans(state);
    services::drop_background_work(state);
    log_error("launcher_app_lib::lib", "启动器无法运行", {{"error", "无法启动新线程"}});
    std::fprintf(stderr, "启动器无法运行：无法启动新线程\n");
    return 1;
  }
  AppServices app_services(state, runtime, *emitter);
  Poster on_main = [main](std::function<void()> fn) { main->post(std::move(fn)); };
  Dispatcher dispatcher(surface.commands, state, runtime.tasks(), runtime.blocking(), on_main);
  DispatchGateway gateway(dispatcher);

  webview::WebviewOptions options;
  options.assets = assets;
  options.gateway = &gateway;
  options.content_security_policy = window_content_security_policy();
  options.window_state_file = context.folders.data / kWindowStateFile;
  options.profile_dir = context.folders.local_data;
  options.cache_dir = context.folders.cache;
  // A new page (a reload) reports ready again and is shown by its own app_ready.
  options.on_page_load = [&state] { state.ui_ready = false; };
  options.on_tray_click = [&state] { services::send_main_window_op(state, false, 0); };
  options.on_file_drag = [&state](webview::FileDrag kind, std::vector<std::filesystem::path> paths) {
    using services::DragEventKind;
    const DragEventKind event = kind == webview::FileDrag::Enter  ? DragEventKind::Enter
                                : kind == webview::FileDrag::Leave ? DragEventKind::Leave
                                                                   : DragEventKind::Drop;
    services::on_drag_drop(state, event, std::move(paths));
  };
  options.on_window_destroyed = [&state] {
    if (auto lifecycle = state.main_window) lifecycle->on_destroyed();
  };
  options.on_exit_request = [&state, &loop](std::optional<int> code) {
    auto lifecycle = state.main_window;
    if (!lifecycle || lifecycle->allow_exit(code)) loop.quit(code.value_or(0));
  };
  auto shell = webview::WebviewShell::create(std::move(options), main);
  state.window = shell;
  state.main_window = std::make_shared<window::MainWindow>(
      *shell, state.ui_ready, [&state](bool listening) { services::set_handover_listening(state, listening); });
  shell->install_dialogs();
  if (state.updates) {
    state.updates->set_restart([main, &loop, &context] {
      main->post([&loop, &context] {
        context.restart = true;
        loop.quit(0);
      });
    });
  }
#ifdef ORVI_TEST_SEAMS
  install_stand_in_session(state);
#endif

  // The image scheme: registered pictures and their thumbnails, read on the blocking pool.
  shell->set_image_handler(
      [&app_services](std::string target, ImageReply reply) { app_services.serve_image(std::move(target), std::move(reply)); });

  int code = 0;
  if (auto opened = shell->open(); !opened) {
    log_error(kTarget, "找不到主窗口", {debug_field("error", opened.error())});
    std::fprintf(stderr, "启动器无法运行：%s\n", opened.error().c_str());
    code = 1;
  } else {
    sink->attach(shell.get());
    state.main_window->arm_ready_timeout();
    log_info(kTarget, "桌面窗口已打开");
    loop.running = true;
    gtk_main();
    code = loop.code;
    shell->save_geometry_now();
  }

  sink->attach(nullptr);
  shell->close_dialogs();
  main->close();
  app_services.stop();
  runtime.shutdown();
  services::stop_linked_rescans(state);
  if (state.updates) state.updates->set_restart(nullptr);
  state.main_window.reset();
  state.window.reset();
  return code;
}

}  // namespace launcher_app::shell
