// Build tool: writes the interface's TypeScript bindings module, generated from the command
// registry and the event catalogue.   orvi-bindgen <output.ts>
// Exactly one argument, a path that does not begin with "-"; anything else is a usage error
// (exit 2) and writes nothing, so an option is never taken for a file name.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string_view>

#include "app/registry/surface.h"
#include "app/shell/bindings_ts.h"
#include "app/shell/registry_bindings.h"

int main(int argc, char** argv) {
  if (argc != 2 || std::string_view(argv[1]).empty() || argv[1][0] == '-') {
    std::cerr << "usage: orvi-bindgen <output.ts>\n";
    return 2;
  }
  auto surface = launcher_app::registry::build_command_surface();
  if (!surface) {
    std::cerr << surface.error() << "\n";
    return 1;
  }
  const auto& commands = *surface->commands;
  const std::string text = launcher_app::shell::render_typescript_bindings(
      launcher_app::shell::catalog_from_registry(commands, commands.types()));
  const std::filesystem::path out = argv[1];
  // Leave an unchanged file alone so the interface is not rebuilt for nothing.
  std::ifstream old(out, std::ios::binary);
  std::string before((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
  if (before == text) return 0;
  std::ofstream o(out, std::ios::binary);
  o << text;
  return o ? 0 : 1;
}
