// The open record of a running launch and its log file <id>.log.
#include <cerrno>
#include <cstdio>
#include <limits>

#include "base/log.h"
#include "core/fs/atomic.h"
#include "core/fs/json_read.h"
#include "core/launch/record/store.h"
#include "core/redact.h"
#include "core/text/unicode.h"

namespace launcher_core::launch::record {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "launcher_core::launch::record";
constexpr size_t kWriterBuffer = 65536;
constexpr std::string_view kLauncherThread = "启动器";

uint32_t saturating_add(uint32_t v, uint32_t n = 1) {
  return v > std::numeric_limits<uint32_t>::max() - n ? std::numeric_limits<uint32_t>::max() : v + n;
}

std::string two_digits(uint64_t v) { return v < 10 ? "0" + std::to_string(v) : std::to_string(v); }

// Saves the record's .json whole; a failure is logged.
bool write_record_file(const stdfs::path& file, const LaunchRecord& record) {
  auto written = fs::atomic::atomic_write(file, record_file_text(record));
  if (!written) {
    ::launcher_core::log::warn(kTarget, "保存启动记录失败", {{"error", written.error().to_string() + ": " + written.error().source_text()}});
    return false;
  }
  return true;
}

}  // namespace

// Makes one log entry in the form header() reads back: 3725 seconds gives "[01:02:05] [", and a
// line without a thread gets nothing before the slash. Redaction runs last, over the finished
// entry, so it covers the thread name as well as the message.
std::string format_record_log_line(uint64_t elapsed_seconds, const log::LogLine& line) {
  std::string entry = "[" + two_digits(elapsed_seconds / 3600) + ":" + two_digits(elapsed_seconds / 60 % 60) + ":" +
                      two_digits(elapsed_seconds % 60) + "] [";
  if (line.thread) entry += *line.thread;
  entry += "/";
  entry += log::level_word(line.level);
  entry += "]: ";
  entry += text::trim_end(line.message);
  return redact::redact(entry);
}

Result<LaunchRecorder, RecordIoError> LaunchRecorder::open(const stdfs::path& game_dir, LaunchRecord record,
                                                            const Clock& clock, RecorderLimits limits) {
  const stdfs::path launches = launches_dir(game_dir);
  std::error_code ec;
  stdfs::create_directories(launches, ec);
  if (ec) return err(RecordIoError::from_code(ec, launches));
  // Pruning comes before the new log and .json are created, so this launch's own files are not yet
  // among those it looks at.
  prune_launch_records(launches);
  auto log_path = record_file_path(launches, record.id, kLog);
  if (!log_path) {
    return err(RecordIoError{std::make_error_code(std::errc::invalid_argument), log_path.error().to_string()});
  }
  LaunchRecorder r(clock, limits);
  r.writer_.reset(std::fopen(log_path.value().c_str(), "wb"));
  if (!r.writer_) return err(RecordIoError::from_code(std::error_code(errno, std::generic_category()), log_path.value()));
  // The buffer lives on the heap so that its address holds when the recorder is moved, and setvbuf
  // must run before the first write to the stream.
  r.buffer_ = std::make_unique<char[]>(kWriterBuffer);
  std::setvbuf(r.writer_.get(), r.buffer_.get(), _IOFBF, kWriterBuffer);
  r.record_ = std::move(record);
  r.launches_ = launches;
  r.game_dir_ = game_dir;
  r.start_ = clock.now_steady();
  // Puts the record on disk at once, so a launch cut short still leaves one for end_running_record
  // to close. A failed save is logged and does not fail open.
  r.save();
  return r;
}

void LaunchRecorder::save() const {
  write_record_file(launches_ / (record_.id + std::string(kJson)), record_);
}

uint64_t LaunchRecorder::elapsed_seconds() const {
  const auto now = clock_->now_steady();
  // Without this test a negative difference would turn into a huge unsigned number.
  if (now <= start_) return 0;
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now - start_).count());
}

void LaunchRecorder::drop_writer(bool write_out) {
  if (!writer_) return;
  if (write_out) std::fflush(writer_.get());
  // The stream goes before its buffer, because closing it may still write from that memory. From
  // here on the null writer_ makes append_line do nothing.
  writer_.reset();
  buffer_.reset();
}

