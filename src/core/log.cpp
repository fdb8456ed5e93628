/*
 * Sends each log entry to one process-wide sink, or to stderr when none is set. set_sink swaps the
 * sink and returns the previous one, so a caller can put it back; an empty sink brings the stderr
 * output back.
 */
#include "core/log.h"

#include <cstdio>
#include <mutex>

namespace launcher_core::log {
namespace {

// Built on first use, so logging works even from the initializers of other static objects.
std::mutex& sink_mutex() {
  static std::mutex m;
  return m;
}
Sink& current_sink() {
  static Sink s;
  return s;
}

const char* level_name(Level l) {
  switch (l) {
    case Level::Debug: return "DEBUG";
    case Level::Info: return "INFO";
    case Level::Warn: return "WARN";
    case Level::Error: return "ERROR";
  }
  return "?";
}

void default_sink(Level level, std::string_view target, std::string_view message,
                  const std::vector<Field>& fields) {
  std::string line = std::string(level_name(level)) + " " + std::string(target) + ": " +
                     std::string(message);
  for (const auto& f : fields) line += " " + f.name + "=" + f.value;
  line += "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

Sink set_sink(Sink sink) {
  std::lock_guard lock(sink_mutex());
  Sink old = std::move(current_sink());
  current_sink() = std::move(sink);
  return old;
}

void write(Level level, std::string_view target, std::string_view message,
           std::vector<Field> fields) {
  Sink sink;
  {
    // The sink is copied under the lock and called outside it, so it may itself log or call
    // set_sink without deadlock. A sink just replaced can therefore still receive an entry already
    // under way.
    std::lock_guard lock(sink_mutex());
    sink = current_sink();
  }
  if (sink) {
    sink(level, target, message, fields);
  } else {
    if (level != Level::Debug) default_sink(level, target, message, fields);
  }
}

}  // namespace launcher_core::log
