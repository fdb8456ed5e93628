#include "app/command_list.h"

#include <cstdio>
#include <cstdlib>

#include "app/registry/command.h"
#include "app/registry/surface.h"

namespace launcher_app {

std::shared_ptr<registry::CommandRegistry> collect_commands() {
  auto reg = std::make_shared<registry::CommandRegistry>();
  // Every area's commands in the command table's order (one list, shared with the surface).
  registry::register_all_commands(*reg);
  if (auto done = reg->finish(); !done) {
    std::fprintf(stderr, "%s\n", done.error().c_str());
    std::abort();
  }
  return reg;
}

}  // namespace launcher_app
