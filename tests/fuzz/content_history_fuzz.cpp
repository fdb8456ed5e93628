// Fuzz target for an instance's change history (`Orvi/history.json`): a list that reads must
// write back to text that reads as the same entries; the soundness test used before a write
// agrees with the reader; reading the file never fails (damage reads as empty) and the view
// lists every entry, newest first.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "core/content/history.h"
#include "core/content/side_files.h"

namespace {

namespace content = launcher_core::content;

void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

struct HistorySandbox {
  std::filesystem::path inst;
  HistorySandbox() {
    inst = std::filesystem::temp_directory_path() / ("orvi-history-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(inst / "Orvi");
  }
  ~HistorySandbox() { std::filesystem::remove_all(inst); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static HistorySandbox box;
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto list = launcher_core::json::from_json<std::vector<content::HistoryEntry>>(text);
  check(content::history_sound(text) == list.ok(), "the soundness test agrees with the reader");
  if (list) {
    const std::string written = launcher_core::json::to_json_pretty(*list);
    auto again = launcher_core::json::from_json<std::vector<content::HistoryEntry>>(written);
    check(again.ok() && *again == *list, "the list reads back equal");
    check(launcher_core::json::to_json_pretty(*again) == written, "the second write is identical");
  }

  std::ofstream(content::history_path(box.inst), std::ios::binary | std::ios::trunc) << text;
  const auto read = content::read_history(box.inst);
  check(list ? read == *list : read.empty(), "the file reads as the text does, damage as empty");
  const auto view = content::history_view_list(box.inst);
  check(view.size() == read.size(), "the view lists every entry");
  if (!read.empty()) check(view.front().id == read.back().id, "the newest entry comes first");
  const auto appended = content::append_history_entry(box.inst, content::HistoryAction::Remove, "移除 x", {});
  check(appended.size() == std::min(read.size() + 1, content::kHistoryLimit), "appending keeps at most the limit");
  return 0;
}
