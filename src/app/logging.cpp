/*
 * Writes log records to one file per UTC day through a bounded queue and a single writer thread.
 * Logger::log filters, stamps and queues a record; State::run takes it from there, redacts,
 * formats and appends it, and changes files at midnight. Flush and stop travel as markers through
 * the same queue, so a finished marker means that what was queued before it has been handled.
 * State::m guards the queue, while the descriptor belongs to the writer and is published through
 * an atomic for the fatal-signal path, which uses neither queue nor lock.
 */
#include "app/logging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "base/log.h"
#include "core/fs/atomic.h"
#include "base/thread_start.h"
#include "core/redact.h"
#include "core/text/unicode.h"
#include "platform/crash.h"
#include "platform/folders.h"

namespace launcher_app {
namespace stdfs = std::filesystem;
using launcher_core::err;

namespace {

constexpr int64_t kUsPerDay = 86'400'000'000LL;
constexpr std::string_view kPanicTarget = "launcher_app_lib::logging";
constexpr std::string_view kPanicMessage = "启动器发生崩溃";
// What follows a line break inside a message or a value.
constexpr std::string_view kContinuation = "\n    ";

// Days since 1970-01-01 to a civil date (proleptic Gregorian). Signal-safe.
void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  // Counts years from 1 March, so that a leap day falls at the end of its year, in eras of 400
  // years (146097 days). Day 0 becomes 719468: era 4, year of era 369, day 306 of that year, which
  // gives 1 January; January and February belong to the next civil year, so 1969 is raised to
  // 1970.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

// Rounds towards minus infinity where plain division rounds towards zero. For -1 µs the day is -1,
// not 0, so the time within the day stays non-negative and reads 23:59:59.999999.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Collects the digits backwards in tmp, then copies them out in order and moves p past them.
// `width` pads with zeros but never cuts: 7 at width 2 gives "07", 12345 at width 4 gives five
// characters. A negative value is written as zero.
void put_digits(char*& p, int64_t v, int width) {
  char tmp[20];
  int n = 0;
  uint64_t u = v < 0 ? 0 : static_cast<uint64_t>(v);
  do {
    tmp[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0 && n < 20);
  while (n < width) tmp[n++] = '0';
  while (n > 0) *p++ = tmp[--n];
}

// "2026-03-09" into p (10 chars). Signal-safe.
void put_date(char*& p, int64_t unix_us) {
  int64_t y;
  unsigned m, d;
  civil_from_days(floor_div(unix_us, kUsPerDay), y, m, d);
  put_digits(p, y, 4);
  *p++ = '-';
  put_digits(p, m, 2);
  *p++ = '-';
  put_digits(p, d, 2);
}

// "2026-03-09T08:15:02.123456Z" into p (27 chars). Signal-safe.
void put_timestamp(char*& p, int64_t unix_us) {
  put_date(p, unix_us);
  int64_t in_day = unix_us - floor_div(unix_us, kUsPerDay) * kUsPerDay;
  int64_t secs = in_day / 1'000'000;
  *p++ = 'T';
  put_digits(p, secs / 3600, 2);
  *p++ = ':';
  put_digits(p, secs / 60 % 60, 2);
  *p++ = ':';
  put_digits(p, secs % 60, 2);
  *p++ = '.';
  put_digits(p, in_day % 1'000'000, 6);
  *p++ = 'Z';
}

// Each text is exactly five characters, padded on the left. format_into copies five bytes without
// measuring, so a shorter text here would make it read past the end.
const char* level_text(LogLevel level) {
  switch (level) {
    case LogLevel::Trace: return "TRACE";
    case LogLevel::Debug: return "DEBUG";
    case LogLevel::Info: return " INFO";
    case LogLevel::Warn: return " WARN";
    case LogLevel::Error: return "ERROR";
  }
  return "ERROR";
}

void append_hex_escape(std::string& out, unsigned code) {
  static const char* digits = "0123456789abcdef";
  out.append("\\u{");
  if (code >= 16) out.push_back(digits[(code >> 4) & 0xf]);
  out.push_back(digits[code & 0xf]);
  out.push_back('}');
}

// Message and value text: the terminal-control characters are made visible; a line break goes on
// with an indented line, so no text can start a line that looks like a record of its own.
void append_escaped(std::string& out, std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '\n': out.append(kContinuation); continue;
      case '\r': out.append("\\r"); continue;
      case 0x1b: out.append("\\x1b"); continue;
      case 0x07: out.append("\\x07"); continue;
      case 0x08: out.append("\\x08"); continue;
      case 0x0c: out.append("\\x0c"); continue;
      case 0x7f: out.append("\\x7f"); continue;
      default: break;
    }
    // In UTF-8 these characters take two bytes, 0xc2 and the code itself. Both are consumed, since
    // the second alone would be left behind as a broken sequence. A 0xc2 followed by anything
    // else, or by the end of the text, is copied as it is.
    if (c == 0xc2 && i + 1 < s.size()) {
      unsigned char n = static_cast<unsigned char>(s[i + 1]);
      if (n >= 0x80 && n <= 0x9f) {  // C1 control character U+0080..U+009F
        append_hex_escape(out, n);
        ++i;
        continue;
      }
    }
    // U+2028 and U+2029 break lines in some viewers.
    if (c == 0xe2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) == 0xa8 || static_cast<unsigned char>(s[i + 2]) == 0xa9)) {
      out.append(static_cast<unsigned char>(s[i + 2]) == 0xa8 ? "\\u{2028}" : "\\u{2029}");
      i += 2;
      continue;
    }
    out.push_back(static_cast<char>(c));
  }
}

