// The game's log lines as the sessions keep and send them, and the conversion of the game's raw
// output text into them: the access token and the common private texts redacted, log4j XML events
// (possibly over several lines) assembled into one line, bracketed plain lines split into thread,
// level and message.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.h"

namespace launcher_core::launch::log {

enum class LogLevel { Trace, Debug, Info, Warn, Error, Fatal };
ORVI_JSON_ENUM(LogLevel, {LogLevel::Trace, "trace"}, {LogLevel::Debug, "debug"}, {LogLevel::Info, "info"},
               {LogLevel::Warn, "warn"}, {LogLevel::Error, "error"}, {LogLevel::Fatal, "fatal"})

struct LogLine {
  LogLevel level = LogLevel::Info;
  std::optional<std::string> thread;
  std::string message;
  bool operator==(const LogLine&) const = default;
};
ORVI_JSON_RECORD(LogLine, "LogLine", ORVI_FIELD(level, "level"), ORVI_FIELD(thread, "thread"),
                 ORVI_FIELD(message, "message"))
constexpr std::string_view orvi_registry_module(const LogLine*) { return "launcher_core::launch::log"; }

// "TRACE", "DEBUG", "INFO", "WARN"/"WARNING", "ERROR", "FATAL", any ASCII case, trimmed.
std::optional<LogLevel> parse_log_level(std::string_view text);
// One log4j event's text (from "<log4j:Event" to "</log4j:Event>").
LogLine parse_log4j_event(std::string_view event);

// The conversion of one run's output, line by line. Not shared between threads.
class OutputLines {
 public:
  explicit OutputLines(std::string access_token) : token_(std::move(access_token)) {}
  // The log line this text completes, or none (a blank line, or part of an unfinished event).
  std::optional<LogLine> convert(std::string_view text);

 private:
  std::string token_;
  std::optional<std::string> pending_;  // an unfinished log4j event
};

}  // namespace launcher_core::launch::log
