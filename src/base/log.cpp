/*
 * Passes each record to one replaceable sink, guarded by a mutex.
 */
#include "base/log.h"

#include <mutex>

namespace launcher_core::log {
namespace {

std::mutex& sink_mutex() {
  static std::mutex m;  // guards: the current sink
  return m;
}
Sink& current_sink() {
  static Sink s;
  return s;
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
  // The sink is copied under the lock and called after it is released, so a sink may itself log or
  // call set_sink without deadlock. A replaced sink can still receive a record already under way.
  Sink sink;
  {
    std::lock_guard lock(sink_mutex());
    sink = current_sink();
  }
  if (sink) sink(level, target, message, fields);
}

}  // namespace launcher_core::log
