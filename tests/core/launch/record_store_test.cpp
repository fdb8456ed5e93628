// The record store: listing and pruning, the recorder's log head and tail, finishing with the
// crash report copy, the containment check and reading the log back.
#include <gtest/gtest.h>

#include "app/log_capture.h"
#include "core/launch/record/store.h"
#include "support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;
using namespace launcher_core::launch::record;
using launcher_core::launch::log::LogLevel;
using launcher_core::launch::log::LogLine;
using orvi_test::read_file;
using orvi_test::write_file;

// The id starts with the milliseconds padded to 13 digits, so id_at(1000) begins "0000000001000-"
// and ids made from rising times sort in time order.
std::string id_at(uint64_t ms) { return make_record_id(ms); }

LaunchRecord stored(const std::string& id, double started, LaunchOutcome outcome = LaunchOutcome::Exited) {
  LaunchRecord r;
  r.id = id;
  r.started_at = started;
  r.game_version = "1.20.1";
  r.outcome = outcome;
  return r;
}

TEST(RecordStore, ListsNewestFirstAndReportsOrphanedRunsAsInterrupted) {
  orvi_test::TempDir game;
  const stdfs::path dir = launches_dir(game.path());
  EXPECT_TRUE(list_launch_records(game.path(), std::nullopt).empty());
  // a and b share the start time 5 to exercise the tie rule, and c starts later at 9, so the
  // expected order is c, a, b.
  const std::string a = "0000000000001-aaaaaa", b = "0000000000002-bbbbbb", c = "0000000000003-cccccc";
  write_file(dir / (a + ".json"), record_file_text(stored(a, 5)));
  write_file(dir / (b + ".json"), record_file_text(stored(b, 5, LaunchOutcome::Running)));
  write_file(dir / (c + ".json"), record_file_text(stored(c, 9, LaunchOutcome::Running)));
  // This name and the directory below have valid ids but cannot be loaded as records. They test
  // that one bad entry is skipped without failing the whole listing.
  write_file(dir / "0000000000004-dddddd.json", "not json");
  stdfs::create_directories(dir / "0000000000005-eeeeee.json");
  // These stems or extensions break the id form: upper case, an underscore, an upper-case
  // extension and an empty stem. They must not show up even as skipped records.
  for (const char* name : {"Ab12.json", "a_b.json", "x.JSON", ".json"}) write_file(dir / name, "{}");
  // Its characters are all allowed in an id, so the length of 41 is what rules it out.
  write_file(dir / (std::string(41, 'a') + ".json"), "{}");

  // Listing ids looks at names alone, which is why the broken file and the directory are still in
  // this result.
  EXPECT_EQ(list_launch_record_ids(dir),
            (std::vector<std::string>{a, b, c, "0000000000004-dddddd", "0000000000005-eeeeee"}));
  orvi_test::LogCapture logs;
  // Passing c marks it as the run that is still live, so its stored Running is believed. b is also
  // stored as Running but nobody claims it, so it is listed as Interrupted.
  auto listed = list_launch_records(game.path(), c);
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].id, c);
  EXPECT_EQ(listed[0].outcome, LaunchOutcome::Running);
  EXPECT_EQ(listed[1].id, a);  // same start: ascending id order
  EXPECT_EQ(listed[2].id, b);
  EXPECT_EQ(listed[2].outcome, LaunchOutcome::Interrupted);
  // Interrupted exists only in the returned record; listing leaves the file on disk saying
  // "running".
  EXPECT_NE(read_file(dir / (b + ".json")).find("\"running\""), std::string::npos);
  size_t skipped = 0;
  for (const auto& r : logs.records()) skipped += r.message == "读取启动记录失败，跳过";
  EXPECT_EQ(skipped, 2u);
}

TEST(RecordStore, OpeningPrunesToTwentyAndSweepsOrphanFiles) {
  // The two counts sit on either side of the limit. With 19 present the new record makes 20 and
  // nothing goes; with 25 the six oldest go, leaving 19 plus the new one.
  for (size_t present : {19u, 25u}) {
    orvi_test::TempDir game;
    const stdfs::path dir = launches_dir(game.path());
    std::vector<std::string> ids;
    for (size_t i = 0; i < present; ++i) {
      ids.push_back(id_at(1000 + i));
      write_file(dir / (ids.back() + ".json"), record_file_text(stored(ids.back(), 1000.0 + i)));
      write_file(dir / (ids.back() + ".log"), "x");
      write_file(dir / (ids.back() + ".crash.txt"), "x");
    }
    // A log with a valid id but no .json beside it counts as left over and is swept. notes.txt
    // does not have the name of a record's file, so it must survive.
    const std::string orphan = "0000000000007-0f0f0f";
    write_file(dir / (orphan + ".log"), "left over");
    write_file(dir / "notes.txt", "kept");

    auto rec = LaunchRecorder::open(game.path(), stored(id_at(5000), 5000, LaunchOutcome::Running));
    ASSERT_TRUE(rec) << rec.error().to_string();
    const auto left = list_launch_record_ids(dir);
    EXPECT_EQ(left.size(), present == 19 ? 20u : 20u);
    // ids was filled oldest first, so the indexes below dropped are exactly the records expected
    // to be gone, each with its log and crash report.
    const size_t dropped = present > 19 ? present - 19 : 0;
    for (size_t i = 0; i < present; ++i) {
      for (const char* ext : {".json", ".log", ".crash.txt"}) {
        EXPECT_EQ(stdfs::exists(dir / (ids[i] + ext)), i >= dropped) << present << " " << i << ext;
      }
    }
    EXPECT_FALSE(stdfs::exists(dir / (orphan + ".log")));
    EXPECT_TRUE(stdfs::exists(dir / "notes.txt"));
    // The log file exists as soon as the recorder is open, before any line is recorded, and the
    // sweep must not take it.
    EXPECT_TRUE(stdfs::exists(dir / (rec->record().id + ".log")));
  }
}