// Debug form of a text: quoted, with quote, backslash and control characters escaped.
std::string debug_quote(std::string_view s) {
  // The result passes through append_escaped as well. That is harmless for the escapes made here,
  // which are printable by then and whose backslashes it does not double; what is left for it is
  // U+2028 and U+2029, which this function lets through.
  std::string out = "\"";
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out.append("\\\""); continue;
      case '\\': out.append("\\\\"); continue;
      case '\n': out.append("\\n"); continue;
      case '\r': out.append("\\r"); continue;
      case '\t': out.append("\\t"); continue;
      case '\0': out.append("\\0"); continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7f) {
      append_hex_escape(out, c);
    } else if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(s[i + 1]) <= 0x9f) {
      append_hex_escape(out, static_cast<unsigned char>(s[++i]));
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
  return out;
}

void format_into(std::string& out, int64_t unix_us, LogLevel level, std::string_view target,
                 std::string_view message, const LogField* fields, size_t nfields) {
  // The head takes 34 bytes with a four-digit year: 27 for the timestamp, 5 for the level and 2
  // spaces.
  char head[64];
  char* p = head;
  put_timestamp(p, unix_us);
  *p++ = ' ';
  std::memcpy(p, level_text(level), 5);
  p += 5;
  *p++ = ' ';
  out.append(head, static_cast<size_t>(p - head));
  out.append(target);
  out.append(": ");
  append_escaped(out, message);
  for (size_t i = 0; i < nfields; ++i) {
    out.push_back(' ');
    out.append(fields[i].name);
    out.push_back('=');
    // A quoted value shows a line break as \n on the same line, while an unquoted one goes on in
    // an indented line.
    if (fields[i].quoted) append_escaped(out, debug_quote(fields[i].value));
    else append_escaped(out, fields[i].value);
  }
  out.push_back('\n');
}

// An empty result has two meanings, told apart by `off`: set for the word "off", clear for a word
// that is no level. Case does not matter.
std::optional<LogLevel> parse_level(std::string_view s, bool& off) {
  std::string lower(s);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  off = false;
  if (lower == "trace") return LogLevel::Trace;
  if (lower == "debug") return LogLevel::Debug;
  if (lower == "info") return LogLevel::Info;
  if (lower == "warn") return LogLevel::Warn;
  if (lower == "error") return LogLevel::Error;
  if (lower == "off") off = true;
  return std::nullopt;
}


