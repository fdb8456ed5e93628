/*
 * Joins what can be read of one launch into a single text: read_crash_report supplies the first
 * part, read_record_log the second, and a part that fails or is empty adds nothing.
 */
#include "core/launch/record/share.h"

#include <vector>

#include "core/launch/record/store.h"
#include "core/text/unicode.h"

namespace launcher_core::launch::record {

std::string build_share_text(const std::filesystem::path& game_dir, const std::string& record_id,
                             size_t max_entries) {
  std::vector<std::string> parts;
  bool has_report = false;
  if (auto report = read_crash_report(game_dir, record_id); report && report.value()) {
    const std::string& text = *report.value();
    // A report of nothing but white space counts as absent, so the output then gets no heading
    // either.
    if (!text::trim(text).empty()) {
      parts.push_back("===== Crash Report =====");
      parts.push_back(text);
      has_report = true;
    }
  }
  if (auto output = read_record_log(game_dir, record_id, max_entries); output && !output->lines.empty()) {
    if (has_report) {
      // The empty part becomes a blank line before the heading once the parts are joined.
      parts.emplace_back();
      parts.push_back("===== Game Output =====");
    }
    for (const auto& line : output->lines) {
      std::string level(log::level_title(line.level));
      parts.push_back(line.thread && !line.thread->empty() ? "[" + *line.thread + "/" + level + "] " + line.message
                                                           : "[" + level + "] " + line.message);
    }
  }
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out.push_back('\n');
    out += parts[i];
  }
  return out;
}

}  // namespace launcher_core::launch::record
