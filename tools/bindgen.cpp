// Build tool: prints the interface's TypeScript bindings module, generated from the commands the
// launcher registers.   orvi-bindgen <output.ts>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "app/shell/bindings_ts.h"

int main(int argc, char** argv) {
  const std::string text = launcher_app::shell::render_typescript_bindings(launcher_app::shell::interim_catalog());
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