int open_log_file_once(const stdfs::path& file) {
  int fd;
  do {
    // Non-blocking, so that a FIFO under the day's name answers at once instead of holding the start.
    fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st {};
  // A FIFO that has a reader, or a device, can open without error, so the type is checked on the
  // descriptor itself, which cannot be swapped as a path can. errno is set after the close because
  // close may change it, and the callers report it.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  (void)::fcntl(fd, F_SETFL, O_APPEND);  // a regular file: plain blocking appends from here on
  // A file of an earlier run that others could read is narrowed too.
  (void)::fchmod(fd, 0600);
  return fd;
}

// Opens the day's log for appending. Anything else under that name (a FIFO, a device, a link, a
// folder) is moved aside to "<name>.aside-<n>" first and a fresh file made, so that nothing placed
// in the log folder can hold the start or stop it.
int open_log_file(const stdfs::path& file) {
  int fd = open_log_file_once(file);
  if (fd >= 0) return fd;
  // Kept because lstat and rename below overwrite errno. Logger::start looks for ENOENT in it to
  // decide whether to make the folder again.
  const int first = errno;
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 || S_ISREG(st.st_mode)) {
    errno = first;
    return -1;
  }
  for (int n = 1; n < 100; ++n) {
    const std::string aside = file.string() + ".aside-" + std::to_string(n);
    struct stat taken {};
    // rename would replace an existing file, so the first free number is searched for. lstat makes
    // a link that leads nowhere count as taken too.
    if (::lstat(aside.c_str(), &taken) == 0) continue;
    if (::rename(file.c_str(), aside.c_str()) != 0) break;
    return open_log_file_once(file);
  }
  errno = first;
  return -1;
}

// Goes on after a short write and repeats an interrupted one. It uses nothing but write(2), as
// log_panic_signal calls it inside a signal handler.
void write_all(int fd, const char* data, size_t len) {
  while (len > 0) {
    ssize_t n = ::write(fd, data, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // the line is lost
    }
    data += n;
    len -= static_cast<size_t>(n);
  }
}

// Goes straight to stderr: the writer thread itself reports from here during a rotation, when the
// log file may be the very thing that failed.
void report(const std::string& text) {
  std::string line = "日志：" + text + "\n";
  write_all(STDERR_FILENO, line.data(), line.size());
}

// Strictly later than now_us: an instant exactly at midnight gives the midnight a day later. The
// day is the UTC day, the same that log_file_name prints.
int64_t next_midnight_us(int64_t now_us) { return (floor_div(now_us, kUsPerDay) + 1) * kUsPerDay; }

// A field named like a credential is never written, whatever its value looks like.
bool is_secret_field_name(std::string_view name) {
  // The match is exact and case-sensitive: "token" is caught, "token_count" is not. Values under
  // other names still go through the redactor in write_line.
  static constexpr std::string_view kNames[] = {"access_token", "refresh_token", "id_token", "token",
                                                "password", "client_secret", "code_verifier", "api_key",
                                                "secret", "authorization"};
  for (auto n : kNames) {
    if (name == n) return true;
  }
  return false;
}

// Decides what prune_log_files may delete. "launcher.2026-03-09.log" passes and the date is not
// parsed; "launcher.2026-03-09.log.aside-1" fails on its ending, so entries moved aside are
// neither counted nor removed.
bool is_log_file_name(const std::string& name) {
  if (!launcher_core::text::is_valid_utf8(name)) return false;
  return name.size() >= 3 && name.rfind("launcher", 0) == 0 && name.size() >= 8 &&
         name.compare(name.size() - 3, 3, "log") == 0;
}

}  // namespace

// ---------- filter ----------

LogFilter LogFilter::defaults() {
  LogFilter f;
  // The empty target is a prefix of every target and so sets the level for whatever has no closer
  // match. A directive without a level silences its target.
  f.directives_ = {{"", LogLevel::Info},
                   {"launcher_core", LogLevel::Debug},
                   {"launcher_app_lib", LogLevel::Debug},
                   {"screen_capture", std::nullopt}};
  return f;
}

