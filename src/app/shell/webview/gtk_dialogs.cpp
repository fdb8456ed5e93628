// The window mode's file and folder choosers: GTK's native choosers (the desktop portal's where
// one runs), over the main window. A command asks from its own thread and waits; the chooser runs
// on the main thread, whose loop keeps serving meanwhile.
#include <future>
#include <list>

#include "app/shell/webview/webview_impl.h"
#include "platform/dialogs.h"

namespace launcher_app::shell::webview {

namespace {

namespace dialogs = launcher_platform::dialogs;
using launcher_core::err;

// Puts the program's file questions to GTK's native choosers and hands back paths, an empty answer
// or an error. The public calls go through ask, which runs the chooser directly on the main
// thread, or from another thread posts it there and blocks on a future. Each posted question has a
// promise in pending_; whoever takes it out under mutex_, settle or close, is the one that answers
// it. Once close has run, later questions from other threads fail at once. install_dialogs
// registers the provider and stores the closure that close_dialogs runs at the end.
enum class Kind { Open, OpenMany, Save, Folder };

class GtkDialogs final : public dialogs::Provider, public std::enable_shared_from_this<GtkDialogs> {
 public:
  GtkDialogs(WebviewShell::Impl& impl) : impl_(impl) {}

  dialogs::Answer pick_file(const dialogs::FileDialog& d) override { return first_of(ask(d, Kind::Open)); }
  dialogs::ManyAnswer pick_files(const dialogs::FileDialog& d) override { return ask(d, Kind::OpenMany); }
  dialogs::Answer save_file(const dialogs::FileDialog& d) override { return first_of(ask(d, Kind::Save)); }
  dialogs::Answer pick_folder(const std::string& title) override {
    return first_of(ask(dialogs::FileDialog{title, std::nullopt, ""}, Kind::Folder));
  }

  // The loop is ending: every open question is answered with an error.
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (auto& p : pending_) p->set_value(err(std::string("启动器窗口已关闭")));
    pending_.clear();
  }

 private:
  using Promise = std::promise<dialogs::ManyAnswer>;

  // Keeps three outcomes apart: an error is passed on, a dismissed chooser gives an empty
  // optional, and a choice gives its first path.
  static dialogs::Answer first_of(dialogs::ManyAnswer many) {
    if (!many) return err(std::move(many).error());
    if (!many.value() || many.value()->empty()) return std::optional<std::filesystem::path>{};
    return std::optional<std::filesystem::path>{many.value()->front()};
  }

  GtkFileChooserNative* make(const dialogs::FileDialog& d, Kind kind) {
    const GtkFileChooserAction action = kind == Kind::Save     ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : kind == Kind::Folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                               : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkWindow* parent = impl_.window != nullptr ? GTK_WINDOW(impl_.window) : nullptr;
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(d.title.c_str(), parent, action, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
    if (kind == Kind::Save) {
      gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
      if (!d.default_name.empty()) gtk_file_chooser_set_current_name(fc, d.default_name.c_str());
    }
    if (kind == Kind::OpenMany) gtk_file_chooser_set_select_multiple(fc, TRUE);
    // A save question ignores start_folder; only the open and folder kinds begin there.
    if (d.start_folder && kind != Kind::Save) gtk_file_chooser_set_current_folder(fc, d.start_folder->c_str());
    if (d.filter && kind != Kind::Folder) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, d.filter->name.c_str());
      // Extensions come without the dot: "zip" becomes the pattern "*.zip". The names below are
      // added as they are, so they match whole file names.
      for (const auto& ext : d.filter->extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
      for (const auto& name : d.filter->names) gtk_file_filter_add_pattern(filter, name.c_str());
      gtk_file_chooser_add_filter(fc, filter);  // takes the filter
    }
    return chooser;
  }

