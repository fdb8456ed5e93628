// The launch record (`launcher_core::launch::record`): the summary of one launch of an instance,
// stored as <game dir>/Orvi/launches/<id>.json and handed to the interface unchanged. The writer
// always writes all 18 keys (absent values as null); the reader is strict about the known keys,
// skips unknown ones and reads records from before "errorCode" existed. The record id is the start
// time in milliseconds zero-padded to 13 digits, "-" and 6 random lower-case hex digits, so ids
// sort as text in start order.
#pragma once

#include <utility>
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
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
ORVI_JSON_ENUM(LaunchOutcome, {LaunchOutcome::Running, "running", " 还在运行（记录刚打开时就是这个）"},
               {LaunchOutcome::Exited, "exited", " 游戏正常退出"}, {LaunchOutcome::Crashed, "crashed", " 游戏崩溃了"},
               {LaunchOutcome::Stopped, "stopped", " 玩家点了结束游戏"},
               {LaunchOutcome::Failed, "failed", " 没启动起来（准备文件、下载 Java 或启动 Java 时出错）"},
               {LaunchOutcome::Interrupted, "interrupted", " 记录还写着运行中，但启动器在结束前关掉了，结果不明"})
constexpr std::string_view orvi_registry_module(const LaunchOutcome*) { return "launcher_core::launch::record"; }
constexpr std::string_view orvi_registry_doc(const LaunchOutcome*) { return " 这次启动是怎么结束的。"; }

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
// Described as a choice tagged by "kind": a world by its folder, a server by its address.
constexpr std::string_view orvi_registry_tag(const QuickPlayRecord*) { return "kind"; }
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> orvi_registry_variant_fields(
    const QuickPlayRecord*) {
  return {{{"world", "folder"}, {"server", "address"}}};
}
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
  std::map<std::string, std::string> error_args;  // the values the wording of error_code fills in
  bool has_crash_report = false;
  uint32_t log_lines = 0;
  uint32_t omitted_lines = 0;
  bool operator==(const LaunchRecord&) const = default;
};
ORVI_JSON_RECORD(LaunchRecord, "LaunchRecord",
                 ORVI_FIELD(id, "id", json::doc(" 13 位的开始毫秒数、`-` 和 6 位十六进制；按文本排序就是按开始时间排序")),
                 ORVI_FIELD(started_at, "startedAt"), ORVI_FIELD(ended_at, "endedAt"),
                 ORVI_FIELD(game_version, "gameVersion"),
                 ORVI_FIELD(loader, "loader", json::doc(" 例如「NeoForge 21.1.1」；原版为空")),
                 ORVI_FIELD(java_path, "javaPath", json::doc(" 只用来显示，界面不会把它传回来")),
                 ORVI_FIELD(java_version, "javaVersion"),
                 ORVI_FIELD(memory_mb, "memoryMb", json::doc(" 给游戏的最大内存（MB）")),
                 ORVI_FIELD(quick_play, "quickPlay"),
                 ORVI_FIELD(mods, "mods", json::doc(" 启动时装着的模组，按名称排序")),
                 ORVI_FIELD(outcome, "outcome"), ORVI_FIELD(exit_code, "exitCode"),
                 ORVI_FIELD(reached_world, "reachedWorld", json::doc(" 这次启动进没进过世界")),
                 ORVI_FIELD(error, "error", json::doc(" 没启动起来的原因（给玩家看的中文）")),
                 ORVI_FIELD(error_code, "errorCode", json::doc(" 稳定的错误码（旧的记录没有这一项）")),
                 ORVI_FIELD(error_args, "errorArgs", json::kDefault | json::kSkipIfEmpty,
                            json::doc(" 错误码的措辞要填的值（例如 count、folder）；没有值时不写")),
                 ORVI_FIELD(has_crash_report, "hasCrashReport", json::doc(" 有没有把崩溃报告复制过来")),
                 ORVI_FIELD(log_lines, "logLines", json::doc(" 游戏一共输出了多少行")),
                 ORVI_FIELD(omitted_lines, "omittedLines", json::doc(" 输出太长，从日志中间省掉了多少行")))
constexpr std::string_view orvi_registry_module(const LaunchRecord*) { return "launcher_core::launch::record"; }
constexpr std::string_view orvi_registry_doc(const LaunchRecord*) {
  return " 一次启动的摘要，存成 `<id>.json`，原样交给界面。";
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