std::optional<LogFilter> LogFilter::parse(std::string_view text) {
  LogFilter f;
  size_t start = 0;
  // `<=` lets a trailing comma lead to one last empty item, which is skipped like other empty
  // items. "info,launcher_core=debug" gives two directives, the first with an empty target.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    std::string_view item = launcher_core::text::trim(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (!item.empty()) {
      Directive d;
      std::string_view level_part = item;
      size_t eq = item.find('=');
      if (eq != std::string_view::npos) {
        d.target = std::string(launcher_core::text::trim(item.substr(0, eq)));
        level_part = launcher_core::text::trim(item.substr(eq + 1));
        if (d.target.empty() || d.target.find_first_of(" \t=") != std::string::npos) return std::nullopt;
      }
      bool off = false;
      d.level = parse_level(level_part, off);
      // One bad item rejects the whole text, and from_env_value then falls back to the defaults. A
      // bare word counts as a level, so a target name without "=" is refused here.
      if (!d.level && !off) return std::nullopt;
      f.directives_.push_back(std::move(d));
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // A text without items yields a filter without directives, which is valid and turns every record
  // down, unlike an unset variable, which gives the defaults.
  return f;
}

LogFilter LogFilter::from_env_value(const char* value) {
  if (value == nullptr) return defaults();
  std::string_view v(value);
  if (!launcher_core::text::is_valid_utf8(v)) return defaults();
  if (auto parsed = parse(v)) return *parsed;
  return defaults();
}

bool LogFilter::enabled(LogLevel level, std::string_view target) const {
  const Directive* best = nullptr;
  for (const auto& d : directives_) {
    // A plain text prefix, not a module boundary: "launcher_core" also matches
    // "launcher_core_extra".
    if (target.substr(0, d.target.size()) != d.target) continue;
    // The longest matching target wins, and among equal ones the later, because of `>=`. With
    // "info,launcher_core=debug", a debug record from "launcher_core::json" is let through and one
    // from another module is not.
    if (best == nullptr || d.target.size() >= best->target.size()) best = &d;
  }
  return best != nullptr && best->level.has_value() && level >= *best->level;
}

// The lowest level any directive lets through. Logger::enabled uses it to refuse a record before
// comparing targets; empty means that no directive has a level, so nothing is logged.
std::optional<LogLevel> LogFilter::most_verbose() const {
  std::optional<LogLevel> out;
  for (const auto& d : directives_) {
    if (d.level && (!out || *d.level < *out)) out = d.level;
  }
  return out;
}

// ---------- pure helpers ----------

int64_t system_log_clock() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// Takes the UTC date, so the name changes at the instant next_midnight_us returns.
std::string log_file_name(int64_t unix_us) {
  char buf[32];
  char* p = buf;
  put_date(p, unix_us);
  return "launcher." + std::string(buf, static_cast<size_t>(p - buf)) + ".log";
}

std::string format_log_line(int64_t unix_us, LogLevel level, std::string_view target,
                            std::string_view message, const std::vector<LogField>& fields) {
  std::string out;
  format_into(out, unix_us, level, target, message, fields.data(), fields.size());
  return out;
}

void prune_log_files(const stdfs::path& dir) {
  struct Entry {
    stdfs::path path;
    int64_t created_ns;
  };
  std::vector<Entry> files;
  std::error_code ec;
  stdfs::directory_iterator it(dir, ec);
  if (ec) {
    report("无法列出日志目录 " + dir.string() + "：" + ec.message());
    return;
  }
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const stdfs::path p = it->path();
    if (!is_log_file_name(p.filename().string())) continue;
    struct statx sx;
    // An entry that cannot be examined, perhaps gone since it was listed, is passed over. Links
    // are judged as links and then fail the regular-file test.
    if (::statx(AT_FDCWD, p.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_BTIME | STATX_MTIME, &sx) != 0) continue;
    if (!S_ISREG(sx.stx_mode)) continue;
    // The birth time where the file system keeps one, else the modification time.
    const auto& t = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime;
    files.push_back({p, static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec});
  }
  if (files.size() < kLogFilesKept) return;
  std::stable_sort(files.begin(), files.end(),
                   [](const Entry& a, const Entry& b) { return a.created_ns < b.created_ns; });
  // Leaves one place free for the file the caller opens next. With a limit of 5 and 7 files found,
  // the 3 oldest go and 4 stay.
  const size_t remove = files.size() - (kLogFilesKept - 1);
  for (size_t i = 0; i < remove; ++i) {
    std::error_code rec;
    // remove returns false without an error when the file is already gone, which needs no report.
    if (!stdfs::remove(files[i].path, rec) && rec) {
      report("无法删除旧日志 " + files[i].path.string() + "：" + rec.message());
    }
  }
}

