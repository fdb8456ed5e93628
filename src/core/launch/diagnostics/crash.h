// Crash analysis (`launcher_core::launch::diagnostics`): the kind of a crashed or failed launch,
// recognised by fixed phrases (of the Java virtual machine, the game and the mod loaders) in the
// record's error, the start of its copied crash report and the end of its output, and by the error
// code a failed preparation left in the record. Reads go through open_record_file, so only files
// that lie directly in the game directory's record folder are read, each under its cap.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/json/json.h"
#include "core/launch/record/store.h"

namespace launcher_core::launch::diagnostics {

enum class CrashKind { Java, Memory, Dependency, Conflict, Files, Unknown };
ORVI_JSON_ENUM(CrashKind, {CrashKind::Java, "java"}, {CrashKind::Memory, "memory"},
               {CrashKind::Dependency, "dependency"}, {CrashKind::Conflict, "conflict"}, {CrashKind::Files, "files"},
               {CrashKind::Unknown, "unknown"})
constexpr std::string_view orvi_registry_module(const CrashKind*) { return "launcher_core::launch::diagnostics"; }

inline constexpr uint64_t kOutputCap = 2097152;  // the end of <id>.log
inline constexpr uint64_t kReportCap = 4194304;  // the start of <id>.crash.txt and <id>.json

// <id>.json (first 4 MiB), which must carry the id asked for ("启动记录编号不一致").
Result<record::LaunchRecord, record::RecordIoError> read_launch_record(const std::filesystem::path& game_dir,
                                                                       std::string_view record_id);
// A side file up to `cap` bytes, its end (keep_tail) or its start, cut at a line and marked when
// longer; none when the file does not exist.
Result<std::optional<std::string>, record::RecordIoError> read_record_text(const std::filesystem::path& game_dir,
                                                                           std::string_view record_id,
                                                                           std::string_view extension, uint64_t cap,
                                                                           bool keep_tail);
CrashKind classify_crash(const record::LaunchRecord& record, const std::optional<std::string>& game_output,
                         const std::optional<std::string>& crash_report);

// The record and its two texts as both users read them, in the fixed order.
struct RecordTexts {
  record::LaunchRecord record;
  std::optional<std::string> output;
  std::optional<std::string> crash_report;
};
Result<RecordTexts, record::RecordIoError> read_record_texts(const std::filesystem::path& game_dir,
                                                             std::string_view record_id);
// read_record_texts, then classify_crash.
Result<CrashKind, record::RecordIoError> diagnose_record(const std::filesystem::path& game_dir,
                                                         std::string_view record_id);

}  // namespace launcher_core::launch::diagnostics
