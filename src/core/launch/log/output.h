// The game's console output as log lines (`launcher_core::launch::log`): the game prints log4j XML
// events (one event over several lines) or plain lines such as "[12:00:00] [Render thread/INFO]: x"
// or a bare stack-trace line; GameOutputParser turns each into a LogLine with a level, an optional
// thread and a message. Every list of lines crosses the interface boundary as one compact JSON
// array of {"level", "thread", "message"} objects (serialize_log_lines).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"

namespace launcher_core::launch::log {

enum class LogLevel { Trace, Debug, Info, Warn, Error, Fatal };
ORVI_JSON_ENUM(LogLevel, {LogLevel::Trace, "trace"}, {LogLevel::Debug, "debug"}, {LogLevel::Info, "info"},
               {LogLevel::Warn, "warn"}, {LogLevel::Error, "error"}, {LogLevel::Fatal, "fatal"})
constexpr std::string_view orvi_registry_module(const LogLevel*) { return "launcher_core::launch::log"; }

struct LogLine {
  LogLevel level = LogLevel::Info;
  std::optional<std::string> thread;
  std::string message;  // may hold line feeds (a stack trace joined to its message)
  bool operator==(const LogLine&) const = default;
};
ORVI_JSON_RECORD(LogLine, "LogLine", ORVI_FIELD(level, "level"), ORVI_FIELD(thread, "thread"),
                 ORVI_FIELD(message, "message"))
constexpr std::string_view orvi_registry_module(const LogLine*) { return "launcher_core::launch::log"; }

// "TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL" (the record log's level word).
std::string_view level_word(LogLevel level);
// "Trace", "Debug", "Info", ... (the shared log text's level word).
std::string_view level_title(LogLevel level);

// The parser of one game process's output; feed it every line in order, without its line end.
// A log4j event is held until its end tag; one that is still open when another event or a plain
// "[time] [thread/LEVEL]: text" line starts, or that grows past kMaxEventBytes, was never an
// event, and its lines come out one by one as plain lines. What is held when the output ends
// comes out the same way (finish).
class GameOutputParser {
 public:
  static constexpr size_t kMaxEventBytes = 1024 * 1024;
  // The lines or the event this line completes, in order; none for blank lines and while an
  // event is held.
  std::vector<LogLine> push(std::string_view line);
  // The held lines of an unfinished event, as plain lines (the output has ended).
  std::vector<LogLine> finish();
  bool collecting() const { return !held_.empty(); }

 private:
  static std::optional<LogLine> one_line(std::string_view line);
  void give_up(std::vector<LogLine>& out);
  std::vector<std::string> held_;  // the lines of a log4j event whose end tag has not come yet
  size_t held_bytes_ = 0;
};

// One complete event text, "<log4j:Event" ... "</log4j:Event>". Never fails.
LogLine parse_log4j_event(std::string_view text);
// "trace" .. "fatal" and "warning", any ASCII case, trimmed; anything else is none.
std::optional<LogLevel> parse_log_level(std::string_view word);
std::optional<std::string> log4j_attribute(std::string_view start_tag, std::string_view name);
std::optional<std::string> log4j_element_text(std::string_view text, std::string_view open, std::string_view close);
std::string decode_xml_entities(std::string_view text);

// The crash report path a line announces ("This crash report has been saved to:", "Crash report
// saved to:" or "#@!@# Game crashed! Crash report saved to:", tried in this order): the text
// after the phrase, trimmed, without leading "#@!@#" markers. None when the line has no phrase.
std::optional<std::string> crash_report_path_in_line(std::string_view line);

// The compact JSON array of the lines ("[]" for none).
std::string serialize_log_lines(const std::vector<LogLine>& lines);

}  // namespace launcher_core::launch::log
