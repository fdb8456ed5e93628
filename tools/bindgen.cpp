// Build tool: writes the interface's TypeScript bindings module, generated from the command
// registry and the event catalogue.   orvi-bindgen <output.ts>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "app/registry/surface.h"
#include "app/shell/bindings_ts.h"
#include "app/shell/registry_bindings.h"

int main(int argc, char** argv) {
  auto surface = launcher_app::registry::build_command_surface();
  if (!surface) {
    std::cerr << surface.error() << "\n";
    return 1;
  }
  const auto& commands = *surface->commands;
  const std::string text = launcher_app::shell::render_typescript_bindings(
      launcher_app::shell::catalog_from_registry(commands, commands.types()));
  if (argc < 2) {
    std::cout << text;
    return 0;
  }
  const std::filesystem::path out = argv[1];
  // Leave an unchanged file alone so the interface is not rebuilt for nothing.
  std::ifstream old(out, std::ios::binary);
  std::string before((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
  if (before == text) return 0;
  std::ofstream o(out, std::ios::binary);
  o << text;
  return o ? 0 : 1;
}
