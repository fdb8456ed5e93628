// What a content file says about itself without the network: the first mods table of a
// mods.toml (a line reader of just enough TOML for a mod's names, not a TOML parser), one
// attribute of a jar manifest, and the title, version and icon a jar or pack carries. Reading
// never fails: a file that cannot be read gives nothing.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace launcher_core::content::archives {

class ZipReader;

// The largest icon kept.
inline constexpr size_t kMaxIconBytes = 262'144;

// The quoted string values of the first "[[mods]]" table (blanks inside the brackets allowed),
// a later key replacing an earlier one; empty when there is no such table.
std::map<std::string, std::string> read_mods_toml_table(std::string_view text);

// The value of the first line whose name before ':' is `name` (trimmed); none when absent.
std::optional<std::string> manifest_attribute(std::string_view manifest, std::string_view name);

struct EmbeddedMetadata {
  std::optional<std::string> title;
  std::optional<std::string> version;
  std::optional<std::string> icon;  // raw image bytes, at most kMaxIconBytes
  bool operator==(const EmbeddedMetadata&) const = default;
};

// Title, version and icon from mods.toml, fabric.mod.json or a pack's pack.png; all absent
// when the file is not a readable zip archive.
EmbeddedMetadata read_embedded_metadata(const std::filesystem::path& path);
EmbeddedMetadata read_embedded_metadata(ZipReader& archive);

}  // namespace launcher_core::content::archives
