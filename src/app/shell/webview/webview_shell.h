// The desktop window: a GTK 3 window with a WebKitGTK webview that runs the interface.
//
// - The interface is served from the custom scheme "orvi" (orvi://app/...): the embedded assets,
//   with the window's content security policy, and the image scheme under /qorn-image/; the
//   scheme "qorn-image" (qorn-image://localhost/...) serves the same images. Nothing else.
// - Commands and events travel over a script message handler with replies that exists only in an
//   isolated script world, whose script is injected into the top frame of our own scheme alone:
//   no other frame or origin can reach it, and the native side refuses a message unless the view
//   shows our scheme. Each call goes to the same CommandGateway the browser bridge uses; events
//   come in through the EventSink and are dispatched to the page.
// - The window "main" (1180 x 760, at least 960 x 620) is created hidden, takes its size and place
//   from ".window-state.json", and is shown when the interface reports ready. The shell is the
//   lifecycle's host (app/window/lifecycle.h): tray icon (StatusNotifierItem through
//   libayatana-appindicator3), destroy and rebuild, timers.
// - Files dragged from other programs onto the view (text/uri-list) are taken by the shell, not
//   by WebKit, so the page never navigates to a dropped file: one enter, one leave (GTK's leave
//   before a drop is swallowed) and the drop with the local paths (other addresses ignored).
// - Navigation never leaves our scheme; secure web addresses open in the user's browser.
//
// Everything here runs on the main thread (the GTK loop), except `emit`, which posts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/main_thread.h"
#include "app/shell/assets.h"
#include "app/shell/bridge.h"
#include "app/shell/gateway.h"
#include "app/shell/window.h"
#include "app/window/lifecycle.h"
#include "app/window/window_state.h"
#include "platform/dialogs.h"

namespace launcher_app::shell::webview {

inline constexpr std::string_view kPageScheme = "orvi";
inline constexpr std::string_view kPageOrigin = "orvi://app";
inline constexpr std::string_view kStartPage = "orvi://app/index.html";
inline constexpr std::string_view kImageScheme = "qorn-image";
inline constexpr std::string_view kWindowTitle = "Orvi Launcher";

// Answers an image request (the path and query after the image prefix) through `reply`, exactly
// once, on any thread: the same shape as the bridge's image handler.
using ImageRequestHandler = std::function<void(std::string path_and_query, std::function<void(ImageResponse)> reply)>;

// The main thread of window mode: the GTK main loop.
class GtkMainThread final : public MainThread {
 public:
  GtkMainThread();  // on the thread that runs the loop
  bool post(std::function<void()> fn) override;
  bool on_main_thread() const override;
  // Refuses later posts; what is queued is dropped with the loop.
  void close();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

enum class FileDrag { Enter, Leave, Drop };

// What the web view keeps in its profile folder (`WebviewOptions::profile_dir`): the folders its
// data manager puts below its base data folder (the page's storage, media keys, local storage,
// databases, the tracking-prevention data, service workers, device id salts).
inline constexpr std::string_view kProfileEntries[] = {"storage",  "mediakeys",      "localstorage",     "databases",
                                                       "itp",      "serviceworkers", "deviceidhashsalts"};

struct WebviewOptions {
  AssetTable assets;
  CommandGateway* gateway = nullptr;            // not owned; outlives the shell
  std::string content_security_policy;          // sent with every page asset
  std::filesystem::path window_state_file;      // .window-state.json in the data folder
  std::filesystem::path profile_dir;            // the webview's own data (local data folder)
  std::filesystem::path cache_dir;              // its cache, and the tray icon's file
  std::function<void()> on_page_load;           // each new load of the interface
  std::function<void()> on_tray_click;          // the tray icon's one action
  std::function<void()> on_window_destroyed;    // the window "main" went (any reason)
  std::function<void(std::optional<int>)> on_exit_request;  // the last window went (no code)
  // Files dragged onto the window from outside; paths only with Drop (main thread).
  std::function<void(FileDrag, std::vector<std::filesystem::path>)> on_file_drag;
};

class WebviewShell final : public ShellWindow, public EventSink, public window::WindowHost {
 public:
  // GTK must be initialised on this thread (gtk_init_check) before.
  static std::shared_ptr<WebviewShell> create(WebviewOptions options, std::shared_ptr<MainThread> main_thread);
  ~WebviewShell() override;

  // Builds the first window (hidden) and starts loading the interface.
  launcher_core::Status<std::string> open();
  void set_image_handler(ImageRequestHandler handler);
  // Makes GTK's choosers the program's file dialogs until `close_dialogs`.
  std::shared_ptr<launcher_platform::dialogs::Provider> install_dialogs();
  // The loop is ending: open choosers answer with an error, the child-process dialogs return.
  void close_dialogs();
  // Saves the geometry of the window, if one exists (at exit).
  void save_geometry_now();

  // ShellWindow
  bool present() const override;
  launcher_core::Status<std::string> unminimize() override;
  launcher_core::Status<std::string> show() override;
  launcher_core::Status<std::string> focus() override;
  launcher_core::Status<std::string> minimize() override;
  launcher_core::Status<std::string> set_progress(TaskbarProgress progress) override;

  // EventSink: posted to the main thread and dispatched to the page; false without a window.
  launcher_core::Result<bool, std::string> emit(std::string_view name, std::string_view payload_json) override;

  // WindowHost
  bool has_window() override { return present(); }
  launcher_core::Status<std::string> show_tray() override;
  launcher_core::Status<std::string> hide_tray() override;
  launcher_core::Status<std::string> save_window_state() override;
  launcher_core::Status<std::string> destroy_window() override;
  void build_window(std::function<void(launcher_core::Status<std::string>)> done) override;
  void show_window() override;
  void after(std::chrono::milliseconds delay, std::function<void()> fn) override;

  struct Impl;
  Impl* impl_for_signals();

 private:
  WebviewShell() = default;
  std::unique_ptr<Impl> impl_;
};

// Window mode is chosen when a display is named (DISPLAY or WAYLAND_DISPLAY not empty) and the
// shell was not asked for the browser.
bool display_available();

// A modal error box on the display (title, error icon, text), returning when it is closed; does
// nothing when GTK cannot open the display.
void show_error_dialog(std::string_view title, std::string_view text);

}  // namespace launcher_app::shell::webview
