// An instance's notes: the file Orvi/notes.md of instances/<id> (also for a linked instance),
// UTF-8 with line feeds only, at most 256 KiB; blank notes are stored as no file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/instance/config.h"

namespace launcher_core::instance {

inline constexpr size_t kNotesMaxBytes = 262144;

paths::PathResult instance_notes_path(const std::filesystem::path& root, std::string_view id);

// CR LF becomes LF, then every other CR becomes LF.
std::string normalize_line_ends(std::string_view text);

// The notes (empty when there is no file): at most the first 256 KiB, invalid UTF-8 replaced,
// line ends normalised. Io "读取实例笔记失败：…" when the file cannot be read.
Result<std::string, InstanceError> read_instance_notes(const std::filesystem::path& root, std::string_view id);

// Stores the text with normalised line ends and answers it; blank text deletes the file and
// answers "". Io "实例笔记不能超过 256 KB" over the limit (nothing written), Io "清空实例笔记失败：…",
// Write when the file cannot be written.
Result<std::string, InstanceError> write_instance_notes(const std::filesystem::path& root, std::string_view id,
                                                        std::string_view text);

}  // namespace launcher_core::instance
