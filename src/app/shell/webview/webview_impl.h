// The inside of the desktop window, shared by its parts: the page side (scheme, messages, events;
// webview_page.cpp) and the window side (window, geometry, tray, task progress;
// webview_window.cpp). Main thread only, except where a field says otherwise.
#pragma once

#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <mutex>

#include "app/shell/webview/webview_shell.h"

namespace launcher_app::shell::webview {

struct WebviewShell::Impl {
  WebviewOptions options;
  std::shared_ptr<MainThread> main;

  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;
  WebKitSettings* settings = nullptr;

  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::atomic<bool> window_present{false};  // read by any thread

  // The icon of the window and the tray (from the interface's embedded favicon).
  GdkPixbuf* icon = nullptr;
  std::filesystem::path icon_dir;
  AppIndicator* tray = nullptr;
  GtkWidget* tray_menu = nullptr;

  // The geometry the window was built with, then its last normal size and place while shown.
  window::WindowGeometry geometry;
  bool shown_once = false;

  std::function<void()> close_dialogs;

  // Files dragged from outside over the view (webview_drag.cpp).
  bool file_drag_hover = false;
  guint file_drag_leave_timer = 0;
  void attach_drag_signals();
  void end_file_drag_timer();

  std::mutex image_mutex;  // guards: image_handler
  ImageRequestHandler image_handler;

  // Page side (webview_page.cpp).
  void init_page_side();
  void attach_view_signals();
  void deliver_event(const std::string& name, const std::string& payload);
  bool page_is_ours() const;

  // Window side (webview_window.cpp).
  launcher_core::Status<std::string> build();
  void load_icon();
  window::WindowGeometry current_geometry() const;
};

}  // namespace launcher_app::shell::webview
