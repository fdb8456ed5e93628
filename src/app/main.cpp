// The executable's entry point: one-shot switches first, otherwise the desktop application.
#include <optional>
#include <string>
#include <vector>

#include "app/entry.h"
#include "app/registry/surface.h"
#include "app/shell/run_shell.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  std::optional<launcher_app::registry::CommandSurface> surface;
  launcher_app::StartHooks hooks;
  hooks.register_names = [&surface]() -> std::optional<std::string> {
    auto built = launcher_app::registry::build_command_surface();
    if (!built) return std::move(built).error();
    surface = std::move(built).value();
    return std::nullopt;
  };
  hooks.run_loop = [&surface](launcher_app::AppContext& context) {
    return launcher_app::shell::run_shell(context, launcher_ui::embedded_assets(), *surface);
  };
  return launcher_app::run_entry(args, hooks);
}
