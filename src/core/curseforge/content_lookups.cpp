#include "core/curseforge/content_lookups.h"

#include "core/curseforge/fingerprint.h"
#include "core/curseforge/lookups.h"
#include "core/modrinth/lookups.h"

namespace launcher_core::curseforge {

content::OnlineLookups content_online_lookups(const modrinth::ModrinthClient* modrinth,
                                              const CurseForgeClient* curseforge) {
  content::OnlineLookups out;
  if (modrinth) {
    out.modrinth_by_hash = [client = *modrinth](const std::vector<std::string>& sha1s)
        -> Result<std::map<std::string, content::OnlineVersion>, content::ContentError> {
      auto found = modrinth::identify_hashes_on_modrinth(client, sha1s);
      if (!found) return err(found.error());
      std::map<std::string, content::OnlineVersion> out;
      for (auto& [sha1, v] : *found)
        out[sha1] = {v.project_id, v.version_id, v.version_number, v.title, v.icon_url};
      return out;
    };
  }
  if (!curseforge || !curseforge->key) return out;
  out.fingerprint = [](const std::filesystem::path& file) { return curseforge_fingerprint(file); };
  out.curseforge_by_fingerprint = [client = *curseforge](const std::vector<uint32_t>& prints)
      -> Result<std::unordered_map<uint32_t, content::FingerprintMatch>, content::ContentError> {
    auto matched = curseforge_match_fingerprints(client, prints);
    if (!matched) return err(matched.error());
    std::unordered_map<uint32_t, content::FingerprintMatch> out;
    for (auto& [print, file] : *matched) out[print] = {file.mod_id, file.display_name};
    return out;
  };
  out.curseforge_projects = [client = *curseforge](const std::vector<uint32_t>& ids)
      -> Result<std::unordered_map<uint32_t, content::CurseForgeProjectInfo>, content::ContentError> {
    auto mods = curseforge_get_mods(client, ids);
    if (!mods) return err(mods.error());
    std::unordered_map<uint32_t, content::CurseForgeProjectInfo> out;
    for (auto& [id, mod] : *mods)
      out[id] = {mod.name, mod.logo ? mod.logo->thumbnail_url : std::nullopt};
    return out;
  };
  return out;
}

}  // namespace launcher_core::curseforge
