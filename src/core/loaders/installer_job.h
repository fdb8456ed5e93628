// The Forge and NeoForge installer job: under the version folder's install lock, an intact receipt
// ends it at once; otherwise the client jar, the installer (its SHA-1 from the maven first, then
// the archive checked against it), the profile's libraries (downloaded, or taken out of the
// archive), the processors run one by one, the version JSON and last the receipt. Old installers
// go to the legacy path. Only the installer whose SHA-1 the maven published is ever executed.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "base/result.h"
#include "core/install/error.h"
#include "core/loaders/context.h"

namespace launcher_core::loaders {

// `thorough`: the receipt check also hashes every recorded file.
Result<std::string, install::InstallError> install_loader(const InstallContext& ctx, const LoaderInstallRequest& request,
                                                          const InstallProgressSink& progress, bool thorough);

}  // namespace launcher_core::loaders
