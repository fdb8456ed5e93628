// Old Forge installers without processors: the loader jar comes out of the archive into the
// libraries folder, the inline `versionInfo` becomes the loader's version JSON (installer-only
// members dropped, the loader library described by the extracted jar, every other library without
// a download given the first repository that answers for it), then the receipt. No Java runs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/install/error.h"
#include "core/loaders/context.h"
#include "core/loaders/installer_profile.h"

namespace launcher_core::loaders {

struct LibrarySource {
  std::string url;
  std::optional<std::string> sha1;
  std::optional<uint64_t> size;
};

// The first candidate with a usable ".sha1" or a known size; none when no candidate answers.
std::optional<LibrarySource> probe_library_source(const net::HttpClient& client, const std::vector<std::string>& candidates);

// `work` is the install's work folder (removed on success).
Result<std::string, install::InstallError> install_legacy_forge(const std::string& installer_sha1,
                                                                const LegacyInstallProfile& profile,
                                                                const InstallContext& ctx,
                                                                const LoaderInstallRequest& request,
                                                                const std::filesystem::path& work,
                                                                const std::filesystem::path& installer);

}  // namespace launcher_core::loaders
