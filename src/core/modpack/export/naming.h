// How an export archive is named: its extension and save-dialog filter by format, the file name
// offered in the save dialog, and the extension a chosen path is given when it lacks the
// format's own.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/modpack/export/records.h"

namespace launcher_core::modpack::pack_export {

// "mrpack" or "zip".
std::string_view export_extension(ExportFormat format);
// "Modrinth 整合包（.mrpack）", ...
std::string_view export_filter_name(ExportFormat format);
// Whether the job matches links before writing (Modrinth and CurseForge).
bool export_needs_links(ExportFormat format);

// "<name>-<version>.<ext>": the options' trimmed name (the instance's display name when blank)
// and version ("1.0.0" when blank), each made a safe file name.
std::string default_export_file_name(const ExportOptions& options, std::string_view instance_name);

// The chosen path as it is when its extension is the format's (letter case aside), else with
// "." and the format's extension appended: pack.zip -> pack.zip.mrpack, .zip -> .zip.zip.
std::filesystem::path with_export_extension(const std::filesystem::path& chosen, ExportFormat format);

}  // namespace launcher_core::modpack::pack_export
