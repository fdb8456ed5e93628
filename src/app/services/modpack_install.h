// Modpacks from the platforms in the running application: the modpack search (both platforms,
// through the shared search cache), a pack's installable versions, and the online install job:
// the chosen version's pack file is fetched by the download engine into the work folder its pack
// key names (`.qorn-tmp/import-mr-…` / `import-cf-…`), read like a picked pack file and imported by
// the same import body; the new instance then gets its project's cover and, when asked, a server
// at the top of its multiplayer list (neither of those two ever fails the job). A failed or
// cancelled install keeps its work folder and its recipe, so a retry continues where it stopped.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/error.h"
#include "app/state.h"
#include "base/result.h"
#include "core/content/records.h"
#include "core/instance/records.h"
#include "core/modpack/records.h"
#include "core/modpack/retry_recipes.h"
#include "core/modrinth/hits.h"

namespace launcher_app::services {

struct ModpackSearchArgs {
  std::string query;
  launcher_core::content::ContentSource source = launcher_core::content::ContentSource::Modrinth;
  std::optional<std::string> game_version;
  std::optional<launcher_core::instance::LoaderKind> loader;
  launcher_core::content::SearchSort sort = launcher_core::content::SearchSort::Relevance;
  std::optional<std::string> category;
  uint32_t offset = 0;
};

// One page of 20 packs ("curseforge.bad_category" for a CurseForge category that is no number).
launcher_core::Result<launcher_core::modrinth::SearchPage, AppError> modpack_search(AppState& state,
                                                                                  const ModpackSearchArgs& args);

// "curseforge.bad_id": a CurseForge project or file number that is no number.
AppError bad_curseforge_id();

// The installable versions of a pack, newest first, one recommended ("curseforge.bad_id" for a
// CurseForge project that is no number).
launcher_core::Result<std::vector<launcher_core::modpack::PackVersion>, AppError> modpack_versions(
    AppState& state, const std::string& project_id, launcher_core::content::ContentSource source);

// The pack keys of the online installs that run now: two installs never share one work folder.
class LivePackKeys {
 public:
  bool take(const std::string& key);
  void release(const std::string& key);

 private:
  std::mutex mutex_;  // guards: keys_
  std::set<std::string> keys_;
};

struct ModpackInstallArgs {
  std::string project_id;
  std::string version_id;
  std::string title;
  std::optional<std::string> name;
  launcher_core::content::ContentSource source = launcher_core::content::ContentSource::Modrinth;
  std::optional<launcher_core::modpack::ServerJoin> join_server;
};

// Registers the "modpack-import:<platform>:<project>" job and runs it; the job id. Refused before
// any job exists: a version id that is no Modrinth id ("modrinth.bad_id") or CurseForge number
// ("curseforge.bad_id"); a live job of the same project ("job.already_running") or pack key.
launcher_core::Result<std::string, AppError> modpack_install_start(AppState& state, ModpackInstallArgs args);

// The retry starters of online installs and of pack-file imports (a setup step).
void register_modpack_install_starters(AppState& state);

}  // namespace launcher_app::services