// ---------- the pipeline ----------

struct Logger::State {
  Options opts;
  std::optional<LogLevel> most_verbose;

  // A record as the caller gave it; the writer redacts its parts and formats it.
  struct Record {
    int64_t unix_us = 0;
    LogLevel level = LogLevel::Info;
    std::string target;
    std::string message;
    std::vector<LogField> fields;
  };
  // Carries one of three things: a record, a finished line or a marker. run() tests the marker
  // first, so text in a marker item would not be written.
  struct Item {
    std::string line;  // a finished line (enqueue), when `record` is empty
    std::optional<Record> record;
    uint64_t marker = 0;  // a flush or stop request when non-zero
    bool stop = false;
  };

  std::mutex m;  // guards: items, writer_waiting, space_waiters, stop_requested and the counters below
  std::condition_variable cv_items, cv_space, cv_done;
  std::deque<Item> items;  // chunked: a push never moves what is queued
  bool writer_waiting = false;
  int space_waiters = 0;
  bool stop_requested = false;
  // Raised before use, so the first marker is 1 and 0 stays free to mean "no marker".
  uint64_t next_marker = 0;
  uint64_t done_marker = 0;
  bool writer_exited = false;
  // Checked by push before the lock is taken; stop() clears it first, so later records are turned
  // away without touching the queue.
  std::atomic<bool> accepting{true};
  std::atomic<uint64_t> dropped{0};

  int fd = -1;  // writer's own
  // A copy of fd for readers outside the writer thread, above all the signal handler, which may
  // take no lock.
  std::atomic<int> fd_shared{-1};
  int64_t next_rotation_us = 0;
  std::thread thread;

  // The writer's lambda holds a reference to the State, so this cannot run, and the file cannot be
  // closed, while run() is still working, even on a detached thread.
  ~State() {
    if (fd >= 0) ::close(fd);
  }

  // Puts a marker into the queue, waiting up to `room_wait` for space. Returns its number or 0.
  uint64_t push_marker(bool stop, std::chrono::milliseconds room_wait) {
    std::unique_lock lk(m);
    if (writer_exited) return 0;
    // Tells the writer that somebody waits for space; without the count it would skip the
    // notification and this wait could last its full time.
    ++space_waiters;
    bool room = cv_space.wait_for(lk, room_wait, [&] { return items.size() < opts.capacity || writer_exited; });
    --space_waiters;
    if (!room || writer_exited) {
      // Even without room for the marker the writer is told to end: it writes what is queued and
      // leaves once the queue is empty. The caller gets 0, as there is no marker to wait for.
      if (stop) {
        stop_requested = true;
        cv_items.notify_one();
      }
      return 0;
    }
    uint64_t id = ++next_marker;
    items.push_back(Item{{}, std::nullopt, id, stop});
    if (stop) stop_requested = true;
    cv_items.notify_one();
    return id;
  }

  // Queues a record or a line; false when it was dropped.
  bool push(Item item);

  bool wait_done(uint64_t id, std::chrono::milliseconds timeout) {
    std::unique_lock lk(m);
    // `>=` because markers finish in queue order: if marker 5 is done, so are the ones before it.
    return cv_done.wait_for(lk, timeout, [&] { return done_marker >= id; });
  }

  // Bytes that are no valid UTF-8 are converted first, so the redactor is handed well-formed text.
  std::string redacted(std::string_view text) const {
    if (launcher_core::text::is_valid_utf8(text)) return opts.redactor(text);
    return opts.redactor(launcher_core::text::from_utf8_lossy(text));
  }

  void write_line(const Item& item) {
    const int64_t now = opts.clock();
    // Goes by the writer's clock, not the record's stamp: a record stamped just before midnight
    // but written after it goes into the new day's file.
    if (now >= next_rotation_us) rotate(now);
    if (fd < 0) return;
    std::string out;
    if (item.record) {
      // Each part on its own, before it is quoted or joined: a rule then never spans a field's
      // name, and quoting never hides a secret from it.
      const Record& r = *item.record;
      std::vector<LogField> fields;
      fields.reserve(r.fields.size());
      for (const auto& f : r.fields) {
        fields.push_back(LogField{f.name, is_secret_field_name(f.name) ? "<redacted>" : redacted(f.value), f.quoted});
      }
      format_into(out, r.unix_us, r.level, r.target, redacted(r.message), fields.data(), fields.size());
    } else {
      out = redacted(item.line);
    }
    write_all(fd, out.data(), out.size());
  }

