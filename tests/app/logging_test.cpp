// The daily log: file names by UTC day, the exact line form, the filter, pruning to 7 files,
// rotation at UTC midnight, redaction in the writer and a queue that never makes callers wait.
#include "app/logging.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "base/log.h"
#include "support/temp_dir.h"

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using launcher_app::debug_field;
using launcher_app::format_log_line;
using launcher_app::LogField;
using launcher_app::LogFilter;
using launcher_app::Logger;
using launcher_app::LogLevel;
using orvi_test::read_file;
using orvi_test::TempDir;

namespace {

constexpr int64_t k2026_03_09_081502 = 1773044102123456;  // 2026-03-09T08:15:02.123456Z
// Adding 1 gives the first microsecond of 03-09, which the tests use to cross the day boundary
// exactly.
constexpr int64_t kLastUsOf0308 = 1773014399999999;       // 2026-03-08T23:59:59.999999Z
constexpr int64_t kDay = 86'400'000'000LL;

// A clock the test moves by hand. The value is atomic because the writer thread may read it while
// the test thread sets it. The function from fn() keeps a pointer to this object, so the clock
// must be declared before the logger that uses it and so be destroyed after it.
struct ManualLogClock {
  std::atomic<int64_t> now{k2026_03_09_081502};
  launcher_app::LogClock fn() {
    return [this] { return now.load(); };
  }
};

std::shared_ptr<Logger> start_logger(const stdfs::path& dir, ManualLogClock& clock,
                                     LogFilter filter = LogFilter::defaults()) {
  Logger::Options o;
  o.dir = dir;
  o.clock = clock.fn();
  o.filter = std::move(filter);
  auto r = Logger::start(std::move(o));
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  return std::move(r).value();
}

std::vector<std::string> names_in(const stdfs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : stdfs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted to make them comparable with a
  // literal list.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(LogFormat, FileNameIsTheUtcDate) {
  struct Case {
    int64_t us;
    const char* name;
  } cases[] = {
      {k2026_03_09_081502, "launcher.2026-03-09.log"},
      {kLastUsOf0308, "launcher.2026-03-08.log"},
      {kLastUsOf0308 + 1, "launcher.2026-03-09.log"},
      {0, "launcher.1970-01-01.log"},
      {951825600000000, "launcher.2000-02-29.log"},
  };
  // The cases cover both sides of one midnight, the epoch itself, and noon on 29 February 2000, a
  // leap day that exists because 2000 is divisible by 400.
  for (const auto& c : cases) EXPECT_EQ(launcher_app::log_file_name(c.us), c.name) << c.us;
}

TEST(LogFormat, LineFormIsExact) {
  // The level is right-aligned in five columns, so INFO and WARN follow the timestamp after two
  // spaces, while ERROR, DEBUG and TRACE follow it after one.
  EXPECT_EQ(format_log_line(k2026_03_09_081502, LogLevel::Info, "frontend", "页面已加载", {}),
            "2026-03-09T08:15:02.123456Z  INFO frontend: 页面已加载\n");
  // A plain LogField is written as it is, even with a space in it. A debug_field is put in quotes,
  // with its own quotes and backslashes escaped.
  EXPECT_EQ(format_log_line(kLastUsOf0308, LogLevel::Warn, "launcher_core::net::doh", "解析失败",
                            {LogField{"error", "timed out"}, debug_field("host", "a \"b\"\\")}),
            "2026-03-08T23:59:59.999999Z  WARN launcher_core::net::doh: 解析失败 error=timed out "
            "host=\"a \\\"b\\\"\\\\\"\n");
  EXPECT_EQ(format_log_line(0, LogLevel::Error, "t", "m", {}), "1970-01-01T00:00:00.000000Z ERROR t: m\n");
  EXPECT_EQ(format_log_line(0, LogLevel::Debug, "t", "m", {}), "1970-01-01T00:00:00.000000Z DEBUG t: m\n");
  EXPECT_EQ(format_log_line(0, LogLevel::Trace, "t", "m", {}), "1970-01-01T00:00:00.000000Z TRACE t: m\n");
}

// Control characters are made visible; a line break continues on an indented line, so no text
// can start a line that passes for a record of its own.
TEST(LogFormat, ControlCharactersAreMadeVisibleAndLineBreaksIndented) {
  const std::string line = format_log_line(
      0, LogLevel::Info, "t", "a\x1b[31mb\x07\x08\x0c\x7f\xc2\x85\xc2\x9f|\tline1\nline2\r\xe2\x80\xa8z",
      {LogField{"v", "x\x1by\nw"}, debug_field("q", "n\n\x1b")});
  EXPECT_EQ(line,
            "1970-01-01T00:00:00.000000Z  INFO t: a\\x1b[31mb\\x07\\x08\\x0c\\x7f\\u{85}\\u{9f}|\tline1\n    line2"
            "\\r\\u{2028}z v=x\\x1by\n    w q=\"n\\n\\u{1b}\"\n");
}

TEST(LogFilterTest, DirectivesDecideByLongestTarget) {
  struct Probe {
    LogLevel level;
    const char* target;
    bool passes;
  };
  struct Case {
    const char* env;  // nullptr: not set
    std::vector<Probe> probes;
  };
  // A bare level such as "warn" covers targets that no longer directive matches. Without a bare
  // level, unmatched targets are off even for errors, as "launcher_core=trace" shows for frontend.
  // An empty value is not the same as an unset one: it holds no directives, so everything is off,
  // whereas unset gives the default. Spaces around a directive and empty pieces between commas are
  // ignored.
  const Case cases[] = {
      {nullptr,
       {{LogLevel::Debug, "launcher_core::net::doh", true},
        {LogLevel::Trace, "launcher_core::net::doh", false},
        {LogLevel::Debug, "launcher_app_lib::window", true},
        {LogLevel::Debug, "frontend", false},
        {LogLevel::Info, "frontend", true},
        {LogLevel::Error, "screen_capture::x", false}}},
      {"launcher_core=trace",
       {{LogLevel::Trace, "launcher_core::jobs", true},
        {LogLevel::Error, "launcher_app_lib::logging", false},
        {LogLevel::Error, "frontend", false}}},
      // An invalid level anywhere: the whole value is ignored and the default applies.
      {"debug,launcher_core=loud",
       {{LogLevel::Debug, "frontend", false}, {LogLevel::Debug, "launcher_core::x", true}}},
      {"", {{LogLevel::Error, "frontend", false}, {LogLevel::Error, "launcher_core", false}}},
      {"warn, launcher_app_lib::window=off ,,",
       {{LogLevel::Warn, "frontend", true},
        {LogLevel::Info, "frontend", false},
        {LogLevel::Error, "launcher_app_lib::window", false},
        {LogLevel::Error, "launcher_app_lib::start", true}}},
      {"\xff", {{LogLevel::Debug, "launcher_core", true}}},  // not Unicode: default
  };
  for (const auto& c : cases) {
    LogFilter f = LogFilter::from_env_value(c.env);
    for (const auto& p : c.probes) {
      EXPECT_EQ(f.enabled(p.level, p.target), p.passes)
          << (c.env ? c.env : "<unset>") << " / " << p.target << " / " << int(p.level);
    }
  }
  EXPECT_EQ(LogFilter::defaults().most_verbose(), LogLevel::Debug);
  // With no directive there is no level that could pass, so the result is empty rather than the
  // quietest level.
  EXPECT_EQ(LogFilter::from_env_value("").most_verbose(), std::nullopt);
}

// Seven files qualify and six stay, which leaves room for the current day's file to make seven.
// The one removed is launcher.2026-03-05.log, the first created. Sorting by name would have
// removed launcher-old.log instead, and sorting by date launcher.2026-03-01.log.
TEST(LogPrune, KeepsSixOldestRemovedByCreationTime) {
  TempDir tmp;
  // Created oldest first; names deliberately out of order so that only creation time can decide.
  const char* created[] = {"launcher.2026-03-05.log", "launcher-old.log", "launcher.2026-03-01.log",
                           "launcher.2026-03-02.log", "launcher.2026-03-03.log", "launcher.2026-03-04.log",
                           "launcher.2026-03-06.log"};
  for (const char* n : created) {
    orvi_test::write_file(tmp / n, "x\n");
    // Keeps the creation times apart, since files made in the same instant would have no defined
    // order for the pruning.
    std::this_thread::sleep_for(15ms);
  }
  // Not log files: a folder, a link, other names.
  stdfs::create_directory(tmp / "launcher.log");
  // The link and the folder launcher.log both have names that look like log files. If they
  // counted, there would be nine candidates and three would go instead of one.
  stdfs::create_symlink(tmp / "launcher.2026-03-06.log", tmp / "launcher-link.log");
  orvi_test::write_file(tmp / "other.log", "");
  orvi_test::write_file(tmp / "launcher.txt", "");

  launcher_app::prune_log_files(tmp.path());
  auto names = names_in(tmp.path());
  EXPECT_EQ(names, (std::vector<std::string>{"launcher-link.log", "launcher-old.log", "launcher.2026-03-01.log",
                                             "launcher.2026-03-02.log", "launcher.2026-03-03.log",
                                             "launcher.2026-03-04.log", "launcher.2026-03-06.log",
                                             "launcher.log", "launcher.txt", "other.log"}));
}

TEST(LogWriter, StartPrunesAppendsAndRotatesAtUtcMidnight) {
  TempDir tmp;
  // Seven old files, none for today: the oldest goes, today's is created, leaving 7.
  for (int d = 1; d <= 7; ++d) {
    // The pause after each file makes 02-01 the oldest by creation time as well as by name.
    orvi_test::write_file(tmp / ("launcher.2026-02-0" + std::to_string(d) + ".log"), "");
    std::this_thread::sleep_for(15ms);
  }
  ManualLogClock clock;
  clock.now = kLastUsOf0308 - 1'000'000;  // 23:59:58.999999 on 03-08
  {
    auto logger = start_logger(tmp.path(), clock);
    EXPECT_FALSE(stdfs::exists(tmp / "launcher.2026-02-01.log"));
    EXPECT_TRUE(stdfs::exists(tmp / "launcher.2026-03-08.log"));
    logger->log(LogLevel::Info, "launcher_app_lib::x", "before", {});
    // The flush must come before the clock moves. If "before" were still queued at that point, the
    // writer would put it in the 03-09 file.
    ASSERT_TRUE(logger->flush(5s));
    clock.now = kLastUsOf0308 + 1;  // midnight: the next line opens the new day's file
    logger->log(LogLevel::Info, "launcher_app_lib::x", "after", {});
    ASSERT_TRUE(logger->flush(5s));  // the writer decides the day when it writes
    // Three quiet days later: no files for the days in between.
    clock.now = kLastUsOf0308 + 1 + 2 * kDay + 5;  // 2026-03-11T00:00:00.000005Z
    logger->log(LogLevel::Info, "launcher_app_lib::x", "later", {});
    // Stopping writes out what is queued, so the files can be read right after this block.
    ASSERT_TRUE(logger->stop());
  }
  EXPECT_EQ(read_file(tmp / "launcher.2026-03-08.log"),
            "2026-03-08T23:59:58.999999Z  INFO launcher_app_lib::x: before\n");
  EXPECT_EQ(read_file(tmp / "launcher.2026-03-09.log"),
            "2026-03-09T00:00:00.000000Z  INFO launcher_app_lib::x: after\n");
  EXPECT_FALSE(stdfs::exists(tmp / "launcher.2026-03-10.log"));
  EXPECT_TRUE(stdfs::exists(tmp / "launcher.2026-03-11.log"));
  size_t count = 0;
  for (const auto& e : stdfs::directory_iterator(tmp.path())) count += e.is_regular_file();
  // Each rotation prunes as well, otherwise nine files would be left. After the start there are
  // 02-02 to 02-07 and 03-08; the two rotations then drop 02-02 and 02-03 and add 03-09 and 03-11.
  EXPECT_EQ(count, 7u);

  // A second start on the same day appends to that day's file.
  {
    // The clock still stands on 03-11, so this start finds the file of the first logger. Both
    // lines must be in it afterwards, which shows that it is not truncated.
    auto logger = start_logger(tmp.path(), clock);
    logger->log(LogLevel::Warn, "frontend", "again", {});
    ASSERT_TRUE(logger->stop());
  }
  const std::string today = read_file(tmp / "launcher.2026-03-11.log");
  EXPECT_NE(today.find("launcher_app_lib::x: later\n"), std::string::npos);
  EXPECT_NE(today.find("  WARN frontend: again\n"), std::string::npos);
}

TEST(LogWriter, WriterRedactsAndRepairsEveryLine) {
  TempDir tmp;
  ManualLogClock clock;
  auto logger = start_logger(tmp.path(), clock);
  logger->log(LogLevel::Info, "launcher_core::net", "请求",
              std::vector<LogField>{{"header", "Authorization: Bearer abc.DEF-123"}});
  // Neither byte can occur in UTF-8, and each one is replaced by its own U+FFFD (ef bf bd), so two
  // bad bytes give two replacement characters.
  logger->log(LogLevel::Info, "launcher_core::net", "bad \xff\xfe utf8", {});
  // Filtered out by the default filter: never reaches the file.
  logger->log(LogLevel::Trace, "launcher_core::net", "trace line", {});
  // The file is read only after the stop, because log() merely queues the line and the writer
  // thread stores it later.
  ASSERT_TRUE(logger->stop());
  // Lines after the stop are lost.
  logger->log(LogLevel::Error, "launcher_core::net", "too late", {});
  const std::string text = read_file(tmp / "launcher.2026-03-09.log");
  EXPECT_EQ(text.find("abc.DEF-123"), std::string::npos) << text;
  EXPECT_NE(text.find("<redacted>"), std::string::npos) << text;
  EXPECT_NE(text.find("bad \xef\xbf\xbd\xef\xbf\xbd utf8\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("trace line"), std::string::npos);
  EXPECT_EQ(text.find("too late"), std::string::npos);
}

// Redaction sees each part of a record on its own: field names survive, a secret inside a quoted
// value does not, and a page's text cannot forge a record.
TEST(LogWriter, RedactsEachPartBeforeTheLineIsFormed) {
  TempDir tmp;
  ManualLogClock clock;
  auto logger = start_logger(tmp.path(), clock);
  // The same word appears in two roles. As a field name, code keeps its value jobs.not_found;
  // inside the URL of the error field, code=abc123 is a query parameter and is hidden. Redacting
  // the finished line could not tell the two apart.
  logger->log(LogLevel::Error, "launcher_app_lib::error", "命令失败",
              std::vector<LogField>{{"code", "jobs.not_found"}, {"error", "GET /x?code=abc123&y=1"}});
  // The JSON body has to be redacted before debug_field's quotes are escaped, while "access_token"
  // still reads as a plain key. The password value has nothing recognisable in it, so it is hidden
  // because of its field name.
  logger->log(LogLevel::Info, "launcher_core::jobs", "任务结束",
              std::vector<LogField>{{"state", "Succeeded"}, debug_field("body", R"({"access_token":"tok-secret"})"),
                                    {"password", "hunter2"}});
  // The second line of this message copies the form of a real record. It may only appear indented
  // by four spaces, as a continuation of the frontend record.
  logger->log(LogLevel::Info, "frontend",
              "页面说\n2026-03-09T08:15:02.123456Z ERROR launcher_app_lib::error: 伪造的记录", {});
  ASSERT_TRUE(logger->stop());
  const std::string text = read_file(tmp / "launcher.2026-03-09.log");
  EXPECT_NE(text.find("ERROR launcher_app_lib::error: 命令失败 code=jobs.not_found error=GET /x?code=<redacted>&y=1\n"),
            std::string::npos) << text;
  EXPECT_NE(text.find(" INFO launcher_core::jobs: 任务结束 state=Succeeded "
                      "body=\"{\\\"access_token\\\":\\\"<redacted>\\\"}\" password=<redacted>\n"),
            std::string::npos) << text;
  EXPECT_EQ(text.find("tok-secret"), std::string::npos);
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
  size_t records = 0;
  // Counts the lines that start with a year, which only real records do. The file has four lines
  // but three records. The break is needed for text without a final newline: find would return
  // npos, npos + 1 wraps to 0, and the loop would start over without end.
  for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
    if (text.compare(at, 4, "2026") == 0) ++records;
    if (text.find('\n', at) == std::string::npos) break;
  }
  EXPECT_EQ(records, 3u) << text;
  EXPECT_NE(text.find("页面说\n    2026-03-09T08:15:02.123456Z ERROR"), std::string::npos) << text;

  struct stat st {};
  ASSERT_EQ(::stat((tmp / "launcher.2026-03-09.log").c_str(), &st), 0);
  // Only the owner may read and write the log; the mask drops the file type bits from the mode.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(LogWriter, FullQueueDropsAndCountsWithoutBlocking) {
  TempDir tmp;
  ManualLogClock clock;
  std::mutex m;
  std::condition_variable cv;
  bool writer_busy = false;
  bool release = false;
  Logger::Options o;
  o.dir = tmp.path();
  o.clock = clock.fn();
  o.capacity = 10;
  // The redactor runs on the writer thread, which makes it a place to hold that thread still. It
  // refers to m, cv and the two flags, so they are declared before the logger and outlive it. Once
  // release is set, later lines pass straight through.
  o.redactor = [&](std::string_view s) {  // holds the writer up until released
    std::unique_lock lk(m);
    writer_busy = true;
    cv.notify_all();
    cv.wait(lk, [&] { return release; });
    return std::string(s);
  };
  auto logger = std::move(Logger::start(std::move(o))).value();
  // enqueue takes a finished line and skips the formatting and the filter of log().
  ASSERT_TRUE(logger->enqueue("line 0\n"));
  {
    std::unique_lock lk(m);
    ASSERT_TRUE(cv.wait_for(lk, 5s, [&] { return writer_busy; }));
  }
  // The writer is stuck on line 0; the queue takes 10 more and drops the rest at once.
  const auto t0 = std::chrono::steady_clock::now();
  size_t accepted = 1;
  for (int i = 1; i < 100; ++i) accepted += logger->enqueue("line " + std::to_string(i) + "\n");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
  // One line is in the writer's hands and ten are queued, which makes 11 accepted. The other 89 of
  // the 100 are dropped and counted.
  EXPECT_EQ(accepted, 11u);
  EXPECT_EQ(logger->dropped_lines(), 89u);
  {
    std::lock_guard lk(m);
    // Set under the mutex, so the writer cannot miss the wake-up between testing the flag and
    // going to sleep. It has to happen before stop(), which needs the writer to finish the queue.
    release = true;
  }
  cv.notify_all();
  ASSERT_TRUE(logger->stop());
  const std::string text = read_file(tmp / "launcher.2026-03-09.log");
  // Exactly the accepted lines are in the file: none is lost after being queued, and the drops add
  // no line of their own.
  EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')), accepted);
  EXPECT_EQ(text.rfind("line 0\n", 0), 0u) << "the lines already queued are written, in order";
}

TEST(LogWriter, BurstFromEightThreadsNeverBlocksCallers) {
  TempDir tmp;
  Logger::Options o;
  o.dir = tmp.path();
  // The writer's speed is not the subject here (redaction has its own tests); only the callers'.
  o.redactor = [](std::string_view s) { return std::string(s); };
  auto logger = std::move(Logger::start(std::move(o))).value();
  constexpr int kThreads = 8;
  constexpr int kPerThread = 25'000;
  std::vector<std::thread> threads;
  // One slot per thread, sized before the threads start. Each thread writes only its own slot and
  // the results are read after the joins, so no lock is needed.
  std::vector<int64_t> max_ns(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // The measured time covers building the fields as well as the call, so it is an upper
        // bound for log() itself.
        const auto a = std::chrono::steady_clock::now();
        logger->log(LogLevel::Info, "launcher_core::bench", "burst",
                    std::vector<LogField>{{"thread", std::to_string(t)}, {"i", std::to_string(i)}});
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - a).count();
        max_ns[t] = std::max<int64_t>(max_ns[t], ns);
      }
    });
  }
  for (auto& th : threads) th.join();
  const int64_t worst = *std::max_element(max_ns.begin(), max_ns.end());
  // Generous, for loaded machines: a caller only formats and takes a short lock; it never waits
  // for the disk or the redaction.
  EXPECT_LT(worst, 1'000'000'000) << "worst enqueue " << worst << " ns";
  // The lines must be on disk before they are counted. The limit is long because up to 200,000
  // lines may have to be written.
  ASSERT_TRUE(logger->flush(60s));
  uint64_t lines = 0;
  // No clock is set here, so the file name depends on the real day and a run across midnight may
  // leave two files. Reading the whole folder covers both.
  for (const auto& e : stdfs::directory_iterator(tmp.path())) {
    const std::string text = read_file(e.path());
    lines += static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n'));
  }
  // Each of the 8 * 25,000 = 200,000 calls ends up either as a line on disk or in the drop count;
  // a smaller sum would mean a line vanished unreported.
  EXPECT_EQ(lines + logger->dropped_lines(), uint64_t(kThreads) * kPerThread);
  EXPECT_TRUE(logger->stop());
  std::printf("worst enqueue %lld us, dropped %llu of %d\n", static_cast<long long>(worst / 1000),
              static_cast<unsigned long long>(logger->dropped_lines()), kThreads * kPerThread);
}

