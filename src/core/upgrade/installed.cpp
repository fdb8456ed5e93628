#include "core/upgrade/installed.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/content/listing.h"
#include "core/content/side_files.h"
#include "core/curseforge/fingerprint.h"
#include "core/curseforge/lookups.h"
#include "core/modrinth/lookups.h"

namespace launcher_core::upgrade {
namespace {

namespace ct = content;

constexpr std::array<ct::ContentKind, 3> kIdentifiedKinds{ct::ContentKind::Mod, ct::ContentKind::Shader,
                                                          ct::ContentKind::ResourcePack};

// The switched-on regular files of every identified kind, with their SHA-1s.
Result<std::vector<std::pair<ct::ContentKind, ct::CapturedFile>>, ct::ContentError> enabled_files(
    const ct::ContentPaths& paths, ct::IdentityCache& cache) {
  std::vector<std::pair<ct::ContentKind, ct::CapturedFile>> out;
  for (auto kind : kIdentifiedKinds) {
    ORVI_TRY(files, ct::capture_content_files(paths, cache.file_hashes, kind));
    for (auto& f : files)
      if (!f.file.disabled) out.emplace_back(kind, std::move(f));
  }
  return out;
}

}  // namespace

Result<std::set<std::string>, ct::ContentError> identify_by_hash(const ct::ContentPaths& paths, ct::IdentityCache& cache,
                                                                 const modrinth::ModrinthClient& client) {
  ORVI_TRY(files, enabled_files(paths, cache));
  std::set<std::string> installed;
  std::vector<std::string> ask;
  for (const auto& [kind, f] : files) {
    if (auto known = cache.by_hash.find(f.sha1); known != cache.by_hash.end() && known->second.project_id) {
      installed.insert(*known->second.project_id);
      continue;
    }
    if (std::find(cache.not_on_modrinth.begin(), cache.not_on_modrinth.end(), f.sha1) != cache.not_on_modrinth.end())
      continue;
    if (std::find(ask.begin(), ask.end(), f.sha1) == ask.end()) ask.push_back(f.sha1);
  }
  if (ask.empty()) return installed;
  ORVI_TRY(versions, modrinth::version_files(client, ask));
  for (const auto& [hash, version] : versions) installed.insert(version.project_id);
  return installed;
}

Result<std::set<uint32_t>, ct::ContentError> identify_by_fingerprint(const ct::ContentPaths& paths,
                                                                     ct::IdentityCache& cache,
                                                                     const curseforge::CurseForgeClient& client) {
  ORVI_TRY(files, enabled_files(paths, cache));
  std::set<uint32_t> installed;
  std::vector<std::pair<uint32_t, std::string>> ask;  // fingerprint, SHA-1
  for (const auto& [kind, f] : files) {
    if (auto it = cache.curseforge_projects.find(f.sha1); it != cache.curseforge_projects.end()) {
      installed.insert(it->second);
      continue;
    }
    if (std::find(cache.not_on_curseforge.begin(), cache.not_on_curseforge.end(), f.sha1) !=
        cache.not_on_curseforge.end())
      continue;
    const auto path = ct::content_dir_for_kind(paths.root, kind) / f.file.name_on_disk;
    auto fingerprint = curseforge::fingerprint_file(path);
    if (!fingerprint) return err(ct::ContentError::io(path, fingerprint.error()));
    ask.emplace_back(*fingerprint, f.sha1);
  }
  if (ask.empty()) return installed;
  std::vector<uint32_t> fingerprints;
  for (const auto& a : ask) fingerprints.push_back(a.first);
  ORVI_TRY(matched, curseforge::curseforge_match_fingerprints(client, fingerprints));
  for (const auto& [fingerprint, sha1] : ask) {
    if (auto it = matched.find(fingerprint); it != matched.end()) {
      installed.insert(it->second.mod_id);
      ct::remember_curseforge_project(cache, sha1, it->second.mod_id);
    } else {
      ct::mark_not_on_curseforge(cache, sha1);
    }
  }
  return installed;
}

}  // namespace launcher_core::upgrade
