// The launch record (`launcher_core::launch::record`): the summary of one launch of an instance,
// stored as <game dir>/Orvi/launches/<id>.json and handed to the interface unchanged. The writer
// always writes all 18 keys (absent values as null); the reader is strict about the known keys,
// skips unknown ones and reads records from before "errorCode" existed. The record id is the start
// time in milliseconds zero-padded to 13 digits, "-" and 6 random lower-case hex digits, so ids
// sort as text in start order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/content/identity_source.h"
#include "core/fs/json_read.h"
#include "core/json/json.h"

namespace launcher_core::launch::record {

enum class LaunchOutcome { Running, Exited, Crashed, Stopped, Failed, Interrupted };
ORVI_JSON_ENUM(LaunchOutcome, {LaunchOutcome::Running, "running"}, {LaunchOutcome::Exited, "exited"},
               {LaunchOutcome::Crashed, "crashed"}, {LaunchOutcome::Stopped, "stopped"},
               {LaunchOutcome::Failed, "failed"}, {LaunchOutcome::Interrupted, "interrupted"})
constexpr std::string_view orvi_registry_module(const LaunchOutcome*) { return "launcher_core::launch::record"; }
constexpr std::string_view orvi_registry_doc(const LaunchOutcome*) {
  return " 这次启动怎么结束的：running 还在运行；exited 正常退出；crashed 崩溃；stopped 玩家结束了游戏；"
         "failed 没启动起来；interrupted 记录还写着运行中，但启动器在结束前关掉了，结果不明。";
}

struct RecordedMod {
  std::string title;
  std::optional<std::string> version;
  std::string file_name;
  bool enabled = true;
  std::optional<content::identify::IdentitySource> source;
  bool operator==(const RecordedMod&) const = default;
};
ORVI_JSON_RECORD(RecordedMod, "RecordedMod", ORVI_FIELD(title, "title"), ORVI_FIELD(version, "version"),
                 ORVI_FIELD(file_name, "fileName"), ORVI_FIELD(enabled, "enabled"), ORVI_FIELD(source, "source"))
constexpr std::string_view orvi_registry_module(const RecordedMod*) { return "launcher_core::launch::record"; }
constexpr std::string_view orvi_registry_doc(const RecordedMod*) { return " 启动那一刻装着的一个模组。"; }

// The world or server a launch entered directly; on the wire {"kind": "world", "folder": ...} or
// {"kind": "server", "address": ...}.
enum class QuickPlayKind { World, Server };
ORVI_JSON_ENUM(QuickPlayKind, {QuickPlayKind::World, "world"}, {QuickPlayKind::Server, "server"})
constexpr std::string_view orvi_registry_module(const QuickPlayKind*) { return "launcher_core::launch::record"; }

struct QuickPlayRecord {
  using Kind = QuickPlayKind;
  Kind kind = Kind::World;
  std::string folder;   // World
  std::string address;  // Server
  static QuickPlayRecord world(std::string folder) { return {Kind::World, std::move(folder), {}}; }
  static QuickPlayRecord server(std::string address) { return {Kind::Server, {}, std::move(address)}; }
  bool operator==(const QuickPlayRecord&) const = default;
};
// Declared for the type registry; reading and writing follow the tagged form above.
ORVI_JSON_RECORD(QuickPlayRecord, "QuickPlayRecord", ORVI_FIELD(kind, "kind"),
                 ORVI_FIELD(folder, "folder", json::kSkipIfEmpty), ORVI_FIELD(address, "address", json::kSkipIfEmpty))
bool orvi_json_read(json::Reader& r, QuickPlayRecord& v);
void orvi_json_write(json::Writer& w, const QuickPlayRecord& v);
constexpr std::string_view orvi_registry_module(const QuickPlayRecord*) { return "launcher_core::launch::record"; }
constexpr std::string_view orvi_registry_doc(const QuickPlayRecord*) { return " 这次启动直接进入的世界或服务器；标签为 kind。"; }

struct LaunchRecord {
  std::string id;
  double started_at = 0;
  std::optional<double> ended_at;
  std::string game_version;
  std::optional<std::string> loader;  // "NeoForge 21.1.1"; none without a mod loader
  std::optional<std::string> java_path;  // for display only
  std::optional<std::string> java_version;
  std::optional<uint32_t> memory_mb;
  std::optional<QuickPlayRecord> quick_play;
  std::vector<RecordedMod> mods;  // sorted by title (sort_mods)
  LaunchOutcome outcome = LaunchOutcome::Running;
  std::optional<int32_t> exit_code;
  bool reached_world = false;
  std::optional<std::string> error;
  std::optional<std::string> error_code;
  bool has_crash_report = false;
  uint32_t log_lines = 0;
  uint32_t omitted_lines = 0;
  bool operator==(const LaunchRecord&) const = default;
};
ORVI_JSON_RECORD(LaunchRecord, "LaunchRecord", ORVI_FIELD(id, "id"), ORVI_FIELD(started_at, "startedAt"),
                 ORVI_FIELD(ended_at, "endedAt"), ORVI_FIELD(game_version, "gameVersion"), ORVI_FIELD(loader, "loader"),
                 ORVI_FIELD(java_path, "javaPath"), ORVI_FIELD(java_version, "javaVersion"),
                 ORVI_FIELD(memory_mb, "memoryMb"), ORVI_FIELD(quick_play, "quickPlay"), ORVI_FIELD(mods, "mods"),
                 ORVI_FIELD(outcome, "outcome"), ORVI_FIELD(exit_code, "exitCode"),
                 ORVI_FIELD(reached_world, "reachedWorld"), ORVI_FIELD(error, "error"),
                 ORVI_FIELD(error_code, "errorCode"), ORVI_FIELD(has_crash_report, "hasCrashReport"),
                 ORVI_FIELD(log_lines, "logLines"), ORVI_FIELD(omitted_lines, "omittedLines"))
constexpr std::string_view orvi_registry_module(const LaunchRecord*) { return "launcher_core::launch::record"; }
constexpr std::string_view orvi_registry_doc(const LaunchRecord*) {
  return " 一次启动的摘要，存成 <id>.json，原样交给前端。id 是 13 位毫秒开始时间加 - 和 6 位十六进制，按文本排序即按时间；"
         "loader 如 \"NeoForge 21.1.1\"，原版为 null；javaPath 只用于显示，不会传回；memoryMb 单位 MB；mods 按名称排序；"
         "reachedWorld 是否进过世界；error 给玩家看的原因；errorCode 稳定的错误码（旧记录没有）；hasCrashReport 是否复制了崩溃报告；"
         "logLines 输出总行数；omittedLines 因为太长从日志中间省掉的行数。";
}

// "NeoForge", "Fabric", "Forge", "Quilt", "Legacy Fabric", "Babric" for the loader kinds
// "neoforge", "fabric", ...; none for another kind.
std::optional<std::string_view> loader_display_name(std::string_view kind);

// 13-digit start milliseconds, "-", 6 random lower-case hex digits.
std::string make_record_id(uint64_t started_ms);

// A new record as a launch opens it: id from the start time, outcome running, counters zero,
// mods sorted.
LaunchRecord new_launch_record(uint64_t started_ms, std::string game_version, std::optional<std::string> loader,
                               std::optional<QuickPlayRecord> quick_play, std::vector<RecordedMod> mods);

// Sorts by the fully lower-cased title, byte by byte, stably.
void sort_mods(std::vector<RecordedMod>& mods);

// Pretty JSON with a final line feed (the file form); to_json gives the compact interface form.
std::string record_file_text(const LaunchRecord& record);

// The record in a text (only white space may follow the object).
Result<LaunchRecord, json::Error> parse_launch_record(std::string_view text);

// One <id>.json: none when the file does not exist.
Result<std::optional<LaunchRecord>, fs::JsonReadError> load_launch_record(const std::filesystem::path& path);

}  // namespace launcher_core::launch::record