void LaunchRecorder::append_line(std::string_view text) {
  if (!writer_) return;
  const bool ok = std::fwrite(text.data(), 1, text.size(), writer_.get()) == text.size() &&
                  std::fputc('\n', writer_.get()) != EOF;
  if (!ok) {
    ::launcher_core::log::warn(kTarget, "写启动记录失败，这一次后面的输出不再记录", {{"error", std::error_code(errno, std::generic_category()).message()}});
    // The warning reads errno first, since flushing and closing could change it. The flush tries
    // to save what is still buffered.
    drop_writer(true);
  }
}

// Takes one batch, whose entries share a single time stamp. Entries go to the file until head_cap
// is passed, then to the in-memory tail that close_log writes. Counting goes on even after the
// file has failed.
void LaunchRecorder::record_log_lines(const std::vector<log::LogLine>& lines) {
  const uint64_t elapsed = elapsed_seconds();
  for (const auto& line : lines) {
    std::string entry = format_record_log_line(elapsed, line);
    record_.log_lines = saturating_add(record_.log_lines);
    bytes_ += entry.size() + 1;
    // bytes_ also grows with entries bound for the tail, so once over the cap nothing returns to
    // the file and the order holds. With a cap of 100 and 90 counted, a 20-byte entry makes 111
    // and goes to the tail, as does a 5-byte one after it.
    if (bytes_ > limits_.head_cap) {
      tail_.push_back(std::move(entry));
      if (tail_.size() > limits_.tail_limit) {
        // With a limit of 3 and five entries past the cap, the oldest two are dropped and
        // omitted_lines becomes 2.
        tail_.pop_front();
        record_.omitted_lines = saturating_add(record_.omitted_lines);
      }
    } else {
      append_line(entry);
    }
  }
  if (writer_ && std::fflush(writer_.get()) != 0) {
    ::launcher_core::log::warn(kTarget, "写启动记录失败，这一次后面的输出不再记录", {{"error", std::error_code(errno, std::generic_category()).message()}});
    drop_writer(true);
  }
}

void LaunchRecorder::mark_reached_world() {
  if (record_.reached_world) return;
  record_.reached_world = true;
  save();
}

// Writes the omission note, then the tail, then closes the file. The note has the normal entry
// form, so parse_record_log reads it as an entry, but log_lines does not count it. A second call
// finds no tail and no writer, and does nothing.
void LaunchRecorder::close_log() {
  if (!tail_.empty()) {
    log::LogLine note{log::LogLevel::Warn, std::string(kLauncherThread),
                      "输出太长，中间省略了 " + std::to_string(record_.omitted_lines) + " 条（只留开头和最后 " +
                          std::to_string(tail_.size()) + " 条）"};
    append_line(format_record_log_line(elapsed_seconds(), note));
    for (const auto& entry : tail_) append_line(entry);
    tail_.clear();
  }
  if (writer_) {
    if (std::fflush(writer_.get()) != 0) {
      ::launcher_core::log::warn(kTarget, "写启动记录失败", {{"error", std::error_code(errno, std::generic_category()).message()}});
    }
    drop_writer(false);
  }
}

// Needs ending.crash_report to be set, which finish checks first. The printed path is used only if
// crash_report_in_instance accepts it, and the session token, when there is one, is redacted from
// the copy too. False means no copy was written.
bool LaunchRecorder::copy_crash_report(const RecordEnding& ending) const {
  const std::string& printed = *ending.crash_report;
  auto report = crash_report_in_instance(game_dir_, printed);
  if (!report) {
    ::launcher_core::log::warn(kTarget, "崩溃报告不在实例的 crash-reports 里，不复制", {{"report", printed}});
    return false;
  }
  auto text = read_text_file_capped(*report);
  if (!text) {
    ::launcher_core::log::warn(kTarget, "读取崩溃报告失败", {{"error", text.error().to_string()}, {"report", fs::display_path(*report)}});
    return false;
  }
  const std::string redacted =
      ending.session_token ? redact::redact_with_secret(*ending.session_token, text.value()) : redact::redact(text.value());
  if (auto written = fs::atomic::atomic_write(launches_ / (record_.id + std::string(kCrash)), redacted); !written) {
    ::launcher_core::log::warn(kTarget, "复制崩溃报告失败", {{"error", written.error().to_string() + ": " + written.error().source_text()}});
    return false;
  }
  return true;
}

LaunchRecord LaunchRecorder::finish(const RecordEnding& ending) && {
  // Taken before the log is closed and the report copied, so that work does not lengthen the
  // recorded run.
  const uint64_t ended = clock_->now_unix_ms();
  close_log();
  if (ending.crash_report) record_.has_crash_report = copy_crash_report(ending);
  record_.ended_at = static_cast<double>(ended);
  record_.outcome = ending.outcome;
  record_.exit_code = ending.exit_code;
  record_.reached_world = record_.reached_world || ending.reached_world;
  record_.error = ending.error;
  save();
  return std::move(record_);
}

