// Game options sharing: options.txt read into an ordered option map, the keys never shared, the
// four categories the settings switch, and the one writing rule by which chosen options go into
// an options.txt while every other line stays as it was. Plus the command history file: its
// cleaning rule (trimmed, no line breaks, no repeats, the newest 200), reader, writer and merge.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/config/settings.h"
#include "core/sync/errors.h"

namespace launcher_core::sync {

using OptionMap = std::map<std::string, std::string>;  // keys in byte order

enum class OptionCategory { Keybinds, Audio, Video, Accessibility };

// Never fails: an unreadable file (missing, not UTF-8) is an empty map.
OptionMap read_options_map(const std::filesystem::path& path);
OptionMap parse_options_text(std::string_view text);
bool is_never_synced(std::string_view key);
std::optional<OptionCategory> option_category(std::string_view key);
bool category_enabled(const config::OptionsSyncCategories& switches, OptionCategory c);

// Writes the chosen options into `target` (changed lines rewritten, missing keys appended in key
// order, other lines kept); writes only when something changed. Gives the count of lines
// rewritten or added; Io for a target that exists but cannot be read as UTF-8, Write for a
// failed write.
Result<size_t, SyncError> merge_options_into_file(const std::filesystem::path& target, const OptionMap& chosen);

// The write-back's two uses: the library's own keys take the instance's values; an empty library
// is seeded with the instance's keys of the switched-on categories.
Result<size_t, SyncError> sync_push_options(const std::filesystem::path& library_options, const OptionMap& instance_map,
                                            const OptionMap& library_map);
Result<size_t, SyncError> seed_library_options(const std::filesystem::path& library_options,
                                               const OptionMap& instance_map,
                                               const config::OptionsSyncCategories& categories);
// Every instance key of one of the four categories (switches not consulted).
Result<size_t, SyncError> merge_options_from_instance(const std::filesystem::path& library_options,
                                                      const OptionMap& instance_map);
// The Merge strategy's seed: appends the chosen keys the file lacks, never changes a line.
Status<SyncError> append_missing_options(const std::filesystem::path& library_options, const OptionMap& chosen);

// ---- command history ----------------------------------------------------------------------

inline constexpr size_t kCommandHistoryLimit = 200;

std::string replace_line_breaks(std::string_view text, std::string_view replacement);
std::vector<std::string> clean_command_lines(const std::vector<std::string>& lines);
// Never fails: an unreadable file is an empty list.
std::vector<std::string> read_command_history(const std::filesystem::path& path);
// Cleans and writes, or deletes the file when nothing is left (a failed delete is ignored).
Status<SyncError> write_command_history(const std::filesystem::path& path, const std::vector<std::string>& lines);
// The count of source entries the target lacked; writes only when there are some. A target that
// exists but cannot be read as UTF-8 is moved aside ("<name>.corrupt-<ms>") before it is replaced.
Result<size_t, SyncError> merge_command_history(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace launcher_core::sync