  void rotate(int64_t now) {
    // Set before anything can fail. If the new file cannot be opened, lines go on into the old one
    // and the next attempt comes at the following midnight, not with every line.
    next_rotation_us = next_midnight_us(now);
    prune_log_files(opts.dir);
    const stdfs::path file = opts.dir / log_file_name(now);
    int nfd = open_log_file(file);
    if (nfd < 0) {
      report("无法打开新的日志文件 " + file.string() + "：" + launcher_platform::os_error_text(errno));
      return;
    }
    // Published before the old descriptor is closed, so current_fd() is not left naming a closed
    // one.
    fd_shared.store(nfd);
    if (fd >= 0) ::close(fd);
    fd = nfd;
  }

  void run() {
    std::deque<Item> batch;
    bool exit = false;
    while (!exit) {
      {
        std::unique_lock lk(m);
        // The loop guards against spurious wake-ups. writer_waiting is true just while the writer
        // sleeps, which lets push skip the notification when the writer is busy: it looks at the
        // queue again before sleeping.
        while (items.empty() && !stop_requested) {
          writer_waiting = true;
          cv_items.wait(lk);
          writer_waiting = false;
        }
        if (items.empty()) break;  // stop requested and nothing left
        // Takes the whole queue in one step and frees all its space. The writing happens after the
        // lock is released, so callers never wait for the disk. Up to one batch may be in hand
        // while the queue fills again.
        batch.swap(items);
        if (space_waiters > 0) cv_space.notify_all();
      }
      for (auto& item : batch) {
        if (item.marker != 0) {
          std::lock_guard lk(m);
          done_marker = std::max(done_marker, item.marker);
          cv_done.notify_all();
          if (item.stop) {
            exit = true;
            break;
          }
          continue;
        }
        write_line(item);
      }
      // Must be empty before the next swap, which would otherwise put items already written back
      // into the queue.
      batch.clear();
    }
    std::lock_guard lk(m);
    // Releases those still waiting in push_marker, which would otherwise sit out their time for
    // space that nobody frees.
    writer_exited = true;
    cv_space.notify_all();
    cv_done.notify_all();
  }
};

Logger::Logger(std::shared_ptr<State> state) : state_(std::move(state)) {}

Logger::~Logger() {
  if (state_->thread.joinable()) {
    if (state_->accepting.load()) stop();
    // A std::thread destroyed while joinable ends the process, so one that is still attached is
    // let go.
    if (state_->thread.joinable()) state_->thread.detach();
  }
}

launcher_core::Result<std::shared_ptr<Logger>, std::string> Logger::start(Options options) {
  auto st = std::make_shared<State>();
  st->opts = std::move(options);
  if (!st->opts.clock) st->opts.clock = system_log_clock;
  if (!st->opts.redactor) {
    st->opts.redactor = [](std::string_view s) { return launcher_core::redact::redact(s); };
  }
  st->most_verbose = st->opts.filter.most_verbose();

  std::error_code ec = launcher_core::fs::atomic::create_private_folders(st->opts.dir);
  if (ec) return err("无法创建日志目录：" + ec.message());

  // One reading of the clock serves both the rotation time and the file name; two readings around
  // midnight could disagree and leave the writer a day in the wrong file.
  const int64_t now = st->opts.clock();
  st->next_rotation_us = next_midnight_us(now);
  prune_log_files(st->opts.dir);
  const stdfs::path file = st->opts.dir / log_file_name(now);
  int fd = open_log_file(file);
  if (fd < 0 && errno == ENOENT) {  // the folder vanished in the meantime
    launcher_core::fs::atomic::create_private_folders(st->opts.dir);
    fd = open_log_file(file);
  }
  if (fd < 0) return err("无法创建日志文件：" + launcher_platform::os_error_text(errno));
  st->fd = fd;
  st->fd_shared.store(fd);

  State* raw = st.get();
  // Started last: from here on fd and next_rotation_us belong to the writer and are used without a
  // lock. `keep` holds the State for as long as the thread runs, so stop() may detach it.
  auto started = launcher_core::start_thread("log-writer", [keep = st, raw] { raw->run(); });
  if (!started) return err("无法启动写日志的线程：" + started.error().what);
  st->thread = std::move(started).value();
  return std::shared_ptr<Logger>(new Logger(std::move(st)));
}

