/*
 * Redacts each raw line and strips its line end before parsing, so what the parser holds is
 * already redacted.
 */
#include "core/launch/log_line.h"

#include "core/redact.h"

namespace launcher_core::launch::log {

std::vector<LogLine> OutputLines::convert(std::string_view raw) {
  std::string text = redact::redact_with_secret(token_, raw);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  return parser_.push(text);
}

}  // namespace launcher_core::launch::log
