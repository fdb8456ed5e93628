// The one reading of a Forge or NeoForge `mods.toml` / `neoforge.mods.toml` text, for every caller
// (the loader record, the dependency facts, a dropped file's names, the Chinese-name reader): a
// line reader of just the TOML these files use, not a TOML parser. It reads what a TOML parser
// reads of them: "#" starts a comment outside quotes, blanks inside a table header do not matter,
// a value counts as a string only when it is a one-line quoted string (no escapes), and the mods
// may be `[[mods]]` tables or an inline array `mods = [ { ... } ]` of the root table, and the
// dependencies `[[dependencies.<id>]]` tables or inline arrays (`<id> = [ { ... } ]` in a
// `[dependencies]` table, `dependencies.<id> = [ ... ]` in the root one). Reading never fails:
// what it cannot read names nothing.
#pragma once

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

struct ModsTomlFile {
  // Each mod's one-line quoted string values (`modId`, `displayName`, `version`, `logoFile`...),
  // in file order: the `[[mods]]` tables, or without one the inline tables of `mods = [...]`.
  std::vector<std::map<std::string, std::string>> mods;
  // The ids of the dependencies the client needs, as written, in file order: a `type` decides
  // when there is one ("required" ignoring ASCII case), else a boolean `mandatory`, else the
  // file's default (required in the NeoForge file, not in the Forge one); a dependency on the
  // "server" side only is never needed.
  std::vector<std::string> required;
};
ModsTomlFile read_mods_toml_file(std::string_view text, bool is_neoforge);

// The first mod of `read_mods_toml_file` (empty when the text names none).
std::map<std::string, std::string> read_mods_toml_table(std::string_view text);

}  // namespace launcher_core::content::archives
