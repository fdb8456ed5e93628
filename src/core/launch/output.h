// The game's output: two readers (standard output and error) turn bytes into lines on one
// unbounded queue, and the running loop converts each line into a `LogLine`: the access token
// blanked first, log4j XML events assembled across lines, plain lines given a level and a thread.
// One line is held to 64 KiB and one event to 1 MiB, so an endless line or an unclosed event
// cannot take the launcher's memory or swallow the rest of the output.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.h"
#include "core/launch/log/output.h"

namespace launcher_core::launch {

using log::LogLevel;
using log::LogLine;

inline constexpr size_t kMaxLineBytes = 64 * 1024;
inline constexpr size_t kMaxEventBytes = 1024 * 1024;

// TRACE, DEBUG, INFO, WARN, WARNING, ERROR, FATAL in any ASCII case, after trimming.
std::optional<LogLevel> parse_log_level(std::string_view word);
// The event's level and thread attributes, its message and, after a line feed, its throwable.
// Tolerates malformed or unfinished XML (Info and an empty message at worst).
LogLine parse_log4j_event(std::string_view xml);

// Many producers, one consumer. The queue ends when every producer has let go and all texts were
// taken; a producer learns that the consumer has gone from push() answering false.
class LineQueue {
 public:
  class Producer {
   public:
    explicit Producer(std::shared_ptr<LineQueue> q);
    ~Producer();
    Producer(Producer&&) = default;
    Producer(const Producer&) = delete;
    Producer& operator=(const Producer&) = delete;
    bool push(std::string line) const;

   private:
    std::shared_ptr<LineQueue> q_;
  };

  static std::shared_ptr<LineQueue> create() { return std::shared_ptr<LineQueue>(new LineQueue); }
  // The next text; none once the queue has ended.
  std::optional<std::string> pop();
  // The consumer stops listening: producers' pushes answer false from now on.
  void close_consumer();

 private:
  LineQueue() = default;
  std::mutex mutex_;  // guards: lines_, producers_, consumer_gone_
  std::condition_variable changed_;
  std::deque<std::string> lines_;
  int producers_ = 0;
  bool consumer_gone_ = false;
};

// One bytes line (with its line feed, if any) as text: UTF-8 as it is, else by byte-order mark
// UTF-16 or UTF-8, else GB18030; malformed sequences as U+FFFD. Never fails.
std::string decode_output_line(std::string_view bytes);

// Reads one pipe until end of file, a read error (warned "读取游戏输出失败") or the consumer's
// departure, pushing each line. Lines longer than kMaxLineBytes are cut at a character boundary
// and the rest of that line is skipped. Blocking; takes ownership of nothing (the caller closes fd).
void read_game_output(int fd, LineQueue::Producer producer);

}  // namespace launcher_core::launch
