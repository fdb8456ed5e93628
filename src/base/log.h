// Minimal logging hook of the core library: a level, a target (module path), a message and named
// fields, handed to one replaceable sink. Until the application's logger installs its sink at
// start-up (set_sink; it redacts before writing), records are dropped: the log's only output is
// its file, and nothing unredacted goes to a console.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace launcher_core::log {

enum class Level { Debug, Info, Warn, Error };

struct Field {
  std::string name;
  std::string value;
};

using Sink = std::function<void(Level, std::string_view target, std::string_view message,
                                const std::vector<Field>& fields)>;

// Replaces the sink (an empty function drops records again). Returns the previous sink.
Sink set_sink(Sink sink);
void write(Level level, std::string_view target, std::string_view message,
           std::vector<Field> fields = {});

inline void debug(std::string_view target, std::string_view msg, std::vector<Field> f = {}) {
  write(Level::Debug, target, msg, std::move(f));
}
inline void info(std::string_view target, std::string_view msg, std::vector<Field> f = {}) {
  write(Level::Info, target, msg, std::move(f));
}
inline void warn(std::string_view target, std::string_view msg, std::vector<Field> f = {}) {
  write(Level::Warn, target, msg, std::move(f));
}
inline void error(std::string_view target, std::string_view msg, std::vector<Field> f = {}) {
  write(Level::Error, target, msg, std::move(f));
}

}  // namespace launcher_core::log