TEST(RecordStore, RecorderWritesHeadAndTailOfTheLog) {
  orvi_test::TempDir game;
  launcher_core::ManualClock clock;
  // Entries of "[00:00:00] [t/INFO]: nn" are 24 bytes with their line feed: 10 fit a 240-byte head.
  auto opened = LaunchRecorder::open(game.path(), stored(id_at(1), 1, LaunchOutcome::Running), clock, {240, 5});
  ASSERT_TRUE(opened);
  LaunchRecorder rec = std::move(opened).value();
  std::vector<LogLine> batch;
  // The leading zero keeps every entry at the same 24 bytes. Without it the first ten entries
  // would be shorter and the head would no longer end exactly after entry 09.
  for (int i = 0; i < 22; ++i) batch.push_back({LogLevel::Info, "t", (i < 10 ? "0" : "") + std::to_string(i)});
  rec.record_log_lines(batch);
  // Log times count from the opening of the recorder, so 3725 seconds later entries are stamped
  // 01:02:05.
  clock.advance(std::chrono::seconds(3725));
  // Two edge cases of writing: trailing spaces are trimmed, and a message with a line feed counts
  // as one entry though it fills two lines. An entry without a thread is written as "[/WARN]".
  rec.record_log_lines({{LogLevel::Info, "Render thread", "Loading 42 mods  "}, {LogLevel::Warn, std::nullopt, "a\nb"}});
  // Reaching the world is saved to the JSON at once, so the fact is on disk even if finish is not
  // reached.
  rec.mark_reached_world();
  const stdfs::path json_file = rec.launches_folder() / (rec.record().id + ".json");
  EXPECT_NE(read_file(json_file).find("\"reachedWorld\": true"), std::string::npos);
  const stdfs::path log_file = rec.launches_folder() / (rec.record().id + ".log");
  EXPECT_EQ(read_file(log_file).size(), 240u);  // the head is on disk before finishing

  // finish is called on an rvalue and uses the recorder up; the tail held back until now is
  // written here, after the notice about the gap.
  LaunchRecord done = std::move(rec).finish({LaunchOutcome::Exited, 0, std::nullopt, std::nullopt, false, std::nullopt});
  EXPECT_EQ(done.log_lines, 24u);
  EXPECT_EQ(done.omitted_lines, 9u);  // 14 went past the head, 5 stay
  EXPECT_EQ(done.outcome, LaunchOutcome::Exited);
  EXPECT_EQ(done.exit_code, 0);
  EXPECT_TRUE(done.reached_world);
  ASSERT_TRUE(done.ended_at);
  const std::string text = read_file(log_file);
  EXPECT_TRUE(text.starts_with("[00:00:00] [t/INFO]: 00\n"));
  // Of 24 entries, 00 to 09 fill the head and the last five are 19, 20, 21 and the two later ones,
  // so 10 to 18 are dropped. The notice bears the time of finishing, while tail entries keep the
  // time they were recorded.
  EXPECT_NE(text.find("[01:02:05] [启动器/WARN]: 输出太长，中间省略了 9 条（只留开头和最后 5 条）\n"
                      "[00:00:00] [t/INFO]: 19\n"),
            std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with("[01:02:05] [Render thread/INFO]: Loading 42 mods\n[01:02:05] [/WARN]: a\nb\n")) << text;

  auto back = read_record_log(game.path(), done.id, 3);
  ASSERT_TRUE(back);
  // The file holds 10 head entries, the notice and 5 tail entries, 16 in all; asking for the last
  // 3 skips 13.
  EXPECT_EQ(back->total, 16u);
  EXPECT_EQ(back->skipped, 13u);
  EXPECT_EQ(back->lines[1], (LogLine{LogLevel::Info, "Render thread", "Loading 42 mods"}));
  EXPECT_EQ(back->lines[2], (LogLine{LogLevel::Warn, std::nullopt, "a\nb"}));
}

