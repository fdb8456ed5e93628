// Finding other launchers' instances: in the default places of Prism, the CurseForge app,
// ATLauncher and the Modrinth App on this computer, and in or around one folder the player picked
// or dropped. Links inside a scanned folder are not followed; nothing is written; nothing fails
// (what cannot be read is not an instance). The places come from one value built from the
// environment, so tests give their own.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "core/external/discovery.h"
#include "core/linked/foreign_instance.h"

namespace launcher_core::linked {

struct ForeignPlaces {
  std::vector<std::filesystem::path> prism;        // Prism data folders (prismlauncher.cfg, instances)
  std::vector<std::filesystem::path> scanned;      // folders of instances (CurseForge, ATLauncher)
  std::optional<std::filesystem::path> modrinth;   // the Modrinth App's app.db
};

// With APPDATA (a Windows system): APPDATA's PrismLauncher, USERPROFILE's two CurseForge folders,
// APPDATA's ATLauncher/instances and ModrinthApp/app.db. Otherwise (Linux): Prism's data folder
// in XDG_DATA_HOME (or ~/.local/share) and in its Flatpak home, and the Modrinth App's app.db in
// XDG_DATA_HOME. MultiMC has no default place.
ForeignPlaces foreign_places(const external::EnvLookup& env);

// Every direct subfolder (not a link) of `folder` that reads as an instance, in name order.
std::vector<ForeignInstance> scan_instance_folder(const std::filesystem::path& folder);
// The instances in the default places, each instance folder once (the first found wins).
std::vector<ForeignInstance> scan_foreign_instances(const ForeignPlaces& places);
// The instances in or around a picked (walk_up) or dropped folder.
std::vector<ForeignInstance> find_foreign_instances(const std::filesystem::path& folder, bool walk_up,
                                                    const ForeignPlaces& places);

}  // namespace launcher_core::linked
