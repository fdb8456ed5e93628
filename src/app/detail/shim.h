// Temporary stand-ins for the core logging hook and redaction until they are merged in.
// Everything here goes away once "core/log.h" and "core/redact.h" are available.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace launcher_app::shim {

struct Field {
  std::string name;
  std::string value;
};

void log_error(std::string_view target, std::string_view message, std::vector<Field> fields);
void log_warn(std::string_view target, std::string_view message, std::vector<Field> fields);
std::string redact(std::string_view text);

}  // namespace launcher_app::shim
