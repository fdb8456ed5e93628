// Small seams of the jobs module: its log lines (target "launcher_core::jobs"; job lines carry
// the job id in the field `job`), the redaction of job error texts and the atomic file write.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace launcher_core::jobs::detail {

struct LogField {
  std::string name;
  std::string value;
};

void log_info(std::string_view message, std::vector<LogField> fields);
void log_warn(std::string_view message, std::vector<LogField> fields);

// Job error texts can carry addresses and paths: redacted before they are kept or shown.
std::string redact_text(std::string_view text);

// Replaces the file as a whole or leaves it as it was; the error text on failure.
struct WriteResult {
  bool written = false;
  std::string error;
  bool ok() const { return written; }
};
WriteResult write_file_atomically(const std::filesystem::path& file, std::string_view content);

}  // namespace launcher_core::jobs::detail
