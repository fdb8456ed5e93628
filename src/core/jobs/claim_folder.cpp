/*
 * Resolves the folder afresh on each call, so a stored folder that disappears gives way to the
 * system one and counts again once it is back.
 */
#include "core/jobs/claim_folder.h"

namespace launcher_core::jobs {

std::optional<std::filesystem::path> effective_claim_folder(
    const std::optional<std::string>& setting,
    const std::optional<std::filesystem::path>& system_downloads_dir) {
  if (setting) {
    // With an error_code, a path that cannot be examined counts as no directory instead of
    // throwing.
    std::error_code ec;
    std::filesystem::path p(*setting);
    if (std::filesystem::is_directory(p, ec)) return p;
  }
  return system_downloads_dir;
}

ClaimFolderInfo build_claim_folder_info(
    const std::optional<std::string>& setting,
    const std::optional<std::filesystem::path>& system_downloads_dir) {
  ClaimFolderInfo info;
  info.custom = setting.has_value();
  if (auto p = effective_claim_folder(setting, system_downloads_dir)) info.path = p->string();
  return info;
}

}  // namespace launcher_core::jobs