  // The chosen local files in the chooser's order (entries that are no local file are left out).
  static dialogs::ManyAnswer answer_of(GtkFileChooserNative* chooser, gint response) {
    using Paths = std::vector<std::filesystem::path>;
    // Cancelling or closing the chooser is a successful answer without paths, not an error.
    if (response != GTK_RESPONSE_ACCEPT) return std::optional<Paths>{};
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(chooser));
    Paths chosen;
    for (GSList* it = files; it != nullptr; it = it->next) {
      // The path copies the name, so the string can be freed at once; g_slist_free below frees
      // only the list's links.
      chosen.emplace_back(static_cast<char*>(it->data));
      g_free(it->data);
    }
    g_slist_free(files);
    if (chosen.empty()) return std::optional<Paths>{};
    return std::optional<Paths>{std::move(chosen)};
  }

  dialogs::ManyAnswer ask(const dialogs::FileDialog& d, Kind kind) {
    // The main thread must not wait on a future here, because the loop that would run the chooser
    // is its own. gtk_native_dialog_run spins a nested loop instead, and such a question never
    // enters pending_.
    if (impl_.main->on_main_thread()) {
      GtkFileChooserNative* chooser = make(d, kind);
      const gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser));
      auto answer = answer_of(chooser, response);
      g_object_unref(chooser);
      return answer;
    }
    auto promise = std::make_shared<Promise>();
    auto future = promise->get_future();
    {
      // The check and the insertion share one lock with close. Otherwise a promise could be added
      // just after close emptied the list, and its caller would wait forever.
      std::lock_guard lock(mutex_);
      if (closed_) return err(std::string("启动器窗口已关闭"));
      pending_.push_back(promise);
    }
    auto self = shared_from_this();
    // The lambda owns copies of d and the promise: close can answer the question and let ask
    // return while this task is still queued, and by then the caller's d may be gone.
    const bool posted = impl_.main->post([self, d, kind, promise] {
      GtkFileChooserNative* chooser = self->make(d, kind);
      struct Wait {
        std::shared_ptr<GtkDialogs> self;
        std::shared_ptr<Promise> promise;
      };
      // Wait belongs to the signal connection; its destroy notify deletes it when the handler is
      // disconnected, which happens at the latest when the chooser is finalised.
      auto* wait = new Wait{self, promise};
      g_signal_connect_data(
          chooser, "response",
          G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
            auto* w = static_cast<Wait*>(data);
            w->self->settle(w->promise, answer_of(GTK_FILE_CHOOSER_NATIVE(dialog), response));
            g_object_unref(dialog);
          }),
          wait, [](gpointer data, GClosure*) { delete static_cast<Wait*>(data); }, G_CONNECT_DEFAULT);
      gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    });
    // A refused post means no chooser will ever answer, so the promise is settled here. If close
    // got there first, settle finds nothing and the future already holds its error.
    if (!posted) settle(promise, err(std::string("启动器窗口已关闭")));
    return future.get();
  }

  // Answers only a promise that is still pending. A chooser that responds after close finds its
  // promise gone and is ignored; a second set_value would throw std::future_error.
  void settle(const std::shared_ptr<Promise>& promise, dialogs::ManyAnswer answer) {
    std::lock_guard lock(mutex_);
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
      if (*it != promise) continue;
      pending_.erase(it);
      promise->set_value(std::move(answer));
      return;
    }
  }

  WebviewShell::Impl& impl_;
  std::mutex mutex_;  // guards: pending_, closed_
  std::list<std::shared_ptr<Promise>> pending_;
  bool closed_ = false;
};

}  // namespace

std::shared_ptr<launcher_platform::dialogs::Provider> WebviewShell::install_dialogs() {
  auto provider = std::make_shared<GtkDialogs>(*impl_);
  dialogs::set_provider(provider);
  // The closure stored in Impl holds the provider weakly, so it does not extend the provider's
  // life.
  std::weak_ptr<GtkDialogs> weak = provider;
  impl_->close_dialogs = [weak] {
    dialogs::set_provider(nullptr);
    if (auto p = weak.lock()) p->close();
  };
  return provider;
}

void WebviewShell::close_dialogs() {
  if (impl_->close_dialogs) impl_->close_dialogs();
  // Clearing the closure makes a second call do nothing.
  impl_->close_dialogs = nullptr;
}

}  // namespace launcher_app::shell::webview
