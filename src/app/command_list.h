// The command table of the program: every area's commands registered in the registry's order.
// The dispatcher, the interface bindings (orvi-bindgen) and the command list all come from it.
#pragma once

#include <memory>

namespace launcher_app::registry {
class CommandRegistry;
}

namespace launcher_app {

// Every command of this build, described and checked for duplicate names. A duplicate is a
// programming error and stops the program.
std::shared_ptr<registry::CommandRegistry> collect_commands();

}  // namespace launcher_app
