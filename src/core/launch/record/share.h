// The text a player shares of one launch (the log sharing service): the crash report when the
// record kept a non-blank one, then the last output entries as "[thread/LEVEL] message" lines,
// under "===== Crash Report =====" and "===== Game Output =====" headings when both are there.
// What cannot be read is left out; the caller redacts before the text leaves the machine.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace launcher_core::launch::record {

inline constexpr size_t kShareEntries = 10000;

// Blocking file work; empty when the record has neither a report nor output.
std::string build_share_text(const std::filesystem::path& game_dir, const std::string& record_id,
                             size_t max_entries = kShareEntries);

}  // namespace launcher_core::launch::record
