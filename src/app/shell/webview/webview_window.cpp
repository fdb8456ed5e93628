// The window side of the desktop window: building and destroying the window "main", its size and
// place, the window requests of the commands, the tray icon and the task progress.
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "app/logging.h"
#include "app/shell/webview/webview_impl.h"

namespace launcher_app::shell::webview {

namespace {

using launcher_core::err;
using launcher_core::ok_unit;
using launcher_core::Status;

constexpr std::string_view kWebviewWindowTarget = "launcher_app_lib::window";
// Names both the PNG that load_icon writes and the icon the tray indicator looks up in icon_dir,
// so the two must stay equal.
constexpr const char* kIconName = "orvi-launcher";
constexpr const char* kTrayId = "playing";
constexpr const char* kTrayTitle = "Orvi";
constexpr const char* kLauncherEntry = "application://orvi-launcher.desktop";

// Takes ownership of the error: the text is copied before g_clear_error frees it, so the caller's
// pointer is dead afterwards. A null error, or one without a message, gives the fallback text.
std::string take_error(GError* error) {
  std::string text = error && error->message ? error->message : "未知错误";
  g_clear_error(&error);
  return text;
}

// The desktop's tray area: a StatusNotifierWatcher on the session bus.
Status<std::string> tray_area_present() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) return err("没有会话总线：" + take_error(error));
  // Blocks the calling thread for up to 1000 ms. The floating argument tuple is consumed by the
  // call, while the answer is ours to unref.
  GVariant* answer = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000,
      nullptr, &error);
  g_object_unref(bus);
  if (answer == nullptr) return err("问不到托盘区：" + take_error(error));
  gboolean present = FALSE;
  g_variant_get(answer, "(b)", &present);
  g_variant_unref(answer);
  if (!present) return err(std::string("桌面没有托盘区（会话总线上没有 StatusNotifierWatcher）"));
  return ok_unit();
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  // The player closes the window: keep its geometry, then let it go.
  auto& shell = *static_cast<WebviewShell*>(data);
  // Saving has to happen here: by the time on_destroy has run, the window pointer is null and
  // save_geometry_now returns early. FALSE then lets GTK's default handler destroy the window.
  shell.save_geometry_now();
  return FALSE;
}

gboolean on_configure(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto& impl = *static_cast<WebviewShell::Impl*>(data);
  // While maximized or fullscreen the stored size stays untouched, so the file keeps the size to
  // go back to. A 1200x800 window whose maximized flag is set still has 1200x800 in geometry when
  // a 1920x1080 event comes in.
  if (!gtk_widget_get_visible(widget) || impl.geometry.maximized || impl.geometry.fullscreen) return FALSE;
  gint w = 0, h = 0, x = 0, y = 0;
  gtk_window_get_size(GTK_WINDOW(widget), &w, &h);
  gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
  impl.geometry.width = w;
  impl.geometry.height = h;
  impl.geometry.x = x;
  impl.geometry.y = y;
  return FALSE;
}

// Keeps the two flags that on_configure tests before it accepts a new size. Both are read from the
// full new state, not from the changed bits, so leaving a state clears its flag.
gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto& impl = *static_cast<WebviewShell::Impl*>(data);
  impl.geometry.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  impl.geometry.fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

// Reached by the player's close and by destroy_window, but not from the destructor, which
// disconnects it first. The pointers are cleared before the callbacks run, so a callback that
// calls back into the shell finds no window instead of a dying one.
void on_destroy(GtkWidget*, gpointer data) {
  auto& shell = *static_cast<WebviewShell*>(data);
  auto& impl = *shell.impl_for_signals();
  impl.window = nullptr;
  impl.view = nullptr;
  impl.end_file_drag_timer();
  impl.file_drag_hover = false;
  impl.window_present.store(false);
  if (impl.options.on_window_destroyed) impl.options.on_window_destroyed();
  // The only window has gone: the shell asks to exit, without an exit code.
  if (impl.options.on_exit_request) impl.options.on_exit_request(std::nullopt);
}

void on_tray_item(GtkMenuItem*, gpointer data) {
  auto& impl = *static_cast<WebviewShell::Impl*>(data);
  if (impl.options.on_tray_click) impl.options.on_tray_click();
}

}  // namespace

// ---- the main thread ----

struct GtkMainThread::State {
  // The owner needs no lock: it is set once in the constructor and only read afterwards.
  std::mutex mutex;  // guards: open
  bool open = true;
  GThread* owner = nullptr;
};

