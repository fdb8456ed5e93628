// The executable's entry point: one-shot switches first, otherwise the desktop application.
#include <string>
#include <vector>

#include "app/entry.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return launcher_app::run_entry(args);
}