bool Logger::enabled(LogLevel level, std::string_view target) const {
  const auto& mv = state_->most_verbose;
  if (!mv || level < *mv) return false;  // cheap rejection before any formatting
  return state_->opts.filter.enabled(level, target);
}

void Logger::log(LogLevel level, std::string_view target, std::string_view message,
                 std::span<const LogField> fields) {
  if (!enabled(level, target)) return;
  State::Item item;
  // Stamped here, so a busy writer does not shift the time. The texts are copied because the
  // caller's views may be gone when the writer reads them.
  item.record.emplace(State::Record{state_->opts.clock(), level, std::string(target), std::string(message),
                                    std::vector<LogField>(fields.begin(), fields.end())});
  state_->push(std::move(item));
}

// Passes by the filter and the formatting. The line must bring its own line break, as write_line
// adds none.
bool Logger::enqueue(std::string line) {
  State::Item item;
  item.line = std::move(line);
  return state_->push(std::move(item));
}

bool Logger::State::push(Item item) {
  State& s = *this;
  if (!s.accepting.load(std::memory_order_relaxed)) return false;
  bool wake;
  {
    std::lock_guard lk(s.m);
    // A full queue drops the new record and counts it, so logging never waits for room.
    // stop_requested is tested under the lock as well, for a caller that passed the first check
    // just before stop() began.
    if (s.items.size() >= s.opts.capacity || s.stop_requested) {
      s.dropped.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
    s.items.push_back(std::move(item));
    wake = s.writer_waiting;
  }
  // Notified after the lock is released, so that the woken writer does not run straight into a
  // held mutex.
  if (wake) s.cv_items.notify_one();
  return true;
}

uint64_t Logger::dropped_lines() const { return state_->dropped.load(); }

bool Logger::flush(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  uint64_t id = state_->push_marker(false, timeout);
  if (id == 0) return false;
  // Both waits share one time limit: of 1000 ms, 300 spent on getting room leave 700 for the
  // writing. The result may fall below zero and is raised to zero.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return state_->wait_done(id, std::max(left, std::chrono::milliseconds(0)));
}

bool Logger::stop() {
  State& s = *state_;
  // The exchange lets just the first caller through, so the thread is joined or detached once;
  // later calls return false.
  if (!s.accepting.exchange(false)) return false;
  uint64_t id = s.push_marker(true, std::chrono::milliseconds(100));
  if (id == 0) {
    std::fputs("日志：停止写日志的请求没有进入队列，尚未写出的日志行可能丢失\n", stdout);
    std::fflush(stdout);
    s.thread.detach();
    return false;
  }
  // The writer may be behind on a busy machine: the last lines (the exit's among them) are worth
  // a few seconds more of the stop.
  bool done = s.wait_done(id, std::chrono::seconds(3));
  // The writer ends right after the request; joining it then costs nothing.
  if (done) s.thread.join();
  else s.thread.detach();
  return done;
}

int Logger::current_fd() const { return state_->fd_shared.load(); }

// ---------- the process-wide logger ----------

namespace {

// The process-wide logger. Never freed: threads may still write while the process ends.
std::atomic<std::shared_ptr<Logger>*> g_logger{nullptr};

// The acquire pairs with the release store in init_logging: a thread that sees the pointer also
// sees the finished Logger. Null until then.
Logger* global_logger() {
  std::shared_ptr<Logger>* p = g_logger.load(std::memory_order_acquire);
  return p != nullptr ? p->get() : nullptr;
}
std::atomic<bool> g_started{false};
// Worked out once in init_logging, so that the signal handler reads a flag and need not go through
// the filter.
std::atomic<bool> g_panic_enabled{false};

void log_panic(const std::string& description) {
  Logger* l = global_logger();
  if (l == nullptr || !g_panic_enabled.load()) return;
  const LogField field{"panic", description};
  l->log(LogLevel::Error, kPanicTarget, kPanicMessage, std::span<const LogField>(&field, 1));
  // The process ends right after this hook; give the writer a moment to get the record out.
  l->flush(std::chrono::milliseconds(1000));
}

// Runs inside a fatal-signal handler: no locks, no allocation.
void log_panic_signal(int, const char* description) {
  Logger* l = global_logger();
  if (l == nullptr || !g_panic_enabled.load()) return;
  // Writes straight to the file, so this line can stand before records that are still queued.
  int fd = l->current_fd();
  if (fd < 0) return;
  char buf[512];
  char* p = buf;
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  put_timestamp(p, static_cast<int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000);
  auto put = [&](const char* s) {
    size_t n = std::strlen(s);
    // One byte is held back for the line break. After the 27 bytes of the timestamp 484 remain,
    // and a longer description is cut there.
    size_t room = sizeof buf - 1 - static_cast<size_t>(p - buf);
    if (n > room) n = room;
    std::memcpy(p, s, n);
    p += n;
  };
  // Spells out by hand the layout that format_into produces, with kPanicTarget and kPanicMessage
  // written in; a change to any of them has to be made here too.
  put(" ERROR launcher_app_lib::logging: 启动器发生崩溃 panic=");
  put(description);
  *p++ = '\n';
  write_all(fd, buf, static_cast<size_t>(p - buf));
}

}  // namespace

launcher_core::Result<LogWriterGuard, std::string> init_logging(const stdfs::path& dir) {
  Logger::Options opts;
  opts.dir = dir;
  opts.filter = LogFilter::from_env_value(std::getenv(kLogFilterEnv));
  auto started = Logger::start(std::move(opts));
  if (!started) return err(std::move(started).error());
  std::shared_ptr<Logger> logger = std::move(started).value();

  // Just the first caller may install its logger. A later one has already started its own by now,
  // so that one is stopped before the error is returned.
  if (g_started.exchange(true)) {
    logger->stop();
    return err(std::string("日志系统初始化失败：已经有一个全局日志记录器"));
  }
  // The pointer owns a share of its own, so the logger outlives the returned guard and
  // global_logger() stays valid to the end of the process.
  g_logger.store(new std::shared_ptr<Logger>(logger), std::memory_order_release);
  g_panic_enabled.store(logger->enabled(LogLevel::Error, kPanicTarget));

  // The core library's records go into the same logger, with their own targets.
  launcher_core::log::set_sink([](launcher_core::log::Level level, std::string_view target,
                                  std::string_view message,
                                  const std::vector<launcher_core::log::Field>& fields) {
    Logger* l = global_logger();
    if (l == nullptr) return;
    LogLevel lv = LogLevel::Info;
    switch (level) {
      case launcher_core::log::Level::Debug: lv = LogLevel::Debug; break;
      case launcher_core::log::Level::Info: lv = LogLevel::Info; break;
      case launcher_core::log::Level::Warn: lv = LogLevel::Warn; break;
      case launcher_core::log::Level::Error: lv = LogLevel::Error; break;
    }
    // Asked before the fields are copied, so a refused record costs no allocation.
    if (!l->enabled(lv, target)) return;
    std::vector<LogField> out;
    out.reserve(fields.size());
    for (const auto& f : fields) out.push_back(LogField{f.name, f.value});
    l->log(lv, target, message, out);
  });

  // Comes after g_logger and g_panic_enabled are set; hooks that ran earlier would find no logger
  // and write nothing.
  launcher_platform::crash::install({log_panic, log_panic_signal});
  return LogWriterGuard(std::move(logger));
}

bool log_enabled(LogLevel level, std::string_view target) {
  Logger* l = global_logger();
  return l != nullptr && l->enabled(level, target);
}

void log(LogLevel level, std::string_view target, std::string_view message,
         std::initializer_list<LogField> fields) {
  Logger* l = global_logger();
  // Before init_logging has run, records are silently discarded.
  if (l == nullptr || !l->enabled(level, target)) return;
  l->log(level, target, message, std::span<const LogField>(fields.begin(), fields.size()));
}

}  // namespace launcher_app
