/*
 * Sends each unlocked file of one content kind to the platform most likely to know it and merges
 * both answers into one result. Files get a SHA-1, then go into the Modrinth, project or
 * fingerprint list by record, identity cache or default. Modrinth is asked first because files it
 * gives no answer for move on to the CurseForge lists, and fingerprint matches join the project
 * list before a file is chosen per project. A failed platform query is logged and flagged, whereas
 * failing to list the files or to build the items ends the check with an error.
 */
#include "core/curseforge/update_check.h"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "core/content/identify/items.h"
#include "core/content/identity.h"
#include "core/content/listing.h"
#include "core/content/side_files.h"
#include "core/curseforge/files.h"
#include "core/curseforge/fingerprint.h"
#include "core/curseforge/lookups.h"
#include "core/modrinth/lookups.h"
#include "core/modrinth/search.h"

namespace launcher_core::curseforge {
namespace {

namespace uc_ct = launcher_core::content;
constexpr std::string_view kUpdateLog = "launcher_core::content";
constexpr std::string_view kUpdateCfLog = "launcher_core::content::curseforge";

// Hash texts may come in either letter case, so "AB12" must equal "ab12". The sizes are compared
// first because std::equal reads b for as long as a lasts.
bool uc_same_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Exactly 40 hex digits in either case. The cast matters: isxdigit is undefined for a negative
// char.
bool uc_is_sha1(std::string_view s) {
  return s.size() == 40 && std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// The later lists hold pointers to these entries, so the vector that owns them must not grow or
// move once those lists are being filled.
struct UcFile {
  uc_ct::ListedFile file;
  std::string sha1;
};

// Moves a file from unchecked to checked, at most once per name. With three files hashed the
// result starts at checked 0, unchecked 3; one usable answer makes it 1 and 2. It refers to the
// result, which must outlive it.
struct UcCounter {
  uc_ct::UpdateCheckResult& result;
  std::set<std::string> counted;
  void checked(const std::string& name) {
    if (!counted.insert(name).second) return;
    ++result.checked;
    if (result.unchecked > 0) --result.unchecked;
  }
};

}  // namespace

// Projects whose index has a fitting entry are resolved together in one call; each of the others
// costs a listing request of its own. Failing to get the projects or the batch of files fails the
// function, while a failed listing only leaves that project out of the map.
Result<std::map<uint32_t, ChosenFile>, content::ContentError> choose_curseforge_update_files(
    const CurseForgeClient& client, const std::vector<uint32_t>& project_ids, const std::string& game_version,
    content::ContentKind kind, std::optional<uint32_t> loader_type) {
  // The loader narrows mods only; for other kinds a given loader type is ignored.
  const bool loader_rule = kind == content::ContentKind::Mod && loader_type.has_value();
  ORVI_TRY(mods, curseforge_get_mods(client, project_ids));
  std::vector<uint32_t> file_ids;
  std::vector<uint32_t> listing;
  for (uint32_t id : project_ids) {
    auto mod = mods.find(id);
    // A project missing from the answer joins neither list and so gets no entry in the map.
    if (mod == mods.end()) continue;
    const FileIndex* best = nullptr;
    for (const auto& entry : mod->second.latest_files_indexes) {
      // The version must match exactly: an entry for 1.20 does not serve 1.20.1. An entry without
      // a file id could not be looked up.
      if (entry.file_id == 0 || entry.game_version != game_version) continue;
      if (loader_rule && entry.mod_loader != loader_type) continue;
      // Pairs compare the release flag first and the id second, so type 1 with id 10 beats type 2
      // with id 99, and between two of type 1 the higher id wins.
      auto key = [](const FileIndex& e) { return std::pair(e.release_type == 1, e.file_id); };
      if (!best || key(*best) < key(entry)) best = &entry;
    }
    if (best) file_ids.push_back(best->file_id);
    else listing.push_back(id);
  }
  auto website = [&](uint32_t project) -> std::optional<std::string> {
    auto mod = mods.find(project);
    if (mod == mods.end()) return std::nullopt;
    return mod->second.links.website_url;
  };
  std::map<uint32_t, ChosenFile> out;
  if (!file_ids.empty()) {
    ORVI_TRY(files, curseforge_get_files(client, file_ids));
    for (auto& f : files) {
      if (f.is_server_pack) continue;
      // Copied out before f is moved from in the next statement.
      const uint32_t project = f.mod_id;
      out[project] = {std::move(f), website(project)};
    }
  }
  for (uint32_t id : listing) {
    auto files = curseforge_mod_files(client, id, game_version, loader_rule ? loader_type : std::nullopt);
    // One failed listing must not cost the other projects their result, so it is logged and passed
    // over.
    if (!files) {
      log::warn(kUpdateCfLog, "回退查询 CurseForge 文件列表失败",
                {{"error", files.error().to_string()}, {"mod_id", std::to_string(id)}});
      continue;
    }
    // Packs and shaders often work across game versions, so an empty listing is asked for again
    // without version or loader. Mods stay bound to the version. If the second request fails, the
    // empty listing stands.
    if (files->empty() && kind != content::ContentKind::Mod) {
      auto again = curseforge_mod_files(client, id, std::nullopt, std::nullopt);
      if (again) files = std::move(again);
    }
    if (auto picked = pick_curseforge_file(std::move(*files))) out[id] = {std::move(*picked), website(id)};
  }
  return out;
}

Result<content::UpdateCheckResult, content::ContentError> check_content_updates(
    const content::ContentPaths& paths, const modrinth::ModrinthClient& modrinth, const CurseForgeClient* curseforge,
    const UpdateCheckTarget& target, std::mutex& store_lock) {
  // A client without a key counts as no client, so the code below needs to test only the pointer.
  if (curseforge && !curseforge->key) curseforge = nullptr;
  const auto kind = target.kind;
  const auto locks = uc_ct::read_content_locks(paths.home_dir());
  const auto records = uc_ct::read_content_records(paths.home_dir());
  uc_ct::IdentityCache cache = uc_ct::load_identity_cache(paths.store);
  ORVI_TRY(listed, uc_ct::list_content_files(paths.root, kind));

  uc_ct::UpdateCheckResult result;
  UcCounter count{result, {}};
  std::vector<UcFile> files;
  for (const auto& f : listed) {
    if (f.is_dir) {
      // A directory has no single file hash to ask by, so it stays unchecked.
      ++result.unchecked;
      continue;
    }
    if (locks.contains(uc_ct::item_key(kind, f.name))) continue;
    // Counted before hashing, so a file that cannot be read stays in the unchecked count;
    // UcCounter takes the others out once a platform gives a usable answer.
    ++result.unchecked;
    auto sha1 = uc_ct::capture_file_sha1(paths, cache.file_hashes, kind, f);
    if (!sha1) {
      log::warn(kUpdateLog, "读取文件失败，跳过更新检查", {{"error", sha1.error().to_string()}});
      continue;
    }
    files.push_back({f, *sha1});
  }
  if (!files.empty()) {
    // Saved before any platform is asked, so the hashes are kept even when the check fails later.
    // A failed save is only logged.
    if (auto saved = uc_ct::save_identity_cache(cache, paths.store, store_lock); !saved)
      log::warn(kUpdateLog, "保存更新检查的哈希缓存失败", {{"error", saved.error().to_string()}});
  }
  ORVI_TRY(items, uc_ct::build_content_items(paths, kind));
  // Starts from a title derived from the file name, so a file without a matching item still has
  // one; its current version then stays unset.
  auto info_for = [&](const UcFile& f) {
    uc_ct::UpdateInfo info;
    info.kind = kind;
    info.file_name = f.file.name;
    info.title = uc_ct::title_from_file_name(f.file.name);
    for (const auto& item : items) {
      if (item.file_name != f.file.name) continue;
      info.title = item.title;
      info.current_version = item.version_number;
      break;
    }
    return info;
  };

  // Which platform asks about each file.
  std::vector<const UcFile*> modrinth_list, fingerprint_list;
  std::vector<std::pair<const UcFile*, uint32_t>> project_list;
  // The cache is keyed by content: a renamed file still finds its project, a changed one misses
  // and must be fingerprinted.
  auto project_cache_step = [&](const UcFile& f) {
    if (auto it = cache.curseforge_projects.find(f.sha1); it != cache.curseforge_projects.end())
      project_list.emplace_back(&f, it->second);
    else
      fingerprint_list.push_back(&f);
  };
  for (const auto& f : files) {
    auto record = records.find(uc_ct::item_key(kind, f.file.name));
    if (record != records.end()) {
      // A CurseForge record whose project id is not a number falls back to the cache and
      // fingerprint. Without a usable client even a CurseForge record goes to Modrinth, which
      // needs only the hash.
      if (record->second.source == uc_ct::ContentSource::CurseForge && curseforge) {
        if (auto id = parse_u32_decimal(record->second.project_id)) project_list.emplace_back(&f, *id);
        else project_cache_step(f);
      } else {
        modrinth_list.push_back(&f);
      }
      continue;
    }
    // With no record, the source remembered for these bytes decides; a file of unknown origin goes
    // to Modrinth first.
    auto identity = cache.by_hash.find(f.sha1);
    if (identity != cache.by_hash.end() && identity->second.source == uc_ct::IdentitySource::CurseForge && curseforge)
      project_cache_step(f);
    else
      modrinth_list.push_back(&f);
  }

  // Modrinth: the newest version for each hash.
  bool modrinth_failed = false, curseforge_failed = false;
  std::vector<uc_ct::UpdateInfo> modrinth_updates;
  std::vector<std::string> modrinth_current;
  if (!modrinth_list.empty()) {
    nlohmann::json body = nlohmann::json::object();
    std::vector<std::string> hashes;
    for (const auto* f : modrinth_list) hashes.push_back(f->sha1);
    body["hashes"] = hashes;
    body["algorithm"] = "sha1";
    body["loaders"] = modrinth::modrinth_loader_for_kind(kind, target.loader);
    body["game_versions"] = std::vector<std::string>{target.game_version};
    auto answer = modrinth::post_hashes(modrinth, "version_files/update", body, "检查更新");
    // After a failed request these files are not handed to CurseForge and stay unchecked: only a
    // real answer can show that Modrinth has nothing for a hash.
    if (!answer) {
      log::warn(kUpdateLog, "查询 Modrinth 更新失败", {{"error", answer.error().to_string()}});
      modrinth_failed = true;
    } else {
      for (const auto* f : modrinth_list) {
        auto it = answer->find(f->sha1);
        if (it == answer->end()) {
          if (curseforge) project_cache_step(*f);
          continue;
        }
        const modrinth::Version& v = it->second;
        // Any file of the version counts, not just the primary one, since the installed file may
        // be a secondary file of the newest version.
        const bool current = std::any_of(v.files.begin(), v.files.end(), [&](const modrinth::VersionFile& vf) {
          auto h = vf.hashes.find("sha1");
          return h != vf.hashes.end() && uc_same_nocase(h->second, f->sha1);
        });
        // The primary file, else the first; preparing the update picks by the same rule, so the
        // file judged here is the one fetched later.
        const modrinth::VersionFile* offered = nullptr;
        for (const auto& vf : v.files)
          if (vf.primary) {
            offered = &vf;
            break;
          }
        if (!offered && !v.files.empty()) offered = &v.files.front();
        bool verifiable = false;
        if (offered) {
          auto h = offered->hashes.find("sha1");
          verifiable = h != offered->hashes.end() && uc_is_sha1(h->second);
        }
        // An offered file without a valid SHA-1 could not be verified after download, so the item
        // stays unchecked. An item that is already current needs no download and passes.
        if (!verifiable && !current) {
          log::warn(kUpdateLog, "更新结果缺少有效的文件哈希", {{"version_id", v.id}});
          continue;
        }
        count.checked(f->file.name);
        if (current) {
          modrinth_current.push_back(f->file.name);
          continue;
        }
        auto info = info_for(*f);
        info.version_id = v.id;
        info.version_number = v.version_number;
        info.source = uc_ct::ContentSource::Modrinth;
        info.project_id = v.project_id;
        modrinth_updates.push_back(std::move(info));
      }
    }
  }

  // CurseForge: projects by record, cache or fingerprint, then the newest file of each.
  std::vector<uc_ct::UpdateInfo> curseforge_updates;
  std::vector<std::string> curseforge_current;
  if (curseforge) {
    // A list of pairs rather than a map, because two files can share a fingerprint and both must
    // get the project.
    std::vector<std::pair<uint32_t, const UcFile*>> prints;
    const auto folder = uc_ct::content_dir_for_kind(paths.root, kind);
    // A file whose fingerprint cannot be computed drops out here and stays unchecked. The path
    // uses the name on disk; counts and records go by the listed name.
    for (const auto* f : fingerprint_list)
      if (auto print = fingerprint_file(folder / f->file.name_on_disk)) prints.emplace_back(*print, f);
    if (!prints.empty()) {
      std::vector<uint32_t> values;
      for (const auto& p : prints) values.push_back(p.first);
      auto matched = curseforge_match_fingerprints(*curseforge, values);
      if (!matched) {
        log::warn(kUpdateLog, "按指纹查询 CurseForge 失败", {{"error", matched.error().to_string()}});
        curseforge_failed = true;
      } else {
        bool learned = false;
        for (const auto& [print, f] : prints) {
          auto it = matched->find(print);
          if (it == matched->end()) continue;
          project_list.emplace_back(f, it->second.mod_id);
          // Remembered by hash so that a later check finds the project in the cache and skips the
          // fingerprint. The flag delays saving to one write after the loop.
          uc_ct::remember_curseforge_project(cache, f->sha1, it->second.mod_id);
          learned = true;
        }
        if (learned) {
          if (auto saved = uc_ct::save_identity_cache(cache, paths.store, store_lock); !saved)
            log::warn(kUpdateLog, "保存 CurseForge 项目缓存失败", {{"error", saved.error().to_string()}});
        }
      }
    }
    if (!project_list.empty()) {
      std::vector<uint32_t> ids;
      for (const auto& p : project_list) ids.push_back(p.second);
      // Several files can belong to one project, but the chooser wants distinct ids. Since unique
      // drops only neighbours, sorting comes first: 7, 3, 7 becomes 3, 7.
      std::sort(ids.begin(), ids.end());
      ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
      const auto loader_type = target.loader ? curseforge_loader_type(*target.loader) : std::nullopt;
      auto chosen = choose_curseforge_update_files(*curseforge, ids, target.game_version, kind, loader_type);
      if (!chosen) {
        log::warn(kUpdateLog, "查询 CurseForge 更新失败", {{"error", chosen.error().to_string()}});
        curseforge_failed = true;
      } else {
        // A first pass collects the hashes of new files without a direct address, so that Modrinth
        // is asked once for all of them. Files already current need no source.
        std::vector<std::string> copies_asked;
        for (const auto& [f, project] : project_list) {
          auto c = chosen->find(project);
          if (c == chosen->end()) continue;
          auto sha1 = curseforge_file_sha1(c->second.file.hashes);
          if (sha1 && !uc_same_nocase(*sha1, f->sha1) && !curseforge_cdn_url(c->second.file)) copies_asked.push_back(*sha1);
        }
        std::map<std::string, modrinth::VersionFile> copies;
        if (!copies_asked.empty()) {
          // If this request fails, copies stays empty and the files concerned end up as manual
          // downloads.
          if (auto same = modrinth::same_files(modrinth, copies_asked)) copies = std::move(*same);
        }
        for (const auto& [f, project] : project_list) {
          auto c = chosen->find(project);
          if (c == chosen->end()) continue;
          const File& file = c->second.file;
          auto sha1 = curseforge_file_sha1(file.hashes);
          if (!sha1) {
            log::warn(kUpdateLog, "CurseForge 更新结果缺少有效 SHA-1", {{"file_id", std::to_string(file.id)}});
            continue;
          }
          count.checked(f->file.name);
          auto record = records.find(uc_ct::item_key(kind, f->file.name));
          // Either proof is enough: the record names this very file id, or the bytes are equal. A
          // recorded file that was edited after installing therefore still counts as current.
          const bool current =
              (record != records.end() && record->second.source == uc_ct::ContentSource::CurseForge &&
               record->second.version_id == std::to_string(file.id)) ||
              uc_same_nocase(*sha1, f->sha1);
          if (current) {
            curseforge_current.push_back(f->file.name);
            continue;
          }
          auto info = info_for(*f);
          info.version_id = std::to_string(file.id);
          // True for an empty name as well, so the file name stands in whenever the display name
          // shows nothing.
          const bool blank = std::all_of(file.display_name.begin(), file.display_name.end(),
                                         [](char ch) { return std::isspace(static_cast<unsigned char>(ch)); });
          info.version_number = blank ? file.file_name : file.display_name;
          info.source = uc_ct::ContentSource::CurseForge;
          info.project_id = std::to_string(project);
          // Tried in order of least effort for the player: a direct address, the same bytes on
          // Modrinth, then a page to download from by hand.
          if (curseforge_cdn_url(file)) {
            info.delivery = uc_ct::Delivery::Direct;
          } else if (copies.contains(*sha1)) {
            info.delivery = uc_ct::Delivery::Modrinth;
          } else {
            info.delivery = uc_ct::Delivery::Manual;
            info.page_url = curseforge_page_url(c->second.website_url, file.id);
          }
          curseforge_updates.push_back(std::move(info));
        }
      }
    }
  }

  // Tells a failed check from a partial one. If Modrinth fails but CurseForge answers for 3 files,
  // the value is false; with 0 files checked it is true. If Modrinth did not fail, a CurseForge
  // failure counts only when Modrinth had nothing to ask about.
  result.lookup_failed = modrinth_failed ? (curseforge_failed || result.checked == 0)
                                         : (modrinth_list.empty() && curseforge_failed);
  result.updates = std::move(modrinth_updates);
  for (auto& u : curseforge_updates) result.updates.push_back(std::move(u));
  result.compatible_files = std::move(modrinth_current);
  for (auto& name : curseforge_current) result.compatible_files.push_back(std::move(name));
  return result;
}

}  // namespace launcher_core::curseforge
