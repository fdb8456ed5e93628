// The executable's entry point: one-shot switches first, otherwise the desktop application.
#include <string>
#include <vector>

#include "app/entry.h"
#include "app/shell/run_shell.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  launcher_app::StartHooks hooks;
  hooks.run_loop = [](launcher_app::AppContext& context) {
    return launcher_app::shell::run_shell(context, launcher_ui::embedded_assets());
  };
  return launcher_app::run_entry(args, hooks);
}
