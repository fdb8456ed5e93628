/*
 * Turns an export format and the player's options into archive names. The extension chosen by
 * format serves both the offered file name and the completion of a chosen path. Only Modrinth has
 * an extension of its own; the other three formats share "zip", so a path ending in ".zip" is kept
 * for each of them.
 */
#include "core/modpack/export/naming.h"

#include "core/instance/naming.h"
#include "core/text/rules.h"
#include "core/text/unicode.h"

namespace launcher_core::modpack::pack_export {

std::string_view export_extension(ExportFormat format) { return format == ExportFormat::Modrinth ? "mrpack" : "zip"; }

std::string_view export_filter_name(ExportFormat format) {
  switch (format) {
    case ExportFormat::Modrinth: return "Modrinth 整合包（.mrpack）";
    case ExportFormat::CurseForge: return "CurseForge 整合包（.zip）";
    case ExportFormat::MultiMc: return "MultiMC / Prism 实例包（.zip）";
    case ExportFormat::FullOffline: return "完整离线整合包（.zip）";
  }
  // Reached only by a value outside the enumeration, since the switch names all four formats.
  return "";
}

bool export_needs_links(ExportFormat format) {
  return format == ExportFormat::Modrinth || format == ExportFormat::CurseForge;
}

std::string default_export_file_name(const ExportOptions& options, std::string_view instance_name) {
  const std::string_view name = text::trim(options.name);
  const std::string_view version = text::trim(options.version);
  return instance::instance_folder_name(name.empty() ? instance_name : name) + "-" +
         instance::instance_folder_name(version.empty() ? std::string_view("1.0.0") : version) + "." +
         std::string(export_extension(options.format));
}

std::filesystem::path with_export_extension(const std::filesystem::path& chosen, ExportFormat format) {
  const std::string name = chosen.filename().string();
  const std::string_view ext = export_extension(format);
  const auto dot = name.rfind('.');
  // The last dot decides, so "a.b.zip" has the extension "zip". A dot at position 0 starts a
  // hidden name and not an extension.
  if (dot != std::string::npos && dot != 0 && name != ".." &&
      text::rules::iequals_ascii(std::string_view(name).substr(dot + 1), ext)) {
    return chosen;
  }
  return chosen.parent_path() / (name + "." + std::string(ext));
}

}  // namespace launcher_core::modpack::pack_export
