// The change history of an instance (`Orvi/history.json`): one entry per install, update, removal
// or restore, naming every file it added or removed with what a rollback needs to undo it. The
// list reaches disk only inside a committed change; reading never fails (a damaged file reads as
// empty and is set aside before the next write replaces it).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "core/content/records.h"

namespace launcher_core::content {

enum class HistoryAction { Install, Update, Remove, Restore };
ORVI_JSON_ENUM(HistoryAction, {HistoryAction::Install, "install"}, {HistoryAction::Update, "update"},
               {HistoryAction::Remove, "remove"},
               {HistoryAction::Restore, "restore", " 一键回到快照的状态（崩溃后「回到改动前」）"})
constexpr std::string_view orvi_registry_module(const HistoryAction*) { return "launcher_core::content"; }
constexpr std::string_view orvi_registry_doc(const HistoryAction*) {
  return " 一条改动历史记的是哪种改动";
}

// One file at one moment.
struct FileRef {
  std::string file_name;  // enabled name (no ".disabled")
  std::string sha1{};
  bool disabled = false;
  bool enabled = false;  // active in the game
  std::optional<Record> record{};
  bool operator==(const FileRef&) const = default;
};
ORVI_JSON_RECORD(FileRef, "FileRef", ORVI_FIELD(file_name, "fileName"), ORVI_FIELD(sha1, "sha1"),
                 ORVI_FIELD(disabled, "disabled"), ORVI_FIELD(enabled, "enabled"), ORVI_FIELD(record, "record"))

struct Change {
  ContentKind kind = ContentKind::Mod;
  std::optional<FileRef> removed;
  std::optional<FileRef> added;
  bool operator==(const Change&) const = default;
};
ORVI_JSON_RECORD(Change, "Change", ORVI_FIELD(kind, "kind"), ORVI_FIELD(removed, "removed"),
                 ORVI_FIELD(added, "added"))

struct HistoryEntry {
  std::string id;
  double at = 0;
  HistoryAction action = HistoryAction::Install;
  std::string summary;
  std::vector<Change> changes;
  bool rolled_back = false;
  bool operator==(const HistoryEntry&) const = default;
};
ORVI_JSON_RECORD(HistoryEntry, "HistoryEntry", ORVI_FIELD(id, "id"), ORVI_FIELD(at, "at"),
                 ORVI_FIELD(action, "action"), ORVI_FIELD(summary, "summary"), ORVI_FIELD(changes, "changes"),
                 ORVI_FIELD(rolled_back, "rolledBack"))

// One history entry as the interface shows it.
struct HistoryView {
  std::string id;
  double at = 0;
  HistoryAction action = HistoryAction::Install;
  std::string summary;  // the launcher's own words, as logged
  uint32_t count = 0;
  bool rolled_back = false;
  std::string label;  // the first changed item's title or file name: the interface words the rest
};
ORVI_JSON_RECORD(HistoryView, "HistoryView", ORVI_FIELD(id, "id"), ORVI_FIELD(at, "at"),
                 ORVI_FIELD(action, "action"), ORVI_FIELD(summary, "summary"),
                 ORVI_FIELD(count, "count", json::doc(" 涉及几个文件")), ORVI_FIELD(rolled_back, "rolledBack"),
                 ORVI_FIELD(label, "label"))
constexpr std::string_view orvi_registry_module(const HistoryView*) { return "launcher_core::content"; }
constexpr std::string_view orvi_registry_doc(const HistoryView*) { return " 给界面看的历史条目"; }

inline constexpr size_t kHistoryLimit = 100;

std::filesystem::path history_path(const std::filesystem::path& instance_dir);
// The entries, oldest first; a missing file is empty, a damaged one empty with a warning.
std::vector<HistoryEntry> read_history(const std::filesystem::path& instance_dir);
// The list with a new entry appended (at most the 100 newest kept).
std::vector<HistoryEntry> append_history_entry(const std::filesystem::path& instance_dir, HistoryAction action,
                                               std::string summary, std::vector<Change> changes,
                                               const Clock& clock = system_clock());
// Newest first, in file order.
std::vector<HistoryView> history_view_list(const std::filesystem::path& instance_dir);
std::optional<size_t> find_history_entry(const std::vector<HistoryEntry>& list, std::string_view id);

// The label of a file: its record's title, else its name without a final ".jar" or ".zip".
std::string item_label(const FileRef& ref);
// "<verb> <label>" or "<verb> <label> 等 <n> 项", the label from the first change.
std::string change_summary(std::string_view verb, const std::vector<Change>& changes);

}  // namespace launcher_core::content
