/*
 * Loads an instance's history list, builds its next version in memory and shapes it for display.
 * Nothing here writes to disk: append_history_entry returns the whole new list, and storing it is
 * up to the caller. Both it and history_view_list start from read_history, so a file that can't be
 * read or parsed looks to them like an empty history, with only a log warning to tell the
 * difference.
 */
#include "core/content/history.h"

#include "base/log.h"
#include "base/uuid.h"
#include "core/fs/json_read.h"

namespace launcher_core::content {

std::filesystem::path history_path(const std::filesystem::path& instance_dir) {
  return instance_dir / "Orvi" / "history.json";
}

std::vector<HistoryEntry> read_history(const std::filesystem::path& instance_dir) {
  const auto file = history_path(instance_dir);
  auto bytes = fs::read_file_if_exists(file, 64u << 20);
  if (!bytes) {
    log::warn("launcher_core::content", "改动历史读不了，按空处理",
              {{"error", fs::JsonReadError::io(file, bytes.error()).to_string() + "：" + bytes.error().message()}});
    return {};
  }
  // The read succeeded but there is no file, which is normal before the first change, so no
  // warning is logged.
  if (!*bytes) return {};
  auto list = json::from_json<std::vector<HistoryEntry>>(**bytes);
  if (!list) {
    log::warn("launcher_core::content", "改动历史读不了，按空处理",
              {{"error", fs::JsonReadError::parse_error(file, list.error()).to_string() + "：" + list.error().to_string()}});
    return {};
  }
  return std::move(list).value();
}

std::vector<HistoryEntry> append_history_entry(const std::filesystem::path& instance_dir, HistoryAction action,
                                               std::string summary, std::vector<Change> changes, const Clock& clock) {
  auto list = read_history(instance_dir);
  list.push_back(HistoryEntry{uuid::new_simple(), static_cast<double>(clock.now_unix_ms()), action, std::move(summary),
                              std::move(changes), false});
  // New entries go to the back, so the oldest are dropped from the front. A file holding 130
  // entries becomes 131 here and loses its first 31.
  if (list.size() > kHistoryLimit) list.erase(list.begin(), list.begin() + static_cast<long>(list.size() - kHistoryLimit));
  return list;
}

std::vector<HistoryView> history_view_list(const std::filesystem::path& instance_dir) {
  const auto list = read_history(instance_dir);
  std::vector<HistoryView> out;
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    // Saturates, because a plain cast would wrap and turn 2^32 changes into 0.
    const uint32_t count = it->changes.size() > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(it->changes.size());
    std::string label;
    if (!it->changes.empty()) {
      const Change& first = it->changes.front();
      // The added side wins, so an update is labelled by its new file. A change with neither side
      // leaves the label empty.
      if (first.added) label = item_label(*first.added);
      else if (first.removed) label = item_label(*first.removed);
    }
    out.push_back(HistoryView{it->id, it->at, it->action, it->summary, count, it->rolled_back, std::move(label)});
  }
  return out;
}

// The result is a position in this very list and goes stale once entries are added or trimmed. The
// first match wins.
std::optional<size_t> find_history_entry(const std::vector<HistoryEntry>& list, std::string_view id) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].id == id) return i;
  return std::nullopt;
}

std::string item_label(const FileRef& ref) {
  if (ref.record) return ref.record->title;
  const std::string& n = ref.file_name;
  // Only one ending is removed, in exact case: "a.jar.zip" gives "a.jar", and "A.JAR" stays whole.
  if (n.size() >= 4 && (n.ends_with(".jar") || n.ends_with(".zip"))) return n.substr(0, n.size() - 4);
  return n;
}

std::string change_summary(std::string_view verb, const std::vector<Change>& changes) {
  std::string label;
  if (!changes.empty()) {
    if (changes.front().added) label = item_label(*changes.front().added);
    else if (changes.front().removed) label = item_label(*changes.front().removed);
  }
  std::string out = std::string(verb) + " " + label;
  // The count includes the labelled item, so three changes read as the first one's label followed
  // by 3.
  if (changes.size() > 1) out += " 等 " + std::to_string(changes.size()) + " 项";
  return out;
}

}  // namespace launcher_core::content
