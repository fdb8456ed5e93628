// The one reading of a Forge or NeoForge `mods.toml` / `neoforge.mods.toml` text, for every caller
// (the loader record, the dependency facts, a dropped file's names, the Chinese-name reader): a
// line reader of just the TOML these files use, not a TOML parser. It reads what a TOML parser
// reads of them: "#" starts a comment outside quotes, blanks inside a table header do not matter,
// a value counts as a string only when it is a one-line quoted string (no escapes), and the mods
// may be `[[mods]]` tables or an inline array `mods = [ { ... } ]` of the root table, and the
// dependencies `[[dependencies.<id>]]` tables or inline arrays (`<id> = [ { ... } ]` in a
// `[dependencies]` table, `dependencies.<id> = [ ... ]` in the root one). Every mod and every
// dependency is read: what the reading holds grows with the text, which the callers bound. Reading never fails:
// what it cannot read names nothing. It reads what a dependency says, not whether it is needed:
// the loaders and the dependency facts answer that by rules of their own (`NeedRule`).
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher_core::content::archives {

// A TOML line without its comment: a "#" outside quotes ends it (a backslash escapes inside "...").
std::string_view cut_toml_comment(std::string_view line);
// The string of a TOML value that is a one-line quoted string (no escapes); none otherwise.
std::optional<std::string> toml_string_value(std::string_view value);

// One dependency of the client as written: a `[[dependencies.<id>]]` table or an inline one with
// a `modId`, not for the "server" side only (ASCII case ignored).
struct ModsTomlDependency {
  std::string mod_id;
  std::optional<std::string> type;  // a one-line quoted string
  std::optional<bool> mandatory;    // a boolean
  bool type_last = false;           // `type` written after the last `mandatory`
  bool operator==(const ModsTomlDependency&) const = default;
};

struct ModsTomlFile {
  // Each mod's one-line quoted string values (`modId`, `displayName`, `version`, `logoFile`...),
  // in file order: the `[[mods]]` tables, or without one the inline tables of `mods = [...]`.
  std::vector<std::map<std::string, std::string>> mods;
  std::vector<ModsTomlDependency> dependencies;  // in file order
};
ModsTomlFile read_mods_toml_file(std::string_view text);

// What makes a dependency needed ("required" and "true" ignoring ASCII case).
enum class NeedRule {
  // As the loaders read their files (the pre-launch check and a jar's loader record): in the
  // NeoForge file the last of `type` and `mandatory` written decides, and with neither it is
  // needed (NeoForge's default); `mods.toml` has no `type`, only `mandatory` decides there, and
  // without it the dependency is not needed.
  AsLoaderReads,
  // The dependency facts: `type` decides in either file, else `mandatory`, else the file's
  // default (needed in the NeoForge file, not in `mods.toml`).
  TypeFirst,
};
bool is_needed(const ModsTomlDependency& dependency, bool is_neoforge, NeedRule rule);
// The ids of the file's needed dependencies as written, in file order.
std::vector<std::string> needed_ids(const ModsTomlFile& file, bool is_neoforge, NeedRule rule);

// The first mod of `read_mods_toml_file` (empty when the text names none).
std::map<std::string, std::string> read_mods_toml_table(std::string_view text);

}  // namespace launcher_core::content::archives
