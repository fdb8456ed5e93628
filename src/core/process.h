// The command for starting a child program without a terminal window (installer processors'
// Java runs): the program, no arguments, the launcher's environment and working folder, default
// streams. On Linux a child never gets a window of its own, so nothing more is set.
#pragma once

#include <string_view>

#include "platform/process.h"

namespace launcher_core::process {

inline launcher_platform::process::Command command_without_window(std::string_view program) {
  launcher_platform::process::Command c;
  c.program = std::string(program);
  return c;
}

}  // namespace launcher_core::process
