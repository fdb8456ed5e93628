// Helpers of the archive tests: the warnings logged while a test runs, and what a folder holds.
#pragma once

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "base/log.h"

namespace orvi_test::archives {

// Collects the log's messages (with their fields) while it lives.
struct LoggedLines {
  launcher_core::log::Sink previous;
  std::mutex mutex;  // guards: lines
  std::vector<std::string> lines;
  LoggedLines() {
    previous = launcher_core::log::set_sink([this](launcher_core::log::Level, std::string_view, std::string_view message,
                                                   const std::vector<launcher_core::log::Field>& fields) {
      std::string line(message);
      for (const auto& f : fields) line += " " + f.name + "=" + f.value;
      std::lock_guard lock(mutex);
      lines.push_back(std::move(line));
    });
  }
  ~LoggedLines() { launcher_core::log::set_sink(previous); }
  bool has(const std::string& text) {
    std::lock_guard lock(mutex);
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
};

// Every path below `root`, relative and sorted ("a/", "a/b.txt"; folders end with '/').
inline std::vector<std::string> tree_of(const std::filesystem::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec); !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::string rel = std::filesystem::relative(it->path(), root).generic_string();
    if (it->is_directory() && !it->is_symlink()) rel += '/';
    out.push_back(rel);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace orvi_test::archives
