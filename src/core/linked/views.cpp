/*
 * Builds the display records for other launchers' folders and instances, and finds the game folder
 * that belongs to a picked folder. The functions keep no state and work from their arguments and
 * the file system.
 */
#include "core/linked/views.h"

#include <algorithm>
#include <limits>

#include "core/external/game_root.h"
#include "core/external/roots_file.h"
#include "core/loaders/rules.h"
#include "core/text/unicode.h"

namespace launcher_core::linked {
namespace stdfs = std::filesystem;

namespace {
// Clamps instead of wrapping: 4294967296 becomes 4294967295, not 0.
std::uint32_t capped_view(std::size_t n) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
}
}  // namespace

LinkedRootView linked_root_view(const stdfs::path& root, const std::vector<std::string>& hidden,
                                const std::optional<stdfs::path>& official_root) {
  LinkedRootView v;
  const bool exists = external::is_game_root(root);
  std::size_t still_there = 0;
  for (const auto& name : hidden) {
    std::error_code ec;
    // Names are checked before joining: an empty name or "." would count `versions` itself, and
    // ".." or a slash would lead elsewhere.
    if (!name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos && stdfs::is_directory(root / "versions" / name, ec))
      ++still_there;
  }
  v.hidden = capped_view(still_there);
  v.launcher = exists ? external::detect_launcher(root, official_root) : external::Launcher::Other;
  v.id = external::root_id(root);
  v.path = text::from_utf8_lossy(root.string());
  v.name = external::root_display_name(root, v.launcher);
  v.versions = capped_view(external::count_installed_versions(root));
  v.missing = !exists;
  return v;
}

std::optional<stdfs::path> game_root_of_picked(const stdfs::path& folder) {
  if (auto root = external::resolve_game_root(folder)) return root;
  stdfs::path at = folder.lexically_normal();
  // A trailing slash leaves an empty last element that would use up one of the two upward steps.
  // `/g/versions/x/` becomes `/g/versions/x`, and two steps then reach `/g`.
  if (!at.has_filename() && at.has_relative_path()) at = at.parent_path();
  for (int up = 0; up < 2; ++up) {
    if (!at.has_relative_path() || at.parent_path() == at) break;
    at = at.parent_path();
    if (external::is_game_root(at)) return at;
  }
  return std::nullopt;
}

ForeignView foreign_view(const ForeignInstance& f) {
  ForeignView v;
  v.id = external::root_id(f.dir);
  v.launcher = f.launcher;
  v.name = f.name;
  v.game_version = f.game_version;
  if (f.loader) {
    v.loader = std::string(instance::loader_display_name(f.loader->kind)) + " " + f.loader->version;
    // Without a loader, `supported` keeps its default of true.
    v.supported = loaders::loader_supports_game_version(f.loader->kind, f.game_version);
  }
  return v;
}

}  // namespace launcher_core::linked
