// The pre-check of a version switch: for an instance and a target game version and loader, what
// the switch would do to every mod (kept, upgraded to a platform file, disabled, left alone, or
// not judged) and which risks the player should see (patches, downgrade, custom Java, modpack,
// linked instance, worlds). Writes nothing; the only wait is the platforms' update check, which
// the caller hands in so that it can be cancelled and replaced in tests. Blocking.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "core/content/identify/items.h"
#include "core/content/update/records.h"
#include "core/instance/config.h"
#include "core/upgrade/records.h"

namespace launcher_core::upgrade {

// (major, minor, patch) of a release number ("1.20.1", "1.21"); none for snapshots, pre-releases
// ('-' or 'w' anywhere), blanks only, or anything else that is not two or three numbers.
struct ReleaseNumbers {
  uint32_t major = 0, minor = 0, patch = 0;
  auto operator<=>(const ReleaseNumbers&) const = default;
};
std::optional<ReleaseNumbers> release_numbers(std::string_view text);

// Everything the classification looks at, already read.
struct PreviewFacts {
  instance::Instance instance;
  std::string target_game_version;
  std::optional<instance::LoaderRef> target_loader;
  bool same_game_version = false;
  bool same_loader_kind = false;
  bool lookup_failed = false;
  bool has_worlds = false;
  std::vector<std::string> patch_names;
  std::vector<content::ContentItem> mods;
  std::unordered_map<std::string, content::UpdateInfo> updates;  // by exact file name
  std::set<std::string> compatible_files;
};

// Classifies every mod and fills the preview's flags; the plan's targets are exactly the
// upgradable mods. Reads nothing, cannot fail.
UpgradePlan plan_upgrade_preview(const PreviewFacts& facts);

// Whether `saves` in the game folder holds a world folder (links to folders do not count).
bool folder_has_worlds(const std::filesystem::path& game_folder);
// The display names of the component patches of Orvi/patches.json in the game folder: each
// patch's trimmed name, else its uid; a missing or broken file gives none.
std::vector<std::string> instance_patch_names(const std::filesystem::path& game_folder);

// The platforms' update check of the instance's mods for the target loader name.
using UpdateCheck = std::function<Result<content::UpdateCheckResult, content::ContentError>(
    const content::ContentPaths& paths, const std::string& loader_name)>;

struct PreviewRequest {
  instance::Instance instance;
  std::string target_game_version;  // compared byte for byte, never trimmed
  std::optional<instance::LoaderRef> target_loader;
  std::filesystem::path game_root;  // holds instances/ and .qorn-store/
  std::function<bool()> cancelled;  // may be empty
  UpdateCheck update_check;
};

// The pre-check: Unchanged, Cancelled (before the loader test, and when the check comes back or
// fails after a cancellation), Install (the target refused), UnsafePath, Content.
Result<UpgradePlan, UpgradeError> preview_upgrade(const PreviewRequest& request);

}  // namespace launcher_core::upgrade
