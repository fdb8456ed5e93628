// The game's output as the sessions keep and send it: each raw line with the access token and the
// common private texts redacted, then parsed into log lines (log/output.h: log4j events over
// several lines assembled, bracketed plain lines split into thread, level and message).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/launch/log/output.h"

namespace launcher_core::launch::log {

// The conversion of one run's output, line by line. Not shared between threads.
class OutputLines {
 public:
  explicit OutputLines(std::string access_token) : token_(std::move(access_token)) {}
  // The log lines this text completes (none for a blank line or a part of an unfinished event).
  std::vector<LogLine> convert(std::string_view text);
  // What an unfinished event held when the output ended, as plain lines.
  std::vector<LogLine> finish() { return parser_.finish(); }

 private:
  std::string token_;
  GameOutputParser parser_;
};

}  // namespace launcher_core::launch::log
