// The update check of one content kind of an instance against both platforms: Modrinth by the
// SHA-1 of each file (its newest version for the game version and loaders), CurseForge by the
// project a record, the identity cache or the file's fingerprint names (the newest file of its
// index or listing). Locked items are left out entirely. Nothing of the instance is written;
// only the identity cache learns file hashes and CurseForge projects. Blocking.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/content/journal.h"
#include "core/content/update/records.h"
#include "core/curseforge/client.h"
#include "core/curseforge/records.h"
#include "core/modrinth/client.h"

namespace launcher_core::curseforge {

struct ChosenFile {
  File file;
  std::optional<std::string> website_url;
};

// For each project (distinct ids), at most one newest compatible file: from the project's index
// of latest files, else from a listing of its files.
Result<std::map<uint32_t, ChosenFile>, content::ContentError> choose_curseforge_update_files(
    const CurseForgeClient& client, const std::vector<uint32_t>& project_ids, const std::string& game_version,
    content::ContentKind kind, std::optional<uint32_t> loader_type);

struct UpdateCheckTarget {
  content::ContentKind kind = content::ContentKind::Mod;
  std::optional<std::string> loader;  // "fabric", "neoforge", ...; none without a loader
  std::string game_version;
};

// `curseforge` null (or without key): CurseForge is not asked. `store_lock` guards the store's
// identity.json while it is saved.
Result<content::UpdateCheckResult, content::ContentError> check_content_updates(
    const content::ContentPaths& paths, const modrinth::ModrinthClient& modrinth, const CurseForgeClient* curseforge,
    const UpdateCheckTarget& target, std::mutex& store_lock);

}  // namespace launcher_core::curseforge
