/*
 * Loads, changes and saves the identity cache so that several holders of a copy can each save
 * without undoing the others' work. A load keeps a snapshot of the file's contents in `loaded`. A
 * save reads the file again under the store's lock, works out what the caller changed since that
 * snapshot, applies just this to the file's present contents and makes the result the new
 * snapshot. The small functions at the end change only the copy in memory, so their effect lasts
 * only if a save follows.
 */
#include "core/content/identity.h"

#include <algorithm>
#include <set>

#include "base/log.h"
#include "core/fs/atomic.h"
#include "core/fs/read_file.h"
#include "core/text/unicode.h"

namespace launcher_core::content {
namespace {

constexpr std::string_view kIdentityLog = "launcher_core::content";
constexpr std::string_view kIdentityDamaged = "识别缓存损坏，重新开始";
// fileHashes only grows; this leaves room for hundreds of thousands of files.
constexpr size_t kIdentityReadLimit = size_t(128) << 20;

// What the file holds: a usable cache of the current layout, or nothing (and whether the file
// must be kept aside before it is replaced).
struct IdentityOnDisk {
  std::optional<IdentityCache> cache;
  // True for a file that exists but cannot be used, so that a save does not simply replace it; a
  // missing file needs no such care.
  bool keep_aside = false;
  std::string problem;  // empty when the file is missing or of another layout
};

IdentityOnDisk read_identity_file(const std::filesystem::path& file) {
  auto bytes = fs::read_regular_file(file, kIdentityReadLimit);
  if (!bytes) {
    if (bytes.error().kind == fs::ReadFileError::Kind::NotFound) return {};
    return {std::nullopt, true, bytes.error().to_string()};
  }
  auto parsed = identity_cache_from_text(*bytes);
  if (!parsed) return {std::nullopt, true, parsed.error().to_string()};
  // Another layout is no damage: `problem` stays empty, so loading gives no warning, yet the file
  // is still set aside before a new one is written.
  if (parsed->format != 1) return {std::nullopt, true, {}};
  return {std::move(parsed).value(), false, {}};
}

// The record reader keeps the last value of a key a map holds twice; the cache takes such a file
// for a damaged one, as it takes a member given twice. Runs on text that has already been read.
Status<json::Error> identity_keys_once(std::string_view text) {
  json::Reader r(text);
  std::set<std::string, std::less<>> seen;
  const bool read = json::read_object(r, "struct IdentityCache", [&](std::string_view member) {
    const std::string name(member);
    // Only members that are maps are checked; numbers and lists are skipped. `seen` is emptied for
    // each map, since the same SHA-1 may well be a key in several of them.
    if (r.peek() != '{') return r.skip_value();
    seen.clear();
    return json::read_object(r, "a map", [&](std::string_view key) {
      if (!seen.emplace(key).second) return r.fail_here("duplicate key `" + std::string(key) + "` in `" + name + "`");
      return r.skip_value();
    });
  });
  if (!read) return err(r.take_error());
  return ok_unit();
}

// A three-way merge in which only differences between `base` and `mine` touch `out`. With base
// {a:1, b:2, d:5}, mine {a:1, b:3} and out {a:9, b:2, c:4, d:5}, the result is {a:9, b:3, c:4}: b
// was changed and d removed by the caller, while a and c are another's work and stay. When both
// changed the same key, `mine` wins.
template <class V>
void merge_identity_map(const std::map<std::string, V>& base, const std::map<std::string, V>& mine,
                        std::map<std::string, V>& out) {
  for (const auto& [key, value] : mine) {
    auto was = base.find(key);
    if (was == base.end() || !(was->second == value)) out.insert_or_assign(key, value);
  }
  for (const auto& [key, value] : base)
    if (!mine.contains(key)) out.erase(key);
}

// The same merge for lists used as sets. An entry the caller removed loses every copy in `out`;
// one it added is appended unless already there. The sets only speed up the membership tests, and
// new entries keep the order of `mine`.
void merge_identity_list(const std::vector<std::string>& base, const std::vector<std::string>& mine,
                         std::vector<std::string>& out) {
  const std::set<std::string> base_set(base.begin(), base.end());
  const std::set<std::string> mine_set(mine.begin(), mine.end());
  for (const auto& sha1 : base_set)
    if (!mine_set.contains(sha1)) std::erase(out, sha1);
  for (const auto& sha1 : mine)
    if (!base_set.contains(sha1) && std::find(out.begin(), out.end(), sha1) == out.end()) out.push_back(sha1);
}

// A snapshot must not carry a snapshot of its own, or each save could keep the one before it
// alive.
IdentityCache contents_of(const IdentityCache& cache) {
  IdentityCache out = cache;
  out.loaded.reset();
  return out;
}

}  // namespace

// Written out because a defaulted comparison would also compare the `loaded` pointer. A new
// content field has to be added here by hand.
bool IdentityCache::operator==(const IdentityCache& o) const {
  return format == o.format && by_hash == o.by_hash && file_hashes == o.file_hashes &&
         not_on_modrinth == o.not_on_modrinth && not_on_curseforge == o.not_on_curseforge && authors == o.authors &&
         curseforge_projects == o.curseforge_projects && zh_names == o.zh_names && file_reading == o.file_reading;
}

std::filesystem::path identity_cache_path(const std::filesystem::path& store_root) {
  return store_root / std::string(kIdentityCacheFile);
}

Result<IdentityCache, json::Error> identity_cache_from_text(std::string_view text) {
  auto parsed = json::from_json<IdentityCache>(text);
  if (!parsed) return parsed;
  if (auto once = identity_keys_once(text); !once) return err(std::move(once).error());
  return parsed;
}

std::string identity_cache_text(const IdentityCache& cache) { return json::to_json_pretty(cache) + "\n"; }

IdentityCache load_identity_cache(const std::filesystem::path& store_root) {
  auto on_disk = read_identity_file(identity_cache_path(store_root));
  if (!on_disk.problem.empty()) log::warn(kIdentityLog, kIdentityDamaged, {{"error", on_disk.problem}});
  if (!on_disk.cache) return IdentityCache{};
  IdentityCache cache = std::move(*on_disk.cache);
  // Copied while `cache.loaded` is still null, so the snapshot holds none itself.
  cache.loaded = std::make_shared<const IdentityCache>(cache);
  // Any other number counts, not just a lower one: a file without the field reads as 0, differs
  // from 7 and loses its file-read identities and names. Platform identities, file hashes and
  // authors stay, as they do not depend on how metadata is read.
  if (cache.file_reading != kIdentityFileReading) {
    // Dropped here, after the snapshot, so that a save removes them from the file as well.
    std::erase_if(cache.by_hash, [](const auto& e) { return e.second.source == IdentitySource::File; });
    cache.zh_names.clear();
    cache.file_reading = kIdentityFileReading;
  }
  return cache;
}

// Each map and list of the cache needs its own line here. One left out would keep the value from
// disk, and the caller's changes to it would be lost on save.
IdentityCache merge_identity_changes(const IdentityCache& base, const IdentityCache& mine, IdentityCache current) {
  current.loaded.reset();
  current.format = 1;
  merge_identity_map(base.by_hash, mine.by_hash, current.by_hash);
  merge_identity_map(base.file_hashes, mine.file_hashes, current.file_hashes);
  merge_identity_list(base.not_on_modrinth, mine.not_on_modrinth, current.not_on_modrinth);
  merge_identity_list(base.not_on_curseforge, mine.not_on_curseforge, current.not_on_curseforge);
  merge_identity_map(base.authors, mine.authors, current.authors);
  merge_identity_map(base.curseforge_projects, mine.curseforge_projects, current.curseforge_projects);
  merge_identity_map(base.zh_names, mine.zh_names, current.zh_names);
  current.file_reading = kIdentityFileReading;
  return current;
}

Status<ContentError> save_identity_cache(IdentityCache& cache, const std::filesystem::path& store_root,
                                         std::mutex& store_lock, const Clock& clock) {
  // Held from the read to the write. Otherwise two saves could start from the same file and the
  // later one would drop what the earlier one added.
  std::lock_guard lock(store_lock);
  cache.format = 1;
  const auto file = identity_cache_path(store_root);
  auto on_disk = read_identity_file(file);
  if (on_disk.keep_aside) {
    // A failed move is only logged; the save goes on and writes the new cache to the same path.
    auto aside = fs::move_aside_as_corrupt(file, clock.now_unix_ms());
    if (aside) {
      log::warn(kIdentityLog, "读不了的识别缓存挪到一边再写新的",
                {{"file", fs::display_path(file)}, {"aside", fs::display_path(*aside)}});
    } else {
      log::warn(kIdentityLog, "挪开读不了的识别缓存失败", {{"file", fs::display_path(file)}, {"error", aside.error()}});
    }
  }
  static const IdentityCache kNothingLoaded;
  // A cache that was never loaded is compared with an empty one, so all its entries count as
  // additions and none as removals.
  IdentityCache merged = merge_identity_changes(cache.loaded ? *cache.loaded : kNothingLoaded, cache,
                                                on_disk.cache ? std::move(*on_disk.cache) : IdentityCache{});
  if (auto w = fs::atomic::atomic_write(file, identity_cache_text(merged)); !w) {
    // `loaded` is still the old snapshot here, so another save works out the same changes again
    // and none are lost.
    return err(ContentError::write(w.error()));
  }
  // This also clears `loaded`, as the merge result has none; the next line sets the new snapshot,
  // against which later changes are measured.
  cache = merged;
  cache.loaded = std::make_shared<const IdentityCache>(contents_of(merged));
  return ok_unit();
}

// `mutex_` guards only the map and is released on return; the caller locks the returned mutex
// itself. The reference stays valid as long as this object, because entries are never removed and
// each mutex has its own allocation.
std::mutex& IdentityCacheLocks::for_store(const std::filesystem::path& store_root) {
  std::lock_guard lock(mutex_);
  // Works on the text of the path alone, without looking at the disk. A relative and an absolute
  // path to one folder therefore get different locks, so callers must use the same form.
  auto normal = store_root.lexically_normal();
  if (normal.has_relative_path() && !normal.has_filename()) normal = normal.parent_path();  // "a/x/.." is "a/"
  auto& slot = locks_[normal.string()];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

void remember_identity(IdentityCache& cache, const std::string& sha1, Identity identity) {
  std::erase(cache.not_on_modrinth, sha1);
  cache.by_hash.insert_or_assign(sha1, std::move(identity));
}

bool modrinth_checked(const IdentityCache& cache, std::string_view sha1) {
  if (std::find(cache.not_on_modrinth.begin(), cache.not_on_modrinth.end(), sha1) != cache.not_on_modrinth.end())
    return true;
  auto it = cache.by_hash.find(std::string(sha1));
  // An identity from CurseForge or from the file itself does not count, as it says nothing about
  // Modrinth.
  return it != cache.by_hash.end() && it->second.source == IdentitySource::Modrinth;
}

void remember_author(IdentityCache& cache, const std::string& key, std::string_view name) {
  cache.authors.insert_or_assign(key, std::string(text::trim(name)));
}

// The check keeps repeated calls from adding the hash twice. An identity the hash already has from
// another source is left alone.
void mark_not_on_modrinth(IdentityCache& cache, const std::string& sha1) {
  if (std::find(cache.not_on_modrinth.begin(), cache.not_on_modrinth.end(), sha1) == cache.not_on_modrinth.end())
    cache.not_on_modrinth.push_back(sha1);
}

void mark_not_on_curseforge(IdentityCache& cache, const std::string& sha1) {
  if (std::find(cache.not_on_curseforge.begin(), cache.not_on_curseforge.end(), sha1) == cache.not_on_curseforge.end())
    cache.not_on_curseforge.push_back(sha1);
}

// Keyed by the file's hash, not by project, so several files of one project each hold the same
// number.
void remember_curseforge_project(IdentityCache& cache, const std::string& sha1, uint32_t project_id) {
  std::erase(cache.not_on_curseforge, sha1);
  cache.curseforge_projects.insert_or_assign(sha1, project_id);
}

}  // namespace launcher_core::content