TEST(RecordStore, ReadingTheLogBack) {
  // A line opens a new entry only with a full clock time and a known level. "[1:00]" and "WARNING"
  // fail that, so both lines join the entry before them, and so does the blank line, which leaves
  // the trailing line feed in the expected message.
  auto log = parse_record_log("first line\r\n[12:00:00] [main/INFO]: hello\r\n[1:00] [main/INFO]: x\n"
                              "[00:00:01] [main/WARNING]: y\n\n[00:00:02] [/ERROR]: z\n",
                              100);
  ASSERT_EQ(log.lines.size(), 3u);
  // Text before the first valid header has no entry to join, so it becomes an Info entry without a
  // thread.
  EXPECT_EQ(log.lines[0], (LogLine{LogLevel::Info, std::nullopt, "first line"}));
  EXPECT_EQ(log.lines[1],
            (LogLine{LogLevel::Info, "main", "hello\n[1:00] [main/INFO]: x\n[00:00:01] [main/WARNING]: y\n"}));
  EXPECT_EQ(log.lines[2], (LogLine{LogLevel::Error, std::nullopt, "z"}));

  orvi_test::TempDir game;
  // An absent log reads as an empty RecordLog and not as an error; only the malformed id below is
  // refused.
  auto empty = read_record_log(game.path(), "0000000000001-aaaaaa", 10);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty.value(), RecordLog{});
  auto bad = read_record_log(game.path(), "ABC", 10);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text, "文件名不合法：ABC");
}

TEST(RecordStore, FinishingCopiesTheCrashReportFromTheInstanceOnly) {
  orvi_test::TempDir game;
  const std::string token = "tok-3f9a1c77d2";  // the session token the game was started with
  // The token appears twice near the start, and over 5 MiB of filler pushes the report beyond
  // kTextCap. The two-byte character at the very end shows whether the end was cut off.
  write_file(game / "crash-reports/crash-x.txt", "---- Minecraft Crash Report ----\n--accessToken " + token +
                                                     "\nsession " + token + "\n" + std::string(5 << 20, 'a') + "é");
  struct Case {
    std::string printed;
    bool copied;
  };
  // Only the file name at the end of the printed path counts, and it is looked up in the
  // instance's own crash-reports. That is why a path elsewhere still finds crash-x.txt, while an
  // unknown name or an empty one copies nothing.
  const Case cases[] = {
      {"C:\\elsewhere\\crash-reports\\crash-x.txt", true},
      {"  #@!@# Game crashed! /tmp/x/crash-x.txt ", true},
      {"C:\\elsewhere\\crash-reports\\crash-y.txt", false},
      {"crash-reports/", false},
  };
  for (const auto& c : cases) {
    orvi_test::LogCapture logs;
    auto rec = LaunchRecorder::open(game.path(), stored(make_record_id(7), 7, LaunchOutcome::Running));
    ASSERT_TRUE(rec);
    const std::string id = rec->record().id;
    RecordEnding ending{LaunchOutcome::Crashed, -1, std::nullopt, c.printed, true, token};
    LaunchRecord done = std::move(*rec).finish(ending);
    EXPECT_EQ(done.has_crash_report, c.copied) << c.printed;
    auto copy = read_crash_report(game.path(), id);
    ASSERT_TRUE(copy);
    // No copied report is a success holding an empty optional, so callers must check both levels.
    ASSERT_EQ(copy.value().has_value(), c.copied) << c.printed;
    if (c.copied) {
      EXPECT_LE(copy.value()->size(), kTextCap);
      // The lower bound makes sure the copy is cut close to the cap and not far short of it. The
      // exact size is left open, as redacting turns 14 characters into 10.
      EXPECT_GT(copy.value()->size(), kTextCap - 64);
      EXPECT_EQ(copy.value()->find("é"), std::string::npos);
      EXPECT_EQ(copy.value()->find(token), std::string::npos);
      EXPECT_NE(copy.value()->find("<redacted>"), std::string::npos);
    } else {
      ASSERT_FALSE(logs.records().empty());
      EXPECT_EQ(logs.records().back().message, "崩溃报告不在实例的 crash-reports 里，不复制");
    }
  }
  auto upper = read_crash_report(game.path(), "0000000000007-ABCDEF");
  ASSERT_FALSE(upper);
  EXPECT_EQ(upper.error().text, "文件名不合法：0000000000007-ABCDEF");
}

TEST(RecordStore, OpenRecordFileRefusesALinkOutOfTheGameDirectory) {
  orvi_test::TempDir root;
  const stdfs::path game = root / "game", elsewhere = root / "elsewhere";
  const std::string id = "0000000000001-aaaaaa";
  write_file(elsewhere / (id + ".json"), "{}");
  stdfs::create_directories(game / "Orvi");
  // The launches folder itself is the link, and its target really holds the requested file. The
  // refusal below therefore comes from the containment check and not from a failed open.
  stdfs::create_directory_symlink(elsewhere, game / "Orvi/launches");
  auto opened = open_record_file(game, id, kJson);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().text, "启动记录路径超出实例");
  // The same link lies on this path, yet a file that does not exist is reported as not found and
  // not as outside the instance.
  auto missing = open_record_file(game, "0000000000002-aaaaaa", kJson);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().not_found());
}

}  // namespace
