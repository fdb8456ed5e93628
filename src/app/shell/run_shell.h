// The shell's run loop for app mode: with the command table and event registry assembled at
// start, builds the runtime, runs the setup sequence, and serves the interface until the
// application ends. On a desktop session (a display is named) the interface runs in the
// launcher's own window (app/shell/webview/); with `browser` set, or without a display, it is
// served through the browser bridge. Installed as StartHooks::run_loop by the entry point.
#pragma once

#include "app/start.h"
#include "app/registry/surface.h"
#include "app/shell/assets.h"

namespace launcher_app::shell {

int run_shell(AppContext& context, AssetTable assets, const registry::CommandSurface& surface, bool browser = false);

// The browser bridge's loop (also the fallback when the window cannot open).
int run_bridge_shell(AppContext& context, AssetTable assets, const registry::CommandSurface& surface);
// The desktop window's loop; nullopt when GTK cannot open the display (nothing was started).
std::optional<int> run_window_shell(AppContext& context, AssetTable assets, const registry::CommandSurface& surface);

// What the window writes in the launcher's folders: its saved size and place in the data folder,
// the web view's profile in the local-data folder.
OwnFiles window_own_files();

// "--browser" after the program's path, not as the value of --play or --world: removed from
// `args`; true when it was there. Arguments of a one-shot switch (`classify_entry`) stay as given.
bool take_browser_flag(std::vector<std::string>& args);

}  // namespace launcher_app::shell
