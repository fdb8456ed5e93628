/*
 * Both level functions go through one formatter, which builds the whole line before a single print
 * to stderr.
 */
#include "app/detail/shim.h"

#include <cstdio>

namespace launcher_app::shim {

static void write(const char* level, std::string_view target, std::string_view message,
                  const std::vector<Field>& fields) {
  std::string line = std::string(level) + " " + std::string(target) + ": " + std::string(message);
  // Fields keep their order and are not quoted: WARN, target a, message b and dir=/x give "WARN a:
  // b dir=/x".
  for (const auto& f : fields) line += " " + f.name + "=" + f.value;
  std::fprintf(stderr, "%s\n", line.c_str());
}

void log_error(std::string_view target, std::string_view message, std::vector<Field> fields) {
  write("ERROR", target, message, fields);
}
void log_warn(std::string_view target, std::string_view message, std::vector<Field> fields) {
  write("WARN", target, message, fields);
}
std::string redact(std::string_view text) { return std::string(text); }

}  // namespace launcher_app::shim
