/*
 * Collects the numbers of the CurseForge projects an instance holds, drawing on the content
 * records, the identity cache, the names table and, last, CurseForge itself. A file is
 * fingerprinted only when the cache has neither a project nor a negative answer for its SHA-1, and
 * the files left over are matched together. Modrinth ids are gathered along the way and turned
 * into CurseForge numbers once, when no more can be added. Match answers enter the cache only
 * after the whole match has succeeded.
 */
#include "core/curseforge/installed.h"

#include <algorithm>
#include <vector>

#include "base/log.h"
#include "core/content/listing.h"
#include "core/curseforge/fingerprint.h"
#include "core/curseforge/lookups.h"

namespace launcher_core::curseforge {
namespace {

constexpr std::string_view kInstalledLog = "launcher_core::content";

// A file waiting for an answer: the fingerprint is what CurseForge is asked, the SHA-1 is the key
// under which the answer is cached.
struct Unknown {
  uint32_t fingerprint = 0;
  std::string sha1;
};

}  // namespace

Result<std::set<uint32_t>, content::ContentError> identify_by_fingerprint(const content::ContentPaths& paths,
                                                                         const content::ContentRecords& records,
                                                                         content::IdentityCache& cache,
                                                                         const CurseForgeClient& client,
                                                                         const content::names::NamesTable& names) {
  namespace ct = content;
  std::set<uint32_t> installed;
  std::set<std::string> from_modrinth;
  // Works on the ids gathered up to the moment it is called, so it has to run after the last one
  // is added. A twin that is not a 32-bit decimal number is ignored.
  const auto add_twins = [&] {
    for (const auto& id : from_modrinth)
      if (auto twin = ct::names::name_twin(names, ct::ContentSource::Modrinth, id))
        if (auto number = parse_u32_decimal(*twin)) installed.insert(*number);
  };
  for (const auto& [key, record] : records) {
    if (record.source == ct::ContentSource::CurseForge)
      if (auto id = parse_u32_decimal(record.project_id)) installed.insert(*id);
    if (record.source == ct::ContentSource::Modrinth && !record.project_id.empty()) from_modrinth.insert(record.project_id);
  }
  if (!client.key) {
    add_twins();
    return installed;
  }
  std::vector<Unknown> unknown;
  for (auto kind : {ct::ContentKind::Mod, ct::ContentKind::Shader, ct::ContentKind::ResourcePack}) {
    ORVI_TRY(files, ct::capture_content_files(paths, cache.file_hashes, kind));
    for (const auto& f : files) {
      // This comes before the CurseForge checks because those end the turn with `continue`; a file
      // known to both platforms must still contribute its Modrinth id.
      if (auto known = cache.by_hash.find(f.sha1); known != cache.by_hash.end() && known->second.project_id &&
                                                   known->second.source == ct::IdentitySource::Modrinth)
        from_modrinth.insert(*known->second.project_id);
      if (auto it = cache.curseforge_projects.find(f.sha1); it != cache.curseforge_projects.end()) {
        installed.insert(it->second);
        continue;
      }
      if (std::find(cache.not_on_curseforge.begin(), cache.not_on_curseforge.end(), f.sha1) !=
          cache.not_on_curseforge.end())
        continue;
      const auto path = ct::content_dir_for_kind(paths.root, kind) / f.file.name_on_disk;
      auto fingerprint = fingerprint_file(path);
      // An unreadable file costs only its own entry. Nothing is cached for it, so it is not taken
      // for one CurseForge does not know.
      if (!fingerprint) {
        log::warn(kInstalledLog, "算指纹失败", {{"error", fingerprint.error().message()}, {"file", path.string()}});
        continue;
      }
      unknown.push_back({*fingerprint, f.sha1});
    }
  }
  // Placed ahead of the early return and the request, so the twins count even when nothing is left
  // to ask or the match fails.
  add_twins();
  if (unknown.empty()) return installed;
  std::vector<uint32_t> fingerprints;
  for (const auto& u : unknown) fingerprints.push_back(u.fingerprint);
  auto matched = curseforge_match_fingerprints(client, fingerprints);
  if (!matched) {
    log::warn(kInstalledLog, "按指纹识别已装内容失败", {{"error", matched.error().to_string()}});
    return installed;
  }
  // The loop goes over the files, not the matches: two files with the same fingerprint but
  // different SHA-1s both get their answer cached.
  for (const auto& u : unknown) {
    if (auto it = matched->find(u.fingerprint); it != matched->end()) {
      installed.insert(it->second.mod_id);
      ct::remember_curseforge_project(cache, u.sha1, it->second.mod_id);
    } else {
      ct::mark_not_on_curseforge(cache, u.sha1);
    }
  }
  return installed;
}

}  // namespace launcher_core::curseforge
