/*
 * Takes one kind of content file from disk to a finished list, with the in-memory `IdentityCache`
 * as the state the steps share. `refresh_content` loads that cache, lets `refresh_identities` add
 * to it, saves it and then builds the list. Inside `refresh_identities` the files are hashed
 * first, and each later source takes only what the earlier ones left open: Modrinth, CurseForge,
 * then the file's own metadata. Chinese names and authors come last, because they use the titles
 * and project ids learned before them. A platform that fails is logged and leaves no mark in the
 * cache, so the question stays open for a later refresh.
 */
#include "core/content/identify/refresh.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "core/barrier.h"
#include "core/content/archives/classify.h"
#include "core/content/archives/installed_jars.h"
#include "core/content/archives/metadata.h"
#include "core/content/archives/zip_reader.h"
#include "core/content/identify/lang_names.h"
#include "core/content/identify/names_table.h"
#include "core/content/jar_meta.h"
#include "core/content/jar_zip.h"
#include "core/json/json.h"
#include "core/content/listing.h"
#include "core/content/side_files.h"
#include "core/text/unicode.h"

namespace launcher_core::content {
namespace {

constexpr std::string_view kRefreshLog = "launcher_core::content";

// Cuts by characters, not bytes, so a cut never splits a character: 300 Chinese characters of
// three bytes each keep all 900 bytes. The lossy conversion has to come first, since the length of
// each character is taken from its lead byte alone.
std::string refresh_cut(std::string_view text) {
  const std::string owned = text::from_utf8_lossy(text);
  std::string out;
  size_t chars = 0;
  for (size_t i = 0; i < owned.size() && chars < kFileTextCap; ++chars) {
    const unsigned char c = static_cast<unsigned char>(owned[i]);
    const size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    out.append(owned, i, len);
    i += len;
  }
  return out;
}

bool refresh_settled_on_modrinth(const IdentityCache& cache, const std::string& sha1) {
  return modrinth_checked(cache, sha1);
}

// The icon of a mod jar, read from the one opening of the archive that also gives a drop check
// its reading of the jar, kept while the jar stays unchanged (a drop right after a refresh then
// reads no jar the refresh read). The stamp is taken before the archive is opened, so a change
// meanwhile makes the drop read the jar again; a reading a quit may have met is not kept.
std::optional<std::string> read_mod_icon_and_keep_drop_reading(const std::filesystem::path& path,
                                                               const std::function<bool()>& stopping) {
  const auto stamp = archives::jar_stamp(path);
  auto zip = archives::ZipReader::open(path);
  if (!zip) return std::nullopt;
  archives::DroppedFile drop;
  drop.path = path;
  drop.name = text::from_utf8_lossy(path.filename().string());
  // A missing stamp gives size 0 here, but such a reading is also never kept, as the condition
  // before `keep_installed_jar` requires the stamp.
  drop.size = stamp ? stamp->size : 0;
  archives::classify_dropped_archive(*zip, drop);
  std::optional<std::string> icon;
  // For a mod the classification read the very icon the metadata names; anything else, from the
  // same archive.
  if (drop.kind == archives::DropKind::Mod) icon = drop.icon;
  else if (zip->count() <= archives::kMaxArchiveEntries) icon = archives::read_embedded_metadata(*zip).icon;
  // `drop` is moved away here, so nothing after this line may read it; `icon` already holds its
  // own copy.
  if (stamp && !(stopping && stopping())) archives::keep_installed_jar(path, *stamp, std::move(drop));
  return icon;
}

}  // namespace

// Only mods can get a name and a version here. For other kinds both stay empty, and
// `refresh_identities` then takes the title from the file name. The mod's text and its icon are
// read separately, so a jar without loader metadata can still give an icon.
FileMetadata read_content_file_metadata(const std::filesystem::path& path, ContentKind kind, std::string_view file_name,
                                        const std::function<bool()>& stopping) {
  FileMetadata out;
  if (kind == ContentKind::Mod) {
    if (auto meta = read_jar_loader_meta(path, file_name, stopping)) {
      // A display name that merely repeats the file name counts as no name, so the caller's
      // `title_from_file_name` supplies the title instead.
      if (!meta->display_name.empty() && meta->display_name != file_name) out.name = refresh_cut(meta->display_name);
      if (!meta->version.empty()) out.version = refresh_cut(meta->version);
    }
  }
  // A mod's icon is the one its metadata names (the same reading as a dropped file's); a pack's
  // is its pack.png.
  if (kind == ContentKind::Mod) out.icon = read_mod_icon_and_keep_drop_reading(path, stopping);
  else if (auto jar = JarArchive::open_file(path)) out.icon = jar->read_entry("pack.png", kContentIconCap);
  return out;
}

// Only a failed capture of the files makes this return an error. Failures of a platform, of a
// fingerprint or of one file's metadata are logged or passed over, and the remaining files go on.
Status<ContentError> refresh_identities(const ContentPaths& paths, ContentKind kind, const RefreshServices& services,
                                        IdentityCache& cache) {
  const ContentRecords records = read_content_records(paths.home_dir());
  const auto& stopping = services.stopping;
  auto stopped = [&] { return stopping && stopping(); };
  // Hashing thousands of files is the long part: a quit ends it, and nothing more is learned.
  auto hashed = capture_content_files(paths, cache.file_hashes, kind, stopping);
  // This check must stand before the error is passed on: a quit that ends the hashing counts as
  // success, so `refresh_content` still saves and lists.
  if (!hashed && stopped()) return ok_unit();
  ORVI_TRY(captured, std::move(hashed));
  const std::filesystem::path folder = content_dir_for_kind(paths.root, kind);
  // Files with a content record are left out of the three identification stages, but not out of
  // the Chinese names further down.
  auto recorded = [&](const CapturedFile& f) { return records.contains(item_key(kind, f.file.name)); };

  // Modrinth, by SHA-1.
  std::vector<const CapturedFile*> modrinth_candidates;
  // The pointers lead into `captured`, which must therefore stay unchanged while they are used. A
  // file known only from its own metadata can be a candidate again, so a platform answer may later
  // replace what the jar said.
  for (const auto& f : captured)
    if (!recorded(f) && !refresh_settled_on_modrinth(cache, f.sha1)) modrinth_candidates.push_back(&f);
  const OnlineLookups& online = services.online;
  // Without this function no hash gets settled here. Files not settled earlier then skip
  // CurseForge too and go straight to their own metadata.
  if (!modrinth_candidates.empty() && online.modrinth_by_hash) {
    std::vector<std::string> hashes;
    for (const auto* f : modrinth_candidates) hashes.push_back(f->sha1);
    auto found = online.modrinth_by_hash(hashes);
    if (!found) {
      // No hash is marked on failure. A mark would mean that Modrinth had answered, and later
      // refreshes would stop asking for the file.
      log::warn(kRefreshLog, "联网识别失败（可能断网），先用文件自带的说明", {{"error", found.error().to_string()}});
    } else {
      for (const auto& sha1 : hashes) {
        auto it = found->find(sha1);
        // The request succeeded, so a hash absent from the answer is a real "unknown" and can be
        // marked.
        if (it == found->end()) {
          mark_not_on_modrinth(cache, sha1);
          continue;
        }
        Identity id;
        id.title = it->second.title;
        id.version = it->second.version_number;
        id.icon_url = it->second.icon_url;
        id.project_id = it->second.project_id;
        id.version_id = it->second.version_id;
        id.source = IdentitySource::Modrinth;
        remember_identity(cache, sha1, std::move(id));
      }
    }
  }

  // CurseForge, by fingerprint.
  if (online.has_curseforge()) {
    // The answer is keyed by fingerprint and the cache by SHA-1, so both are carried together.
    // Files that share a fingerprint each get the same match.
    std::vector<std::pair<uint32_t, std::string>> pairs;
    for (const auto& f : captured) {
      // CurseForge comes second: a file is asked about only once Modrinth has given an answer for
      // it. If the Modrinth request failed, the file waits for a later refresh.
      if (recorded(f) || !refresh_settled_on_modrinth(cache, f.sha1)) continue;
      // An identity read from the file itself may still be replaced by a platform's, but one that
      // came from a platform is kept.
      if (auto it = cache.by_hash.find(f.sha1); it != cache.by_hash.end() && it->second.source != IdentitySource::File)
        continue;
      if (std::find(cache.not_on_curseforge.begin(), cache.not_on_curseforge.end(), f.sha1) != cache.not_on_curseforge.end())
        continue;
      // A quit stops further files from being read; the fingerprints already taken are still
      // looked up.
      if (stopped()) break;
      const auto path = folder / f.file.name_on_disk;
      auto fingerprint = online.fingerprint(path);
      // The file is not marked as missing from CurseForge, because it was never asked about. It
      // can still be named from its own metadata below.
      if (!fingerprint) {
        log::warn(kRefreshLog, "算指纹失败", {{"error", fingerprint.error().message()}, {"file", path.string()}});
        continue;
      }
      pairs.emplace_back(*fingerprint, f.sha1);
    }
    if (!pairs.empty()) {
      std::vector<uint32_t> prints;
      for (const auto& p : pairs) prints.push_back(p.first);
      auto matched = online.curseforge_by_fingerprint(prints);
      if (!matched) {
        log::warn(kRefreshLog, "按指纹问 CurseForge 失败，下次再问", {{"error", matched.error().to_string()}});
      } else {
        std::vector<uint32_t> mod_ids;
        for (const auto& [print, file] : *matched) mod_ids.push_back(file.project_id);
        // `std::unique` removes only equal neighbours, so the ids are sorted first: projects 7, 3,
        // 7 become 3, 7, 7 and then 3, 7.
        std::sort(mod_ids.begin(), mod_ids.end());
        mod_ids.erase(std::unique(mod_ids.begin(), mod_ids.end()), mod_ids.end());
        auto mods = online.curseforge_projects(mod_ids);
        // Hits and misses are both recorded only once this second request has succeeded too. If it
        // fails, no hash is marked either way, and the fingerprint matches are dropped with it.
        if (!mods) {
          log::warn(kRefreshLog, "查 CurseForge 项目名失败，下次再问", {{"error", mods.error().to_string()}});
        } else {
          for (const auto& [print, sha1] : pairs) {
            auto it = matched->find(print);
            if (it == matched->end()) {
              mark_not_on_curseforge(cache, sha1);
              continue;
            }
            const FingerprintMatch& file = it->second;
            // The `project_id` of an `Identity` is for Modrinth ids, so the CurseForge number is
            // kept in a map of its own.
            remember_curseforge_project(cache, sha1, file.project_id);
            Identity id;
            id.source = IdentitySource::CurseForge;
            id.version = file.display_name;
            // The file's display name stands in as title and is replaced below when the answer
            // includes the project.
            id.title = file.display_name;
            if (auto mod = mods->find(file.project_id); mod != mods->end()) {
              id.title = mod->second.name;
              // A logo address that is not https is left out, while the identity itself is still
              // remembered.
              if (mod->second.logo_url && mod->second.logo_url->starts_with("https://")) id.icon_url = mod->second.logo_url;
            }
            remember_identity(cache, sha1, std::move(id));
          }
        }
      }
    }
  }

  // Their own metadata, for what neither platform recognised (also what an older reading of the
  // files gave, which the cache no longer holds).
  for (const auto& captured_file : captured) {
    const CapturedFile* f = &captured_file;
    // An identity from an earlier refresh counts as well, so an unchanged file is not read each
    // time. It also means that of two files with the same content only the first is read.
    if (recorded(*f) || cache.by_hash.contains(f->sha1)) continue;
    if (stopped()) break;
    // A read that fails itself (it threw) leaves the file with no metadata of its own, unlogged:
    // nothing is remembered, so it is listed by its file name and the next refresh reads it again.
    auto read = barrier::step("content-file-metadata", log::Level::Debug, kRefreshLog, {}, [&] {
      return read_content_file_metadata(folder / f->file.name_on_disk, kind, f->file.name_on_disk, stopping);
    });
    // Asked again after the read, because a quit may have cut it short. A partial result must not
    // be remembered: the `by_hash` check above would then skip the file on later refreshes.
    if (stopped()) break;
    if (!read) continue;
    const FileMetadata& meta = *read;
    Identity id;
    id.source = IdentitySource::File;
    id.title = meta.name ? *meta.name : title_from_file_name(f->file.name);
    id.version = meta.version;
    if (meta.icon) id.icon_file = save_content_icon(paths.store, *meta.icon);
    remember_identity(cache, f->sha1, std::move(id));
  }

  // Chinese names the mods carry, read as one step: when it fails itself (it threw), none is
  // kept and the next refresh reads them again.
  if (kind == ContentKind::Mod) {
    auto read = barrier::step("content-zh-names", log::Level::Warn, kRefreshLog, "读模组中文名的线程出错，下次刷新再认", [&] {
      // The names gather here and enter the cache only after the whole step has returned, which is
      // why a throw halfway keeps none of them.
      std::vector<std::pair<std::string, std::optional<std::string>>> pairs;
      std::set<std::string> asked;
      for (const auto& f : captured) {
        // An entry counts as read whether or not it holds a name. `asked` makes two copies of the
        // same jar be read only once.
        if (cache.zh_names.contains(f.sha1) || !asked.insert(f.sha1).second) continue;
        if (stopped()) break;
        std::vector<std::string> known;
        // Titles already known are handed to the reader of names: the one from the content record,
        // the one from the identity, both or neither. This is why the step runs after the
        // identification stages.
        if (auto it = records.find(item_key(kind, f.file.name)); it != records.end()) known.push_back(it->second.title);
        if (auto it = cache.by_hash.find(f.sha1); it != cache.by_hash.end()) known.push_back(it->second.title);
        pairs.emplace_back(f.sha1, names::read_mod_names_from_jar(folder / f.file.name_on_disk, known));
      }
      return pairs;
    });
    if (read && !read->empty()) {
      const size_t named = std::count_if(read->begin(), read->end(), [](const auto& p) { return p.second.has_value(); });
      log::info(kRefreshLog, "读模组自带的中文名",
                {{"files", std::to_string(read->size())}, {"named", std::to_string(named)}});
      // A jar without a Chinese name gets an entry too; otherwise it would be opened again on
      // every refresh.
      for (auto& [sha1, name] : *read) cache.zh_names[sha1] = name.value_or("");
    }
  }
  // Runs after everything above, since the projects whose authors are missing are found through
  // the identities just learned.
  backfill_authors(paths, kind, online, cache);
  return ok_unit();
}

// Hashes nothing itself: it goes from a listed file to its stored SHA-1, from there to the
// identity, and from record or identity to a project. Each project is asked about once, however
// many files belong to it.
void backfill_authors(const ContentPaths& paths, ContentKind kind, const OnlineLookups& online, IdentityCache& cache) {
  auto listed = list_content_files(paths.root, kind);
  // Authors are an extra, so a folder that cannot be listed ends this quietly and the refresh
  // still succeeds.
  if (!listed) return;
  const ContentRecords records = read_content_records(paths.home_dir());
  std::vector<std::string> modrinth_ids;
  std::vector<uint32_t> curseforge_ids;
  for (const auto& f : *listed) {
    const Record* record = nullptr;
    if (auto it = records.find(item_key(kind, f.name)); it != records.end()) record = &it->second;
    const std::string* sha1 = nullptr;
    // The key includes size and modification time, so a file changed since it was hashed finds no
    // SHA-1 here. Its project can then come only from its content record.
    if (auto it = cache.file_hashes.find(file_hash_key(kind, f.name_on_disk, f.size, f.mtime_ms)); it != cache.file_hashes.end())
      sha1 = &it->second;
    const Identity* identity = nullptr;
    if (sha1) {
      if (auto it = cache.by_hash.find(*sha1); it != cache.by_hash.end()) identity = &it->second;
    }
    // Each of the three pointers may be null: no record, no identity or no known hash.
    const auto ref = item_project_ref(record, identity, sha1, cache);
    if (!ref) continue;
    if (ref->platform == ContentSource::Modrinth) {
      // Presence of the key decides, not the name behind it, so a project known to have no author
      // is not asked about again.
      if (cache.authors.contains("modrinth:" + ref->id)) continue;
      if (std::find(modrinth_ids.begin(), modrinth_ids.end(), ref->id) == modrinth_ids.end()) modrinth_ids.push_back(ref->id);
    } else {
      // The key is built from the parsed number, here and when the author is stored, so the two
      // always match. An id that does not parse is skipped.
      const auto id = names::parse_curseforge_id(ref->id);
      if (!id || cache.authors.contains("curseforge:" + std::to_string(*id))) continue;
      if (std::find(curseforge_ids.begin(), curseforge_ids.end(), *id) == curseforge_ids.end()) curseforge_ids.push_back(*id);
    }
  }
  if (!modrinth_ids.empty() && online.modrinth_authors) {
    auto authors = online.modrinth_authors(modrinth_ids);
    if (!authors) {
      log::warn(kRefreshLog, "从 Modrinth 补作者失败，下次刷新再试", {{"error", authors.error().to_string()}});
    } else {
      // Goes through the ids that were asked, not the ones returned, so a project the answer
      // leaves out also gets its entry.
      for (const auto& id : modrinth_ids) {
        auto it = authors->find(id);
        remember_author(cache, "modrinth:" + id, it != authors->end() && it->second ? *it->second : "");
      }
    }
  }
  if (!curseforge_ids.empty() && online.curseforge_authors) {
    auto authors = online.curseforge_authors(curseforge_ids);
    if (!authors) {
      log::warn(kRefreshLog, "从 CurseForge 补作者失败，下次刷新再试", {{"error", authors.error().to_string()}});
    } else {
      for (uint32_t id : curseforge_ids) {
        auto it = authors->find(id);
        remember_author(cache, "curseforge:" + std::to_string(id), it != authors->end() && it->second ? *it->second : "");
      }
    }
  }
}

// The lock is handed only to the save, so hashing and online requests do not hold up other users
// of the store. An error while learning returns before anything is saved.
Result<std::vector<ContentItem>, ContentError> refresh_content(const ContentPaths& paths, ContentKind kind,
                                                               const RefreshServices& services, std::mutex& store_lock) {
  IdentityCache cache = load_identity_cache(paths.store);
  if (auto learned = refresh_identities(paths, kind, services, cache); !learned) return err(learned.error());
  if (auto saved = save_identity_cache(cache, paths.store, store_lock); !saved) return err(saved.error());
  // The list builder is not given the cache, so what was learned can reach it only through the
  // saved file; the save must come first.
  return build_content_items(paths, kind, services.sites);
}

}  // namespace launcher_core::content