// The constructing thread becomes the main thread, so this object must be created on the thread
// that runs the GTK loop.
GtkMainThread::GtkMainThread() : state_(std::make_shared<State>()) { state_->owner = g_thread_self(); }

// Queues fn for one run in the GTK loop and may be called from other threads. False means that
// close() came first and fn is dropped without running.
bool GtkMainThread::post(std::function<void()> fn) {
  // Held over both the check and the queueing, so close() cannot slip in between: once it returns,
  // no further task is queued.
  std::lock_guard lock(state_->mutex);
  if (!state_->open) return false;
  // A GLib callback carries one pointer, so the function moves to the heap. The destroy notify
  // frees it, whether the source ran or was removed before its turn.
  auto* box = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      box, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  return true;
}

bool GtkMainThread::on_main_thread() const { return g_thread_self() == state_->owner; }

// Refuses later posts but does not cancel tasks that are already queued.
void GtkMainThread::close() {
  std::lock_guard lock(state_->mutex);
  state_->open = false;
}

bool display_available() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as no display. This looks at the environment and
    // opens no connection.
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

void show_error_dialog(std::string_view title, std::string_view text) {
  // Unlike gtk_init, the check variant returns false without a usable display instead of ending
  // the process.
  if (!gtk_init_check(nullptr, nullptr)) return;
  // The text goes through "%s", so a percent sign in it is printed as it stands and not read as a
  // format.
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s",
                                          std::string(text).c_str());
  gtk_window_set_title(GTK_WINDOW(box), std::string(title).c_str());
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
}

// ---- the shell ----

std::shared_ptr<WebviewShell> WebviewShell::create(WebviewOptions options, std::shared_ptr<MainThread> main_thread) {
  std::shared_ptr<WebviewShell> shell(new WebviewShell());
  shell->impl_ = std::make_unique<Impl>();
  // The options must be in place before load_icon, which reads the assets and the cache folder
  // from them. No window exists until open() or build_window().
  shell->impl_->options = std::move(options);
  shell->impl_->main = std::move(main_thread);
  shell->impl_->init_page_side();
  shell->impl_->load_icon();
  return shell;
}

WebviewShell::~WebviewShell() {
  if (!impl_) return;
  impl_->end_file_drag_timer();
  if (impl_->window != nullptr) {
    // Handlers were connected with two different data pointers, the shell and its Impl, so both
    // are disconnected. Otherwise gtk_widget_destroy would run on_destroy and request an exit from
    // a half-destroyed shell.
    g_signal_handlers_disconnect_by_data(impl_->window, this);
    g_signal_handlers_disconnect_by_data(impl_->window, impl_.get());
    gtk_widget_destroy(impl_->window);
  }
  if (impl_->tray != nullptr) g_object_unref(impl_->tray);
  if (impl_->icon != nullptr) g_object_unref(impl_->icon);
  if (impl_->settings != nullptr) g_object_unref(impl_->settings);
  if (impl_->content != nullptr) g_object_unref(impl_->content);
  if (impl_->context != nullptr) g_object_unref(impl_->context);
}

WebviewShell::Impl* WebviewShell::impl_for_signals() { return impl_.get(); }

// Fills icon for the window and icon_dir for the tray. Each failure just leaves one or both empty:
// the window then goes without an icon, and show_tray reports an error.
void WebviewShell::Impl::load_icon() {
  // A PNG drawn from the favicon at build time: gdk-pixbuf reads PNG itself, where an SVG would
  // map an SVG renderer into the launcher for the rest of its life.
  const EmbeddedAsset* asset = find_asset(options.assets, "/favicon.png");
  if (asset == nullptr) return;
  auto png = gunzip_asset(*asset);
  if (!png) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png->data()), png->size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    // The loader owns the pixbuf it hands out, so an extra reference keeps it alive past the unref
    // below.
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) icon = GDK_PIXBUF(g_object_ref(pixbuf));
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  if (icon == nullptr) return;
  // The tray host reads the icon from a file of its own.
  icon_dir = options.cache_dir / "icons";
  std::error_code ec;
  std::filesystem::create_directories(icon_dir, ec);
  std::filesystem::remove(icon_dir / (std::string(kIconName) + ".svg"), ec);  // an earlier version's
  std::ofstream out(icon_dir / (std::string(kIconName) + ".png"), std::ios::binary | std::ios::trunc);
  out.write(png->data(), static_cast<std::streamsize>(png->size()));
  // An empty icon_dir marks the file as unusable for show_tray, while the icon in memory still
  // serves the window.
  if (!out) icon_dir.clear();
}

