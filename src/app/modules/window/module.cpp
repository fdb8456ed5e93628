// The main window during a game: hidden or minimised as the settings say while the game runs, back
// once it has ended (app/services/main_window.h). Its step sits after the post-exit hook's.
#include "app/services/main_window.h"
#include "app/setup/module.h"

namespace launcher_app::modules::window {

Module module() {
  return Module{.name = "window", .needs = {"sessions", "launch_hooks", "launch_records"}, .add_launch_steps = &services::add_window_steps};
}

}  // namespace launcher_app::modules::window
