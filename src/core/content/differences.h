// The differences between two content states as the player reads them: which mods, shader packs
// and resource packs were added, removed, updated, switched on or off, each with a readable title
// and, for updates, both versions. A file replaced by another file of the same project reads as
// one update. Pure functions over in-memory snapshots (no file is read).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/content/identity.h"
#include "core/content/snapshot.h"

namespace launcher_core::content::snapshot {

enum class ChangeType { Added, Removed, Updated, Enabled, Disabled };
ORVI_JSON_ENUM(ChangeType, {ChangeType::Added, "added"}, {ChangeType::Removed, "removed"},
               {ChangeType::Updated, "updated"}, {ChangeType::Enabled, "enabled"}, {ChangeType::Disabled, "disabled"})
constexpr std::string_view orvi_registry_module(const ChangeType*) { return "launcher_core::content::snapshot"; }

struct OfferChange {
  ContentKind kind = ContentKind::Mod;
  ChangeType change = ChangeType::Added;
  std::string title;
  std::optional<std::string> from_version;
  std::optional<std::string> to_version;
  bool operator==(const OfferChange&) const = default;
};
ORVI_JSON_RECORD(OfferChange, "OfferChange", ORVI_FIELD(kind, "kind"), ORVI_FIELD(change, "change"),
                 ORVI_FIELD(title, "title"), ORVI_FIELD(from_version, "fromVersion"),
                 ORVI_FIELD(to_version, "toVersion"))
constexpr std::string_view orvi_registry_module(const OfferChange*) { return "launcher_core::content::snapshot"; }

// What the identity cache knows of a file, by its SHA-1 (lower case).
struct KnownIdentity {
  std::string title;
  std::optional<std::string> version;
  std::optional<std::string> project_id;  // a Modrinth project
};
using KnownIdentities = std::map<std::string, KnownIdentity>;
// What the identity cache recognised, keyed by lower-case SHA-1.
KnownIdentities known_identities(const IdentityCache& cache);

// A file's readable name, version and project ("Modrinth:<id>" / "CurseForge:<id>").
struct FileDescription {
  std::string title;
  std::optional<std::string> version;
  std::optional<std::string> project_key;
};
FileDescription describe_snapshot_file(const SnapFile& f, const ContentRecords& records,
                                       const KnownIdentities& identities);

// The changes leading from `from` to `to`, sorted by kind, then by title lower-cased.
std::vector<OfferChange> snapshot_changes(const Snapshot& from, const Snapshot& to,
                                          const KnownIdentities& identities);

}  // namespace launcher_core::content::snapshot