// Closes the log and saves without setting an outcome or end time, so a running record stays
// running on disk until end_running_record ends it.
void LaunchRecorder::leave() && {
  close_log();
  save();
}

bool end_running_record(const stdfs::path& game_dir, std::string_view id, LaunchOutcome outcome, uint64_t ended_ms) {
  auto path = record_file_path(launches_dir(game_dir), id, kJson);
  if (!path) return false;
  auto loaded = load_launch_record(path.value());
  // The id inside the file must match and the outcome must still be running, so a record that has
  // already ended is not overwritten.
  if (!loaded || !loaded.value() || loaded.value()->id != id || loaded.value()->outcome != LaunchOutcome::Running)
    return false;
  LaunchRecord rec = std::move(*loaded.value());
  rec.outcome = outcome;
  rec.ended_at = static_cast<double>(ended_ms);
  return write_record_file(path.value(), rec);
}

// ---- reading back ----

namespace {

// Tests length and characters, not positions, so hours of three digits, as in 100:00:00, pass.
bool is_time(std::string_view t) {
  if (t.size() < 8) return false;
  for (char c : t)
    if (!((c >= '0' && c <= '9') || c == ':')) return false;
  return true;
}

std::optional<log::LogLine> header(std::string_view line) {
  if (line.empty() || line[0] != '[') return std::nullopt;
  const size_t open = line.find("] [", 1);
  if (open == std::string_view::npos || !is_time(line.substr(1, open - 1))) return std::nullopt;
  const std::string_view rest = line.substr(open + 3);
  const size_t close = rest.find("]: ");
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view head = rest.substr(0, close);
  // The last slash separates the level, so a thread name may contain slashes: "a/b/WORD" gives the
  // thread "a/b".
  const size_t slash = head.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view word = head.substr(slash + 1);
  std::optional<log::LogLevel> level;
  for (auto l : {log::LogLevel::Trace, log::LogLevel::Debug, log::LogLevel::Info, log::LogLevel::Warn,
                 log::LogLevel::Error, log::LogLevel::Fatal}) {
    if (word == log::level_word(l)) level = l;
  }
  if (!level) return std::nullopt;
  std::optional<std::string> thread;
  if (slash > 0) thread = std::string(head.substr(0, slash));
  return log::LogLine{*level, std::move(thread), std::string(rest.substr(close + 3))};
}

}  // namespace

// Rebuilds entries from lines: a line with a header starts one, and others join the entry before
// them with a line feed, which restores multi-line messages. Lines ahead of the first header form
// one Info entry without a thread.
RecordLog parse_record_log(std::string_view text, size_t max_entries) {
  std::vector<log::LogLine> entries;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (auto h = header(line)) {
      entries.push_back(std::move(*h));
    } else if (!entries.empty()) {
      entries.back().message.push_back('\n');
      entries.back().message.append(line);
    } else {
      entries.push_back(log::LogLine{log::LogLevel::Info, std::nullopt, std::string(line)});
    }
  }
  RecordLog out;
  const size_t n = entries.size();
  // Keeps the newest entries: 12000 with a limit of 10000 skips 2000, while total still says
  // 12000.
  const size_t skip = n > max_entries ? n - max_entries : 0;
  const auto sat = [](size_t v) { return static_cast<uint32_t>(std::min<size_t>(v, std::numeric_limits<uint32_t>::max())); };
  out.total = sat(n);
  out.skipped = sat(skip);
  out.lines.assign(std::make_move_iterator(entries.begin() + static_cast<ptrdiff_t>(skip)),
                   std::make_move_iterator(entries.end()));
  return out;
}

Result<RecordLog, RecordIoError> read_record_log(const stdfs::path& game_dir, std::string_view id, size_t max_entries) {
  auto path = record_log_path(game_dir, id);
  if (!path) return err(RecordIoError{std::make_error_code(std::errc::invalid_argument), path.error().to_string()});
  auto bytes = fs::read_file_if_exists(path.value());
  if (!bytes) return err(RecordIoError::from_code(bytes.error(), path.value()));
  // A missing log file yields an empty log, not an error.
  if (!bytes.value()) return RecordLog{};
  return parse_record_log(text::from_utf8_lossy(*bytes.value()), max_entries);
}

}  // namespace launcher_core::launch::record