TEST(LogWriter, StartErrorsNameTheirCause) {
  TempDir tmp;
  orvi_test::write_file(tmp / "file", "");
  ManualLogClock clock;
  Logger::Options o;
  // The parent of this folder is a regular file, so the folder cannot be created.
  o.dir = tmp / "file" / "logs";
  o.clock = clock.fn();
  auto r = Logger::start(std::move(o));
  ASSERT_FALSE(r.ok());
  // rfind with position 0 tests for a prefix; the system's own error text after it is left open.
  EXPECT_EQ(r.error().rfind("无法创建日志目录：", 0), 0u) << r.error();

  // A folder where the file goes is moved aside and a fresh file made; only when it cannot be
  // moved aside (every aside name taken) does the start fail, naming the cause.
  const auto day = tmp / "logs" / "launcher.2026-03-09.log";
  // Puts a folder at the very path where the log file for the clock's day belongs.
  stdfs::create_directories(day);
  {
    Logger::Options o2;
    o2.dir = tmp / "logs";
    o2.clock = clock.fn();
    auto r2 = Logger::start(std::move(o2));
    ASSERT_TRUE(r2.ok()) << r2.error();
    EXPECT_TRUE(stdfs::is_directory(day.string() + ".aside-1"));
    EXPECT_TRUE(stdfs::is_regular_file(day));
  }
  // The second start left a regular file here. It has to go before a folder can take its name
  // again.
  stdfs::remove(day);
  stdfs::create_directories(day);
  // .aside-1 is still taken by the folder moved earlier, so filling 2 to 99 leaves no free name.
  for (int n = 2; n < 100; ++n) orvi_test::write_file(day.string() + ".aside-" + std::to_string(n), "");
  Logger::Options o3;
  o3.dir = tmp / "logs";
  o3.clock = clock.fn();
  auto r3 = Logger::start(std::move(o3));
  ASSERT_FALSE(r3.ok());
  EXPECT_EQ(r3.error().rfind("无法创建日志文件：", 0), 0u) << r3.error();
}

