// The executable's entry point: one-shot switches first, otherwise the desktop application.
#include <optional>
#include <string>
#include <vector>

#include "app/entry.h"
#include "app/registry/surface.h"
#include "app/setup/module.h"
#include "app/start.h"
#include "app/shell/run_shell.h"
#include "app/shell/webview/webview_shell.h"
#include "platform/message_box.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  std::optional<launcher_app::registry::CommandSurface> surface;
  launcher_app::StartHooks hooks;
  hooks.restart_args = args;
  // "--browser" picks the browser bridge even on a desktop session; the rest of the start never
  // sees it. The one-shot switches are recognised first, on the arguments as given.
  const bool browser = launcher_app::shell::take_browser_flag(args);
  hooks.register_names = [&surface]() -> std::optional<std::string> {
    auto built = launcher_app::registry::build_command_surface();
    if (!built) return std::move(built).error();
    surface = std::move(built).value();
    return std::nullopt;
  };
  hooks.show_error = [browser](std::string_view title, std::string_view text) {
    launcher_platform::show_message_box(title, text, launcher_platform::MessageIcon::Error);
    if (!browser && launcher_app::shell::webview::display_available()) {
      launcher_app::shell::webview::show_error_dialog(title, text);
    }
  };
  hooks.own_files = launcher_app::own_files_of(launcher_app::all_modules()).add(launcher_app::shell::window_own_files());
  hooks.run_loop = [&surface, browser](launcher_app::AppContext& context) {
    return launcher_app::shell::run_shell(context, launcher_ui::embedded_assets(), *surface, browser);
  };
  // With "--browser" taken the arguments were no one-shot switch's (take_browser_flag leaves
  // those as given): what is left starts the application.
  return browser ? launcher_app::run_app(args, hooks) : launcher_app::run_entry(args, hooks);
}
