/*
 * Turns two snapshots into a list of changes, each with a kind, a title and, where known,
 * versions. Files are paired first by the snapshot diff; those left on one side are then paired by
 * project key, so a renamed update reads as one change. Shader and resource pack selections are
 * compared last and skip files the diff already reported. Titles and versions come from each
 * snapshot's own records, then from the identities by hash, then from the file name. The identity
 * map must be built by the function here, since lookups expect its lower-cased hashes.
 */
#include "core/content/differences.h"

#include <algorithm>
#include <set>

#include "core/text/unicode.h"

namespace launcher_core::content::snapshot {
namespace {

std::string differences_bare_title(std::string_view name) {
  if (name.size() >= 4 && (name.ends_with(".jar") || name.ends_with(".zip"))) name.remove_suffix(4);
  return std::string(name);
}

std::string differences_selection_title(const ContentRecords& records, ContentKind kind, const std::string& name) {
  if (auto it = records.find(item_key(kind, name)); it != records.end()) return it->second.title;
  return differences_bare_title(name);
}

// Only "file/" entries count: "file/Stone.zip" gives "Stone.zip", the form used for record lookups
// and in `seen`; other entries are dropped.
std::set<std::string> differences_pack_files(const std::vector<std::string>& list) {
  std::set<std::string> out;
  for (const auto& e : list)
    if (e.starts_with("file/")) out.insert(e.substr(5));
  return out;
}

struct DescribedFile {
  ContentKind kind;
  FileDescription d;
};

}  // namespace

KnownIdentities known_identities(const IdentityCache& cache) {
  KnownIdentities out;
  for (const auto& [sha1, identity] : cache.by_hash) {
    // The project is kept only for Modrinth identities, because the description later puts
    // "Modrinth:" before it. Others still give a title and version but can't be paired by project.
    const auto project = identity.source == IdentitySource::Modrinth ? identity.project_id : std::nullopt;
    out[text::to_lower_full(sha1)] = KnownIdentity{identity.title, identity.version, project};
  }
  return out;
}

FileDescription describe_snapshot_file(const SnapFile& f, const ContentRecords& records,
                                       const KnownIdentities& identities) {
  // A record wins over the hash. The platform prefix keeps equal ids of two platforms from
  // matching each other.
  if (auto it = records.find(item_key(f.kind, f.file_name)); it != records.end()) {
    const Record& r = it->second;
    const char* platform = r.source == ContentSource::CurseForge ? "CurseForge" : "Modrinth";
    return {r.title, r.version_number, std::string(platform) + ":" + r.project_id};
  }
  if (auto it = identities.find(text::to_lower_full(f.sha1)); it != identities.end()) {
    std::optional<std::string> key;
    if (it->second.project_id) key = "Modrinth:" + *it->second.project_id;
    return {it->second.title, it->second.version, key};
  }
  return {differences_bare_title(f.file_name), std::nullopt, std::nullopt};
}

std::vector<OfferChange> snapshot_changes(const Snapshot& from, const Snapshot& to,
                                          const KnownIdentities& identities) {
  std::vector<OfferChange> out;
  // Names the diff covered, so that a file added and selected in one step is not also listed as
  // enabled.
  std::set<std::pair<ContentKind, std::string>> seen;
  std::vector<DescribedFile> added, removed;
  for (const auto& d : diff_snap_files(from.files, to.files)) {
    const SnapFile& any = d.first ? *d.first : *d.second;
    seen.insert({d.kind, any.file_name});
    if (d.first && d.second) {
      const auto a = describe_snapshot_file(*d.first, from.records, identities);
      const auto b = describe_snapshot_file(*d.second, to.records, identities);
      // Changed bytes outrank a changed state: a file both replaced and disabled is listed only as
      // updated.
      if (d.first->sha1 != d.second->sha1) {
        out.push_back({d.kind, ChangeType::Updated, b.title, a.version, b.version});
      } else {
        out.push_back({d.kind, d.second->disabled ? ChangeType::Disabled : ChangeType::Enabled, b.title, {}, {}});
      }
    } else if (d.first) {
      removed.push_back({d.kind, describe_snapshot_file(*d.first, from.records, identities)});
    } else {
      added.push_back({d.kind, describe_snapshot_file(*d.second, to.records, identities)});
    }
  }
  // Removed "a-1.jar" and added "a-2.jar" with one project key become a single update from the old
  // version to the new. Each removed file is used up by its match, so a second added file of that
  // project counts as added.
  for (const auto& a : added) {
    auto match = removed.end();
    if (a.d.project_key) {
      match = std::find_if(removed.begin(), removed.end(), [&](const DescribedFile& r) {
        return r.kind == a.kind && r.d.project_key == a.d.project_key;
      });
    }
    if (match != removed.end()) {
      // The old version must be copied out before the next line overwrites the matched slot.
      out.push_back({a.kind, ChangeType::Updated, a.d.title, match->d.version, a.d.version});
      *match = std::move(removed.back());  // the last one takes its place
      removed.pop_back();
    } else {
      out.push_back({a.kind, ChangeType::Added, a.d.title, std::nullopt, a.d.version});
    }
  }
  for (const auto& r : removed) out.push_back({r.kind, ChangeType::Removed, r.d.title, r.d.version, std::nullopt});

  // Switching from one shader to another gives two entries, the old one disabled and the new one
  // enabled.
  if (from.shader != to.shader) {
    if (from.shader && !seen.contains({ContentKind::Shader, *from.shader}))
      out.push_back({ContentKind::Shader, ChangeType::Disabled,
                     differences_selection_title(from.records, ContentKind::Shader, *from.shader), {}, {}});
    if (to.shader && !seen.contains({ContentKind::Shader, *to.shader}))
      out.push_back({ContentKind::Shader, ChangeType::Enabled,
                     differences_selection_title(to.records, ContentKind::Shader, *to.shader), {}, {}});
  }
  // As sets, the lists ignore order and repeats, so merely reordering packs is no change.
  const auto from_packs = differences_pack_files(from.resource_packs);
  const auto to_packs = differences_pack_files(to.resource_packs);
  for (const auto& name : to_packs)
    if (!from_packs.contains(name) && !seen.contains({ContentKind::ResourcePack, name}))
      out.push_back({ContentKind::ResourcePack, ChangeType::Enabled,
                     differences_selection_title(to.records, ContentKind::ResourcePack, name), {}, {}});
  for (const auto& name : from_packs)
    if (!to_packs.contains(name) && !seen.contains({ContentKind::ResourcePack, name}))
      out.push_back({ContentKind::ResourcePack, ChangeType::Disabled,
                     differences_selection_title(from.records, ContentKind::ResourcePack, name), {}, {}});

  // Stable, so entries equal in kind and lower-cased title keep the order they were added in.
  std::stable_sort(out.begin(), out.end(), [](const OfferChange& a, const OfferChange& b) {
    if (a.kind != b.kind) return a.kind < b.kind;
    return text::to_lower_full(a.title) < text::to_lower_full(b.title);
  });
  return out;
}

}  // namespace launcher_core::content::snapshot