// The process-wide logger (each ctest entry is its own process, so this is the first start).
TEST(InitLogging, ProcessWideLoggerTakesAppAndCoreRecordsOnce) {
  TempDir tmp;
  ::setenv(launcher_app::kLogFilterEnv, "launcher_core=trace,launcher_app_lib::start=info", 1);
  launcher_app::log_info("launcher_app_lib::start", "before init");  // lost
  // Neither a nor a/logs exists yet, so the start has to create both. The filter variable must be
  // set before this call to take effect.
  auto guard = launcher_app::init_logging(tmp / "a" / "logs");
  ASSERT_TRUE(guard.ok()) << guard.error();
  launcher_app::log_info("launcher_app_lib::start", "app line", {debug_field("dir", "/x y")});
  // The longer directive for launcher_app_lib::start allows info and above, so this debug line is
  // dropped.
  launcher_app::log_debug("launcher_app_lib::start", "too verbose for the filter");
  // Dropped although it is an error: the filter has no bare level, so targets it does not name are
  // off.
  launcher_app::log_error("frontend", "not named by the filter");
  // This goes through the core's own logging hook and not through launcher_app, so finding it in
  // the file shows that init_logging connected the two.
  launcher_core::log::debug("launcher_core::net::doh", "core line", {{"host", "example.org"}});

  // Only one process-wide logger can be set up, so a second call fails even with a different
  // folder.
  auto again = launcher_app::init_logging(tmp / "b");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().rfind("日志系统初始化失败：", 0), 0u) << again.error();

  // Writes out the queued lines and ends the logging, so the files read below are complete.
  guard->release();
  launcher_app::log_info("launcher_app_lib::start", "after release");  // lost
  ::unsetenv(launcher_app::kLogFilterEnv);

  std::string text;
  // The file is named after the real date here, so the test gathers whatever the folder holds.
  for (const auto& e : stdfs::directory_iterator(tmp / "a" / "logs")) text += read_file(e.path());
  EXPECT_EQ(text.find("before init"), std::string::npos);
  EXPECT_NE(text.find("  INFO launcher_app_lib::start: app line dir=\"/x y\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" DEBUG launcher_core::net::doh: core line host=example.org\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("too verbose"), std::string::npos);
  EXPECT_EQ(text.find("not named"), std::string::npos);
  EXPECT_EQ(text.find("after release"), std::string::npos);
}
