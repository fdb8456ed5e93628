/*
 * Brings values from outside within fixed limits: a trimmed language of 1 to 32 bytes, a shortened
 * and redacted log text, and a byte count in whole mebibytes.
 */
#include "app/commands/app/app_commands.h"

#include "core/redact.h"
#include "core/text/unicode.h"

namespace launcher_app::commands::app {

std::optional<std::string> accepted_ui_language(std::string_view language) {
  const std::string_view trimmed = launcher_core::text::trim(language);
  if (trimmed.empty() || trimmed.size() > 32) return std::nullopt;
  return std::string(trimmed);
}

std::string frontend_log_text(std::string_view message) {
  return launcher_core::redact::redact(launcher_core::redact::take_chars(message, 4000));
}

std::optional<std::uint32_t> memory_mb_from_bytes(std::optional<std::uint64_t> bytes) {
  if (!bytes) return std::nullopt;
  // Rounds down: 5767168 bytes give 5, and 1048575 give 0, which becomes none.
  const std::uint64_t mb = *bytes / 1048576;
  if (mb == 0) return std::nullopt;
  return mb > 4294967295ull ? 4294967295u : static_cast<std::uint32_t>(mb);
}

}  // namespace launcher_app::commands::app
