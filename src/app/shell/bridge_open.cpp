// The bridge's start-up settings from the environment. Opening the page in the user's browser is
// app/services/open_in_browser.h.
#include <charconv>
#include <cstdlib>
#include <string>

#include "app/shell/bridge.h"

namespace launcher_app::shell {

using launcher_core::err;
using launcher_core::Result;

Result<std::optional<std::uint16_t>, std::string> bridge_port_from_env() {
  const char* raw = std::getenv("ORVI_BRIDGE_PORT");
  if (raw == nullptr || *raw == '\0') return std::optional<std::uint16_t>{};
  std::string_view text(raw);
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // 0 asks for any free port, as it does everywhere else.
  if (ec != std::errc{} || end != text.data() + text.size() || value > 65535) {
    return err(std::string("ORVI_BRIDGE_PORT 不是有效的端口：") + raw);
  }
  return std::optional<std::uint16_t>{static_cast<std::uint16_t>(value)};
}

bool bridge_should_open_browser() {
  const char* raw = std::getenv("ORVI_BRIDGE_OPEN");
  return raw == nullptr || std::string_view(raw) != "0";
}

}  // namespace launcher_app::shell
