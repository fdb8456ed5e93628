// The launch record store (`launcher_core::launch::record`): the files of the records of a game
// directory, <game dir>/Orvi/launches/<id>.json, <id>.log and <id>.crash.txt, and the open record
// of a running launch, LaunchRecorder.
//
// How a launch uses it (the game session owns the recorder, behind its own mutex):
//   auto rec = LaunchRecorder::open(game_dir, new_launch_record(...));   // before the game starts
//   rec->record().java_path = ...; rec->save();                           // fields as they become known
//   rec->record_log_lines(batch);                                         // every parsed output batch
//   rec->mark_reached_world();                                            // first time in a world
//   LaunchRecord done = std::move(*rec).finish(ending);                   // after the game has exited
// A game directory keeps at most 20 records: opening prunes all but the 19 newest (and the
// leftover files of records whose .json is gone). Record keeping never stops a launch: write
// failures are logged as warnings and the recorder stays usable. Readers take no lock; every
// .json and .crash.txt is written atomically, and the .log grows in place.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "core/json/json.h"
#include "core/launch/log/output.h"
#include "core/launch/record/record.h"
#include "core/paths.h"

namespace launcher_core::launch::record {

// An I/O failure of the store: the system error (or one of the kinds below) and its text.
struct RecordIoError {
  std::error_code code;  // no_such_file_or_directory for a missing file, permission_denied for a
                         // path outside the game directory, invalid_argument for a bad id,
                         // bad_message for a record that is not the one asked for or not valid
  std::string text;
  bool not_found() const;
  std::string to_string() const { return text; }
  static RecordIoError from_code(std::error_code ec, const std::filesystem::path& path);
};

inline constexpr std::string_view kJson = ".json";
inline constexpr std::string_view kLog = ".log";
inline constexpr std::string_view kCrash = ".crash.txt";
inline constexpr size_t kMaxRecords = 20;
inline constexpr uint64_t kTextCap = 4194304;  // 4 MiB

// <game dir>/Orvi/launches
std::filesystem::path launches_dir(const std::filesystem::path& game_dir);
// 1 to 40 characters of "-", "0"-"9", "a"-"z".
bool is_valid_record_id(std::string_view id);
// The id's file in the launches folder; an invalid id is InvalidName ("文件名不合法：<id>").
paths::PathResult record_file_path(const std::filesystem::path& launches, std::string_view id, std::string_view ext);
paths::PathResult record_log_path(const std::filesystem::path& game_dir, std::string_view id);

// A record file opened for reading after the containment check: the canonical launches folder must
// lie in the canonical game directory and hold the canonical file directly ("启动记录路径超出实例").
struct RecordFile {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{nullptr, &std::fclose};
  uint64_t size = 0;
};
Result<RecordFile, RecordIoError> open_record_file(const std::filesystem::path& game_dir, std::string_view id,
                                                   std::string_view ext);

// Valid record ids of the folder, ascending as bytes; a missing or unreadable folder gives none.
std::vector<std::string> list_launch_record_ids(const std::filesystem::path& launches);
// Every readable record, newest first (stable by id); a stored Running record that is not
// `running_id` is reported as Interrupted (the file stays as it is).
std::vector<LaunchRecord> list_launch_records(const std::filesystem::path& game_dir,
                                              const std::optional<std::string>& running_id);
// Deletes the oldest records until `keep` remain, and the files of ids that have no .json.
void prune_launch_records(const std::filesystem::path& launches, size_t keep = kMaxRecords - 1);

// Ends a record still stored as running (a game found again after a restart, stopped by its
// player): its outcome and end time are written. False when there is no such running record.
bool end_running_record(const std::filesystem::path& game_dir, std::string_view id, LaunchOutcome outcome,
                        uint64_t ended_ms);

// The first 4 MiB of a file as text, invalid UTF-8 replaced by U+FFFD.
Result<std::string, RecordIoError> read_text_file_capped(const std::filesystem::path& path);
// <id>.crash.txt; none when it does not exist.
Result<std::optional<std::string>, RecordIoError> read_crash_report(const std::filesystem::path& game_dir,
                                                                     std::string_view id);
// The crash report the game announced, when a file of that name lies in the game directory's
// own crash-reports folder (only the printed path's file name is used).
std::optional<std::filesystem::path> crash_report_in_instance(const std::filesystem::path& game_dir,
                                                              std::string_view printed);

// The output of a record read back into entries, oldest first.
struct RecordLog {
  std::vector<log::LogLine> lines;
  uint32_t total = 0;
  uint32_t skipped = 0;
  bool operator==(const RecordLog&) const = default;
};
ORVI_JSON_RECORD(RecordLog, "RecordLog", ORVI_FIELD(lines, "lines", json::doc(" 读回来的日志，从旧到新，最多要的条数")),
                 ORVI_FIELD(total, "total", json::doc(" 文件里一共有多少条")),
                 ORVI_FIELD(skipped, "skipped", json::doc(" 前面省掉了多少条（全文仍在文件里）")))
constexpr std::string_view orvi_registry_module(const RecordLog*) { return "launcher_core::launch::record"; }
constexpr std::string_view orvi_registry_doc(const RecordLog*) { return " 一次启动的游戏输出。"; }
// "[HH:MM:SS] [thread/LEVEL]: message", redacted, without its line feed.
std::string format_record_log_line(uint64_t elapsed_seconds, const log::LogLine& line);
// The last `max_entries` entries of <id>.log; a missing file is an empty log.
Result<RecordLog, RecordIoError> read_record_log(const std::filesystem::path& game_dir, std::string_view id,
                                                 size_t max_entries);
// The same on text already read.
RecordLog parse_record_log(std::string_view text, size_t max_entries);

// What the session knows once the game has ended.
struct RecordEnding {
  LaunchOutcome outcome = LaunchOutcome::Exited;
  std::optional<int32_t> exit_code;
  std::optional<std::string> error;         // why the launch did not come up
  std::optional<std::string> crash_report;  // the crash report path as the game printed it
  bool reached_world = false;
  std::optional<std::string> session_token;  // blanked out of the copied crash report
};

// Limits of the record log (tests use small ones).
struct RecorderLimits {
  uint64_t head_cap = 67108864;  // bytes written as they come
  size_t tail_limit = 5000;      // entries kept after that, written when finishing
};

// The open record of one running launch. Not thread-safe: its owner serialises the calls.
class LaunchRecorder {
 public:
  // Creates the launches folder, prunes old records, creates <id>.log (emptied) and saves the
  // record. Fails only when the folder or the log cannot be created.
  static Result<LaunchRecorder, RecordIoError> open(const std::filesystem::path& game_dir, LaunchRecord record,
                                                    const Clock& clock = system_clock(), RecorderLimits limits = {});

