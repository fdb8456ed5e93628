// The launcher's diagnostic log: one file per UTC day, "launcher.YYYY-MM-DD.log", in the log
// folder (created 0700), at most 7 kept, each file readable by the user only (0600). Callers put
// their records into a bounded queue (128,000 records; a full queue drops the record and counts
// it, the caller never waits); one writer thread redacts the message and each field value on
// their own, formats the line and appends it to the day's file. A line break inside a message or
// a value continues on an indented line, so every line that starts with a time stamp is a record.
//
// App code writes records with a target (its module path, "launcher_app_lib::<area>"), a Chinese
// message and named fields:
//
//     launcher_app::log_info("launcher_app_lib::start", "启动器已启动",
//                            {{"portable", "true"}, launcher_app::debug_field("dir", path)});
//
// Core modules write through launcher_core::log, whose sink init_logging points here.
// The filter comes from the environment variable ORVI_LOG (e.g. "info,launcher_core=trace");
// unset or invalid means the built-in default, empty means nothing at all.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace launcher_app {

enum class LogLevel : uint8_t { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4 };

inline constexpr const char* kLogFilterEnv = "ORVI_LOG";
inline constexpr size_t kLogQueueCapacity = 128000;
inline constexpr size_t kLogFilesKept = 7;

// One named value of a record. `quoted` writes the value in debug form: in double quotes with
// quote, backslash and control characters escaped.
struct LogField {
  std::string name;
  std::string value;
  bool quoted = false;
};
inline LogField debug_field(std::string name, std::string value) {
  return LogField{std::move(name), std::move(value), true};
}

// Which records pass: a list of directives, each a bare level (every target) or target=level
// (targets beginning with that text). The longest matching target decides; no match drops.
class LogFilter {
 public:
  struct Directive {
    std::string target;              // empty for a bare level
    std::optional<LogLevel> level;   // none means "off"
  };

  // "info,launcher_core=debug,launcher_app_lib=debug,screen_capture=off"
  static LogFilter defaults();
  // Nullopt when any item does not parse. Empty text gives a filter that admits nothing.
  static std::optional<LogFilter> parse(std::string_view text);
  // The filter for the value of the environment variable (nullptr when it is not set).
  static LogFilter from_env_value(const char* value);

  bool enabled(LogLevel level, std::string_view target) const;
  // The most verbose level any directive admits; nullopt when none admits anything.
  std::optional<LogLevel> most_verbose() const;
  const std::vector<Directive>& directives() const { return directives_; }

 private:
  std::vector<Directive> directives_;
};

// Microseconds since the Unix epoch (UTC).
using LogClock = std::function<int64_t()>;
int64_t system_log_clock();

// "launcher.2026-03-09.log" for a time in that UTC day.
std::string log_file_name(int64_t unix_us);

// One record as it appears in the file, ending with a line feed (without redaction).
std::string format_log_line(int64_t unix_us, LogLevel level, std::string_view target,
                            std::string_view message, const std::vector<LogField>& fields);

// Deletes the oldest log files (by creation time) so that at most 6 remain beside the file about
// to be opened. Problems go to standard error.
void prune_log_files(const std::filesystem::path& dir);

// One logging pipeline: queue, writer thread and file. The process-wide one is made by
// init_logging; tests make their own.
class Logger {
 public:
  struct Options {
    std::filesystem::path dir;
    LogFilter filter = LogFilter::defaults();
    LogClock clock = system_log_clock;
    size_t capacity = kLogQueueCapacity;
    // Applied by the writer to the message and to each field value of a record (and to a whole
    // finished line); defaults to the core redaction rules.
    std::function<std::string(std::string_view)> redactor;
  };

  static launcher_core::Result<std::shared_ptr<Logger>, std::string> start(Options options);
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  bool enabled(LogLevel level, std::string_view target) const;
  // Formats and queues a record; never waits for the writer.
  void log(LogLevel level, std::string_view target, std::string_view message,
           std::span<const LogField> fields);
  // Queues a finished line (redacted whole by the writer); false when it was dropped (queue full
  // or writer stopped).
  bool enqueue(std::string line);

  uint64_t dropped_lines() const;
  // Waits until every line queued so far is in the file; false on time-out.
  bool flush(std::chrono::milliseconds timeout);
  // Stops the writer after the queued lines: at most 100 ms for room in the queue, then at most
  // one second for the writer. Later lines are lost. Returns whether everything was written.
  bool stop();

  // The descriptor of the current file, for the crash handler's last line; -1 when none.
  int current_fd() const;

  struct State;

 private:
  explicit Logger(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

// Owns the process-wide writer; releasing it stops the writer (see Logger::stop).
class LogWriterGuard {
 public:
  LogWriterGuard() = default;
  explicit LogWriterGuard(std::shared_ptr<Logger> logger) : logger_(std::move(logger)) {}
  ~LogWriterGuard() { release(); }
  LogWriterGuard(LogWriterGuard&& o) noexcept = default;
  LogWriterGuard& operator=(LogWriterGuard&& o) noexcept {
    if (this != &o) {
      release();
      logger_ = std::move(o.logger_);
    }
    return *this;
  }
  LogWriterGuard(const LogWriterGuard&) = delete;
  LogWriterGuard& operator=(const LogWriterGuard&) = delete;

  void release() {
    if (logger_) logger_->stop();
    logger_.reset();
  }

 private:
  std::shared_ptr<Logger> logger_;
};

// Starts the process-wide logger in `dir` (created with its parents), forwards the core
// library's records into it and installs the crash handlers. Errors: "无法创建日志目录：…",
// "无法创建日志文件：…", "日志系统初始化失败：…" (a second call in one process).
launcher_core::Result<LogWriterGuard, std::string> init_logging(const std::filesystem::path& dir);

// Writes a record through the process-wide logger; dropped before init_logging and after the
// guard is released.
bool log_enabled(LogLevel level, std::string_view target);
void log(LogLevel level, std::string_view target, std::string_view message,
         std::initializer_list<LogField> fields = {});
inline void log_trace(std::string_view t, std::string_view m, std::initializer_list<LogField> f = {}) {
  log(LogLevel::Trace, t, m, f);
}
inline void log_debug(std::string_view t, std::string_view m, std::initializer_list<LogField> f = {}) {
  log(LogLevel::Debug, t, m, f);
}
inline void log_info(std::string_view t, std::string_view m, std::initializer_list<LogField> f = {}) {
  log(LogLevel::Info, t, m, f);
}
inline void log_warn(std::string_view t, std::string_view m, std::initializer_list<LogField> f = {}) {
  log(LogLevel::Warn, t, m, f);
}
inline void log_error(std::string_view t, std::string_view m, std::initializer_list<LogField> f = {}) {
  log(LogLevel::Error, t, m, f);
}

}  // namespace launcher_app
