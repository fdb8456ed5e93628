// What a content file says about itself without the network: one attribute of a jar manifest,
// the JSON of the mods' metadata files, and the title, version and icon a jar or pack carries (an
// old `mcmod.info` decoded as `legacy_text.h` says, the mods.toml reading `mods_toml.h`'s). Reading never fails: a file that cannot be read gives nothing.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/content/archives/legacy_text.h"
#include "core/content/archives/mods_toml.h"

namespace launcher_core::content::archives {

class ZipReader;

// The largest icon kept.
inline constexpr size_t kMaxIconBytes = 262'144;

// The value of the first line whose name before ':' is `name` (trimmed); none when absent.
std::optional<std::string> manifest_attribute(std::string_view manifest, std::string_view name);

// What one mod's metadata file names of it (each absent, or trimmed and not blank): its id, name,
// version and the path of its icon inside the jar.
struct ModEntry {
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::string> version;
  std::optional<std::string> icon;
  // An old mcmod.info's name whose encoding could not be told (legacy_text.h): it is not guessed,
  // and no other member stands in for it.
  bool name_unread = false;
  bool operator==(const ModEntry&) const = default;
};
// The text with every raw control character inside a JSON string written as its escape ("\n",
// "\u0001"); everything outside strings, and escapes already there, unchanged. The loaders read
// `fabric.mod.json`, `quilt.mod.json` and `mcmod.info` that leniently, so the readers below do too.
std::string escape_controls_in_strings(std::string_view text);


// The text without the game's formatting codes: each "§" and the character after it removed
// (a "§" at the very end alone). Every title and version read from a mod's metadata, and every
// name candidate of its language files, is cleaned so.
std::string strip_format_codes(std::string_view utf8);

// Whether a value is a build placeholder no build filled in: it holds "${" or an "@NAME@" token
// ("@VERSION@", "1.0-@BUILD@"; a name of letters, digits, '_', '.' or '-'). Such a version is no
// version; every reader of mod versions asks this, and the reader of `mcmod.info` of every field.
bool is_unfilled_build_token(std::string_view version);

// The JSON document of a mod metadata file named `entry` ("fabric.mod.json", "quilt.mod.json",
// "mcmod.info", a nested jar's too) as its loader reads it: strict JSON, except that raw control
// characters inside strings are taken in all three, and `mcmod.info` as the loader's lenient
// reader takes it (`lenient_json.h`). Every reader of these files goes through it, so the same
// file reads the same everywhere.
std::optional<nlohmann::json> read_mod_metadata_json(std::string_view entry, std::string_view text);

// The first mod of an old-style `mcmod.info` (a list of mods, or an object with a "modList"
// list), its "logoFile" as the icon; a field still a build placeholder (is_unfilled_build_token:
// "${modid}", "@VERSION@") is absent, and the name and version come without formatting codes.
// `bytes` are the file's: legacy_mod_text reads them in their maker's encoding, only the members
// named here.
std::optional<ModEntry> read_mcmod_info(std::string_view bytes);
// What an old-style `mcmod.info` tells of its jar, the one reading of the content list's loader
// record (jar_meta.h) and of the embedded metadata (the drop dialog's): its first mod
// (read_mcmod_info) when that tells anything a player is shown, an id, a name, a name not to be
// told or a version (a library's entry with an empty id and name still says its version); none
// otherwise.
std::optional<ModEntry> mcmod_info_of_jar(std::string_view bytes);
// What a `quilt.mod.json` names under "quilt_loader": the id, version, "metadata.name" and icon.
std::optional<ModEntry> read_quilt_mod_json(std::string_view text);

struct EmbeddedMetadata {
  std::optional<std::string> title;
  std::optional<std::string> version;
  std::optional<std::string> icon;  // raw image bytes, at most kMaxIconBytes
  bool operator==(const EmbeddedMetadata&) const = default;
};

// Title, version and icon from neoforge.mods.toml, mods.toml, fabric.mod.json, quilt.mod.json,
// mcmod.info or a pack's pack.png (in that order, the first file that reads and names a mod
// deciding); all absent
// when the file is not a readable zip archive.
EmbeddedMetadata read_embedded_metadata(const std::filesystem::path& path);
EmbeddedMetadata read_embedded_metadata(ZipReader& archive);

}  // namespace launcher_core::content::archives