  LaunchRecorder(LaunchRecorder&&) noexcept = default;
  LaunchRecorder& operator=(LaunchRecorder&&) noexcept = default;

  const LaunchRecord& record() const { return record_; }
  // Changeable fields (java_path, java_version, memory_mb, error_code); call save() afterwards.
  LaunchRecord& record() { return record_; }
  const std::filesystem::path& launches_folder() const { return launches_; }
  // Writes <id>.json atomically; a failure is logged ("保存启动记录失败").
  void save() const;
  // One batch of parsed output: formatted, counted, written to the head or kept in the tail.
  void record_log_lines(const std::vector<log::LogLine>& lines);
  // The first call sets reachedWorld and saves; later calls do nothing.
  void mark_reached_world();
  // Closes the log (omission line and tail), copies the crash report, fills the final fields and
  // saves. Returns the finished record.
  LaunchRecord finish(const RecordEnding& ending) &&;
  // For a game that goes on after the launcher: closes the log and saves what is known; the
  // record stays running (listed as interrupted once no session runs it).
  void leave() &&;

 private:
  LaunchRecorder(const Clock& clock, RecorderLimits limits) : clock_(&clock), limits_(limits) {}
  uint64_t elapsed_seconds() const;
  void append_line(std::string_view text);
  void drop_writer(bool write_out);
  void close_log();
  bool copy_crash_report(const RecordEnding& ending) const;

  LaunchRecord record_;
  std::filesystem::path launches_;
  std::filesystem::path game_dir_;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> writer_{nullptr, &std::fclose};
  std::unique_ptr<char[]> buffer_;
  const Clock* clock_;
  RecorderLimits limits_;
  std::chrono::steady_clock::time_point start_{};
  uint64_t bytes_ = 0;
  std::deque<std::string> tail_;
};

}  // namespace launcher_core::launch::record