// Creates the window with its saved geometry and starts loading the page, but leaves the window
// itself hidden until show(). The signal handlers are connected by open() afterwards.
Status<std::string> WebviewShell::Impl::build() {
  geometry = window::load_window_geometry(options.window_state_file, "main");
  GtkWindow* win = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(win, std::string(kWindowTitle).c_str());
  if (icon != nullptr) gtk_window_set_icon(win, icon);
  GdkGeometry hints{};
  hints.min_width = window::kMinWidth;
  hints.min_height = window::kMinHeight;
  gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_default_size(win, geometry.width, geometry.height);
  // A position is applied when both coordinates are known; otherwise the window manager places the
  // window.
  if (geometry.x && geometry.y) gtk_window_move(win, *geometry.x, *geometry.y);
  gtk_window_set_decorated(win, geometry.decorated);
  // Asked for before the window is shown, GTK applies these states when it appears. The default
  // size set above remains the size to return to.
  if (geometry.maximized) gtk_window_maximize(win);
  if (geometry.fullscreen) gtk_window_fullscreen(win);

  // The web context and the content manager can be given to a web view only at construction, hence
  // g_object_new with properties.
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                      "settings", settings, nullptr));
  // Attached before the load below, so that its first signals are not missed.
  attach_view_signals();
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  window = GTK_WIDGET(win);
  window_present.store(true);
  // Until show() sets this, save_geometry_now writes nothing, so a window that was never shown
  // cannot overwrite the saved geometry.
  shown_once = false;
  webkit_web_view_load_uri(view, std::string(kStartPage).c_str());
  return ok_unit();
}

window::WindowGeometry WebviewShell::Impl::current_geometry() const {
  window::WindowGeometry g = geometry;
  // Decoration is asked from the live window because neither geometry handler tracks it.
  if (window != nullptr) g.decorated = gtk_window_get_decorated(GTK_WINDOW(window));
  return g;
}

// Expects that no window is open, which build_window checks first. The data pointer of each
// handler must match the cast inside it: the shell for the first two, the Impl for the others.
Status<std::string> WebviewShell::open() {
  if (auto built = impl_->build(); !built) return built;
  g_signal_connect(impl_->window, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(impl_->window, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(impl_->window, "configure-event", G_CALLBACK(on_configure), impl_.get());
  g_signal_connect(impl_->window, "window-state-event", G_CALLBACK(on_window_state), impl_.get());
  return ok_unit();
}

void WebviewShell::save_geometry_now() {
  if (impl_->window == nullptr || !impl_->shown_once) return;
  // A failed save is logged and goes no further, so it cannot keep the window from closing.
  if (auto saved = save_window_state(); !saved) {
    log_warn(kWebviewWindowTarget, "保存窗口状态失败", {debug_field("error", saved.error())});
  }
}

// ---- ShellWindow ----

bool WebviewShell::present() const { return impl_->window_present.load(); }

Status<std::string> WebviewShell::unminimize() {
  if (impl_->window == nullptr) return err(std::string("没有主窗口"));
  gtk_window_deiconify(GTK_WINDOW(impl_->window));
  return ok_unit();
}

Status<std::string> WebviewShell::show() {
  if (impl_->window == nullptr) return err(std::string("没有主窗口"));
  gtk_widget_show(impl_->window);
  impl_->shown_once = true;
  return ok_unit();
}

// Asks the window manager to raise the window and give it the keyboard; the manager may decline.
Status<std::string> WebviewShell::focus() {
  if (impl_->window == nullptr) return err(std::string("没有主窗口"));
  gtk_window_present(GTK_WINDOW(impl_->window));
  return ok_unit();
}

Status<std::string> WebviewShell::minimize() {
  if (impl_->window == nullptr) return err(std::string("没有主窗口"));
  gtk_window_iconify(GTK_WINDOW(impl_->window));
  return ok_unit();
}

// The progress on the launcher's icon in docks and task bars that follow the launcher-entry
// convention (a signal on the session bus); an indeterminate state has no form there and shows
// no bar.
Status<std::string> WebviewShell::set_progress(TaskbarProgress progress) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) return err("没有会话总线：" + take_error(error));
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  const bool visible = progress.status == TaskbarProgress::Status::Normal;
  g_variant_builder_add(&props, "{sv}", "progress-visible", g_variant_new_boolean(visible));
  // The convention wants a fraction: 45 percent is sent as 0.45, and a hidden bar as 0.0.
  g_variant_builder_add(&props, "{sv}", "progress", g_variant_new_double(visible ? progress.percent / 100.0 : 0.0));
  // No destination name means a broadcast, so success says that the signal was sent, not that a
  // dock showed it. Building the tuple consumes props, which needs no clearing.
  const gboolean sent = g_dbus_connection_emit_signal(bus, nullptr, "/org/orvi/launcher", "com.canonical.Unity.LauncherEntry",
                                                      "Update", g_variant_new("(sa{sv})", kLauncherEntry, &props), &error);
  g_object_unref(bus);
  if (!sent) return err(take_error(error));
  return ok_unit();
}

