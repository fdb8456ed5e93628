// Files dragged from other programs onto the view. The shell answers GTK's drag signals itself for
// drags that offer "text/uri-list" and come from outside the view, and stops WebKit's own
// handlers, so the page never navigates to a dropped file. Drags inside the page stay WebKit's.
//
// GTK sends a leave before every drop: the leave is held for a moment and dropped when the drop
// follows, so the page hears one hover off per drag.
#include <gtk/gtk.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/shell/webview/webview_impl.h"

namespace launcher_app::shell::webview {

namespace {

constexpr guint kLeaveHoldMs = 150;
constexpr const char* kUriList = "text/uri-list";

bool offers_files(GtkWidget* widget, GdkDragContext* context) {
  // A drag started in the page itself is WebKit's to handle.
  if (gtk_drag_get_source_widget(context) == widget) return false;
  const GdkAtom uri_list = gdk_atom_intern_static_string(kUriList);
  for (GList* t = gdk_drag_context_list_targets(context); t != nullptr; t = t->next) {
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
  }
  return false;
}

void notify(WebviewShell::Impl& impl, FileDrag kind, std::vector<std::filesystem::path> paths = {}) {
  if (impl.options.on_file_drag) impl.options.on_file_drag(kind, std::move(paths));
}

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  auto& impl = *static_cast<WebviewShell::Impl*>(data);
  if (!offers_files(widget, context)) return FALSE;
  impl.end_file_drag_timer();  // a leave then a motion again: still the same hover
  if (!impl.file_drag_hover) {
    impl.file_drag_hover = true;
    notify(impl, FileDrag::Enter);
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

gboolean on_leave_held(gpointer data) {
  auto& impl = *static_cast<WebviewShell::Impl*>(data);
  impl.file_drag_leave_timer = 0;
  if (impl.file_drag_hover) {
    impl.file_drag_hover = false;
    notify(impl, FileDrag::Leave);
  }
  return G_SOURCE_REMOVE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
  auto& impl = *static_cast<WebviewShell::Impl*>(data);
  if (!impl.file_drag_hover || !offers_files(widget, context)) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  impl.end_file_drag_timer();
  impl.file_drag_leave_timer = g_timeout_add(kLeaveHoldMs, on_leave_held, &impl);
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  auto& impl = *static_cast<WebviewShell::Impl*>(data);
  if (!offers_files(widget, context)) return FALSE;
  impl.end_file_drag_timer();
  impl.file_drag_hover = false;  // the drop itself turns the hover off
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriList), time);
  return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
                           guint time, gpointer data) {
  auto& impl = *static_cast<WebviewShell::Impl*>(data);
  if (!offers_files(widget, context)) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  std::vector<std::filesystem::path> paths;
  if (gchar** uris = gtk_selection_data_get_uris(selection)) {
    for (gchar** u = uris; *u != nullptr; ++u) {
      // Only local files; web addresses and other schemes are ignored.
      if (gchar* file = g_filename_from_uri(*u, nullptr, nullptr)) {
        paths.emplace_back(file);
        g_free(file);
      }
    }
    g_strfreev(uris);
  }
  gtk_drag_finish(context, !paths.empty(), FALSE, time);
  // Nothing local (web addresses only): the hover ends and nothing is read.
  if (paths.empty()) {
    notify(impl, FileDrag::Leave);
    return;
  }
  notify(impl, FileDrag::Drop, std::move(paths));
}

}  // namespace

void WebviewShell::Impl::end_file_drag_timer() {
  if (file_drag_leave_timer != 0) g_source_remove(file_drag_leave_timer);
  file_drag_leave_timer = 0;
}

void WebviewShell::Impl::attach_drag_signals() {
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), this);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), this);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), this);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), this);
}

}  // namespace launcher_app::shell::webview
