/*
 * Opens an installer archive, parses its install_profile.json into a tree and lets the root's
 * members decide which record that tree becomes. The modern form needs a second read from the same
 * archive, while the legacy form already carries its version JSON inline.
 */
#include "core/loaders/installer_profile.h"

#include "core/loaders/archive.h"

namespace launcher_core::loaders {

using install::InstallError;

bool is_legacy_profile(const nlohmann::json& root) {
  return root.is_object() && root.contains("install") && root.contains("versionInfo") && !root.contains("json");
}

Result<InstallerContent, InstallError> read_installer_profile(const std::filesystem::path& installer) {
  ORVI_TRY(archive, open_installer_archive(installer));
  ORVI_TRY(bytes, read_installer_entry(archive, "install_profile.json"));
  // The toolkit's reader: a syntax error is described with its position ("… at line L column C").
  nlohmann::json root;
  if (auto read = json::read_into(bytes, root); !read) {
    const auto why = read.error().to_string();
    return err(InstallError::installer("安装器格式不认识：" + why, why));
  }
  // Decided before any conversion; a root holding `install`, `versionInfo` and `json` together is
  // read as modern.
  if (is_legacy_profile(root)) {
    auto legacy = json::from_value<LegacyInstallProfile>(root);
    if (!legacy) {
      const auto why = legacy.error().message;
      return err(InstallError::installer("旧版 Forge 安装器描述格式不对：" + why, why));
    }
    return InstallerContent(std::move(legacy).value());
  }
  auto profile = json::from_value<InstallProfile>(root);
  if (!profile) {
    const auto why = profile.error().message;
    return err(InstallError::installer("安装器格式不认识：" + why, why));
  }
  // A leading slash is dropped, so "/version.json" is looked up as "version.json". `name` is its
  // own string and outlives the move of the profile below.
  const std::string name(strip_leading_slashes(profile.value().json));
  ORVI_TRY(version_json, read_installer_entry(archive, name));
  return InstallerContent(ModernInstaller{std::move(profile).value(), std::move(version_json)});
}

}  // namespace launcher_core::loaders