// ---- WindowHost ----

Status<std::string> WebviewShell::show_tray() {
  if (impl_->icon == nullptr || impl_->icon_dir.empty()) return err(std::string("启动器没有窗口图标"));
  // Asked on every call, since the tray area can come or go while the launcher runs.
  if (auto area = tray_area_present(); !area) return area;
  // The indicator and its menu are built once and then kept: hide_tray merely makes them passive,
  // and a later call activates the same ones again.
  if (impl_->tray == nullptr) {
    impl_->tray = app_indicator_new_with_path(kTrayId, kIconName, APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                              impl_->icon_dir.c_str());
    app_indicator_set_title(impl_->tray, kTrayTitle);
    // The indicator protocol opens a menu on a click; its one entry brings the launcher back, and
    // a middle click does the same directly.
    impl_->tray_menu = gtk_menu_new();
    GtkWidget* item = gtk_menu_item_new_with_label("显示启动器");
    g_signal_connect(item, "activate", G_CALLBACK(on_tray_item), impl_.get());
    gtk_menu_shell_append(GTK_MENU_SHELL(impl_->tray_menu), item);
    // Menu items start hidden, so without this the menu would open empty.
    gtk_widget_show_all(impl_->tray_menu);
    app_indicator_set_menu(impl_->tray, GTK_MENU(impl_->tray_menu));
    app_indicator_set_secondary_activate_target(impl_->tray, item);
  }
  app_indicator_set_status(impl_->tray, APP_INDICATOR_STATUS_ACTIVE);
  return ok_unit();
}

Status<std::string> WebviewShell::hide_tray() {
  // Hiding a tray icon that was never created counts as success.
  if (impl_->tray != nullptr) app_indicator_set_status(impl_->tray, APP_INDICATOR_STATUS_PASSIVE);
  return ok_unit();
}

// Unlike save_geometry_now, this returns the failure to the caller and does not ask whether the
// window was ever shown.
Status<std::string> WebviewShell::save_window_state() {
  if (impl_->window == nullptr) return err(std::string("没有主窗口"));
  return window::save_window_geometry(impl_->options.window_state_file, "main", impl_->current_geometry());
}

Status<std::string> WebviewShell::destroy_window() {
  if (impl_->window == nullptr) return err(std::string("没有主窗口"));
  // The handler runs inside this call, so the window pointer is already null on return. No
  // "delete-event" is sent this way, so on_delete does not save the geometry.
  gtk_widget_destroy(impl_->window);  // "destroy" reports it
  return ok_unit();
}

void WebviewShell::build_window(std::function<void(Status<std::string>)> done) {
  // GTK builds windows on its own thread, the main one; the outcome still arrives as a step of
  // its own, after what is queued.
  Status<std::string> outcome = impl_->window != nullptr ? Status<std::string>(ok_unit()) : open();
  if (!impl_->main->post([done = std::move(done), outcome = std::move(outcome)]() mutable { done(std::move(outcome)); })) {
    log_warn(kWebviewWindowTarget, "窗口操作没有送到主线程", {{"error", "主线程的事件循环已经结束"}});
  }
}

void WebviewShell::show_window() {
  // All three calls run while the array is filled, in the order written, and a failure does not
  // stop the next. Without a window this logs three warnings.
  const std::pair<Status<std::string>, const char*> steps[] = {
      {unminimize(), "取消最小化"}, {show(), "显示"}, {focus(), "聚焦"}};
  for (const auto& [status, action] : steps) {
    if (!status) log_warn(kWebviewWindowTarget, "主窗口操作失败", {debug_field("error", status.error()), {"action", action}});
  }
}

// Runs fn once on the main loop after at least the delay, which must not be negative because it is
// cast to an unsigned count. There is no handle to cancel it, so whatever fn captures must still
// be valid then.
void WebviewShell::after(std::chrono::milliseconds delay, std::function<void()> fn) {
  auto* box = new std::function<void()>(std::move(fn));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      box, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace launcher_app::shell::webview
