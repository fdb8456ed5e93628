/*
 * Finds the title, version and icon an archive gives for itself, in whichever metadata file it
 * carries. `read_embedded_metadata` has `embedded_as_written` try the TOML files, then Fabric,
 * Quilt and `mcmod.info`, and last a pack's picture; the first source that passes its checks ends
 * the search, and the title and version are then cleaned for display. The JSON files go through
 * `read_mod_metadata_json`, which repairs the text as far as that file's rules allow before the
 * strict parse. Missing or unusable data comes back as an empty optional, so each step can fall
 * through to the next.
 */
#include "core/content/archives/metadata.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <vector>

#include "core/content/archives/lenient_json.h"
#include "core/content/archives/metadata_json.h"
#include "core/content/archives/zip_reader.h"
#include "core/json/json.h"
#include "core/text/unicode.h"

namespace launcher_core::content::archives {

namespace {

// Entries read whole for metadata.
constexpr uint64_t kMetadataEntryLimit = 8'388'608;

// Every reader of these files takes their arrays as sets.
std::optional<nlohmann::json> parse_metadata_json(std::string_view text) { return parse_set_like_json(text); }

// A member of another type counts as absent, so the typed `get` below cannot throw on a number or
// an object.
std::optional<std::string> string_member(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::string> icon_entry(ZipReader& archive, std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  // Leading slashes are gone by now because zip entries are named from the archive's root:
  // "/assets/icon.png" is looked up as "assets/icon.png". The read has the general metadata limit
  // and the icon's own limit is checked after it; an icon over that is treated as missing and the
  // other metadata stays.
  auto bytes = archive.read(path, kMetadataEntryLimit);
  if (!bytes || bytes->size() > kMaxIconBytes) return std::nullopt;
  return bytes;
}

uint32_t icon_size_key(const std::string& name) {
  uint32_t v = 0;
  auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), v);
  // The whole name must be a number that fits: "128" gives 128, while "128x128" stops at the "x"
  // and gives 0, as does a number too large for 32 bits. A member with such a name can still be
  // chosen, but loses to one with a real size.
  return ec == std::errc() && end == name.data() + name.size() ? v : 0;
}

// A text member that is not blank, trimmed.
std::optional<std::string> text_member(const nlohmann::json& j, const char* key) {
  if (!j.is_object()) return std::nullopt;
  auto v = string_member(j, key);
  if (!v) return std::nullopt;
  std::string t(text::trim(*v));
  if (t.empty()) return std::nullopt;
  return t;
}

// The largest size of an icon object ({"16": "a.png", "128": "b.png"}) or the icon text itself.
std::optional<std::string> icon_member(const nlohmann::json& j) {
  if (!j.is_object()) return std::nullopt;
  auto it = j.find("icon");
  if (it == j.end()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  if (!it->is_object()) return std::nullopt;
  std::optional<std::string> icon_path;
  std::optional<uint32_t> best;
  // The largest size wins; among equal sizes the member later in name order.
  for (auto member = it->begin(); member != it->end(); ++member) {
    if (!member.value().is_string()) continue;
    const uint32_t size = icon_size_key(member.key());
    // `!best` lets the first text member in even at size 0. Names come in text order, so "128" is
    // met before "16"; 16 is not at least 128, and the first path stays.
    if (!best || size >= *best) {
      best = size;
      icon_path = member.value().get<std::string>();
    }
  }
  return icon_path;
}

}  // namespace

std::string escape_controls_in_strings(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Tracks whether the walk is inside a string, since a line break between values is valid JSON
  // and must stay as it is, while the same byte inside a string has to become an escape.
  bool inside = false, escaped = false;
  for (const char c : text) {
    if (!inside) {
      inside = c == '"';
      out.push_back(c);
      continue;
    }
    if (escaped) {
      // The character after a backslash is copied without being looked at: `\"` does not close the
      // string, and in `\\"` the second backslash is used up, so the quote does close it.
      escaped = false;
      out.push_back(c);
      continue;
    }
    if (c == '\\') escaped = true;
    else if (c == '"') inside = false;
    lenient_json::append_string_byte(out, c);
  }
  return out;
}

std::optional<nlohmann::json> read_mod_metadata_json(std::string_view entry, std::string_view text) {
  // The loaders' readers of these files take a raw control character (a line break typed into a
  // description) inside a string, which strict JSON does not; Forge's reader of mcmod.info is
  // lenient beyond that (`lenient_json.h`: "dependencies": [JEI], [ Core" ]).
  if (entry == "mcmod.info") {
    auto strict = lenient_json::to_strict(text);
    return strict ? parse_metadata_json(*strict) : std::nullopt;
  }
  // These two files get only the control characters repaired; comments or bare words in them still
  // make the parse fail. Other entry names are parsed just as written.
  if (entry == "quilt.mod.json" || entry == "fabric.mod.json") return parse_metadata_json(escape_controls_in_strings(text));
  return parse_metadata_json(text);
}

namespace metadata_detail {

// A text member that is neither blank nor a build placeholder, trimmed, formatting codes removed
// when `shown`.
std::optional<std::string> mcmod_member(const nlohmann::json& mod, const char* key, bool shown) {
  auto value = text_member(mod, key);
  if (!value || is_unfilled_build_token(*value)) return std::nullopt;
  if (!shown) return value;
  // Trimmed a second time because removing a code can uncover a blank: "§a Name" becomes " Name",
  // then "Name". A value made only of codes ends up absent.
  std::string cleaned(text::trim(strip_format_codes(*value)));
  if (cleaned.empty()) return std::nullopt;
  return cleaned;
}

}  // namespace metadata_detail

std::string strip_format_codes(std::string_view s) {
  // The length of a UTF-8 character from its first byte. A stray continuation byte counts as one,
  // so the loop below moves on even in malformed text.
  auto char_length = [](unsigned char c) -> size_t { return c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4; };
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (s.substr(i, 2) == "\u00A7") {
      i += 2;
      // Whatever character follows the sign goes with it, whole, so no half of a multi-byte
      // character is left behind: "§aJEI" gives "JEI". The `min` keeps a character cut off at the
      // end within the text, and a sign at the very end is dropped alone.
      if (i < s.size()) i += std::min(char_length(static_cast<unsigned char>(s[i])), s.size() - i);
      continue;
    }
    const size_t n = std::min(char_length(static_cast<unsigned char>(s[i])), s.size() - i);
    out.append(s.substr(i, n));
    i += n;
  }
  return out;
}

bool is_unfilled_build_token(std::string_view version) {
  if (version.find("${") != std::string_view::npos) return true;
  auto name_char = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
  };
  for (size_t at = version.find('@'); at != std::string_view::npos; at = version.find('@', at + 1)) {
    size_t end = at + 1;
    while (end < version.size() && name_char(version[end])) ++end;
    // At least one name character must stand between the two signs: "@VERSION@" is a token, "@@"
    // and "1.0@beta" are not. After a miss the search resumes at the next "@", which may itself
    // open a token.
    if (end > at + 1 && end < version.size() && version[end] == '@') return true;
  }
  return false;
}

std::optional<ModEntry> read_mcmod_info(std::string_view bytes) {
  const LegacyModText text = legacy_mod_text(bytes);
  auto doc = read_mod_metadata_json("mcmod.info", text.document);
  if (!doc) return std::nullopt;
  // The file is either a bare array of mods or an object holding that array under "modList".
  // `list` points into `doc`, so `doc` must outlive it. Only the first mod of the array is read.
  const nlohmann::json* list = &*doc;
  if (doc->is_object()) {
    auto it = doc->find("modList");
    if (it == doc->end()) return std::nullopt;
    list = &*it;
  }
  if (!list->is_array() || list->empty() || !list->front().is_object()) return std::nullopt;
  const auto& mod = list->front();
  using metadata_detail::mcmod_member;
  // The id and the logo path are used for lookups, so they keep any formatting codes; the name and
  // version are for display and lose them. The last field tells a name that could not be read from
  // one that is not there.
  return ModEntry{mcmod_member(mod, "modid", false), mcmod_member(mod, "name", true), mcmod_member(mod, "version", true),
                  mcmod_member(mod, "logoFile", false),
                  std::find(text.unread.begin(), text.unread.end(), "name") != text.unread.end()};
}

std::optional<ModEntry> mcmod_info_of_jar(std::string_view bytes) {
  auto entry = read_mcmod_info(bytes);
  // An icon alone does not make the file count. A name that is present but unread does, so the
  // caller stops here instead of searching on.
  if (!entry || !(entry->id || entry->name || entry->name_unread || entry->version)) return std::nullopt;
  return entry;
}

std::optional<ModEntry> read_quilt_mod_json(std::string_view text) {
  auto doc = read_mod_metadata_json("quilt.mod.json", text);
  if (!doc || !doc->is_object()) return std::nullopt;
  auto loader = doc->find("quilt_loader");
  if (loader == doc->end() || !loader->is_object()) return std::nullopt;
  // Quilt keeps the id and version in the loader object, but the name and icon one level down in
  // "metadata". Without that inner object the entry is still returned, just without those two.
  ModEntry entry{text_member(*loader, "id"), std::nullopt, text_member(*loader, "version"), std::nullopt};
  if (auto metadata = loader->find("metadata"); metadata != loader->end() && metadata->is_object()) {
    entry.name = text_member(*metadata, "name");
    entry.icon = icon_member(*metadata);
  }
  return entry;
}

std::optional<std::string> manifest_attribute(std::string_view manifest, std::string_view name) {
  size_t start = 0;
  while (start <= manifest.size()) {
    size_t end = manifest.find('\n', start);
    if (end == std::string_view::npos) end = manifest.size();
    const std::string_view line = manifest.substr(start, end - start);
    start = end + 1;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (text::trim(line.substr(0, colon)) == name) return std::string(text::trim(line.substr(colon + 1)));
  }
  return std::nullopt;
}

namespace metadata_detail {

EmbeddedMetadata embedded_as_written(ZipReader& archive) {
  EmbeddedMetadata meta;
  // Used for each file except `mcmod.info`, whose raw bytes go to `read_mcmod_info` because
  // `legacy_mod_text` has to see the original encoding.
  auto as_text = [](const std::optional<std::string>& bytes) -> std::optional<std::string> {
    if (!bytes) return std::nullopt;
    return text::from_utf8_lossy(*bytes);
  };
  // The first source that is there and names a mod decides; one that names nothing (a TOML file
  // without a mods table, a JSON file that does not read) lets the next one be read.
  for (std::string_view toml_name : {"META-INF/neoforge.mods.toml", "META-INF/mods.toml"}) {
    auto toml = as_text(archive.read(toml_name, kMetadataEntryLimit));
    if (!toml) continue;
    auto table = read_mods_toml_table(*toml);
    if (table.empty()) continue;
    if (auto it = table.find("version"); it != table.end()) {
      // A version still holding a build token, such as "${version}", is replaced by the
      // manifest's. If that is missing, empty or itself a token, the version of `mcmod.info` is
      // tried, which needs no further check since `mcmod_member` has already refused tokens.
      if (!is_unfilled_build_token(it->second)) {
        meta.version = it->second;
      } else if (auto manifest = as_text(archive.read("META-INF/MANIFEST.MF", kMetadataEntryLimit))) {
        meta.version = manifest_attribute(*manifest, "Implementation-Version");
      }
      // A template nothing filled in: the jar's mcmod.info may still say the version.
      if (meta.version && (meta.version->empty() || is_unfilled_build_token(*meta.version))) meta.version.reset();
      if (!meta.version)
        if (auto info = archive.read("mcmod.info", kMetadataEntryLimit))
          if (auto entry = read_mcmod_info(*info)) meta.version = entry->version;
    }
    if (auto it = table.find("logoFile"); it != table.end()) meta.icon = icon_entry(archive, it->second);
    if (auto it = table.find("displayName"); it != table.end()) meta.title = it->second;
    else if (auto id = table.find("modId"); id != table.end()) meta.title = id->second;
    return meta;
  }
  if (auto fabric = as_text(archive.read("fabric.mod.json", kMetadataEntryLimit))) {
    if (auto doc = read_mod_metadata_json("fabric.mod.json", *fabric); doc && doc->is_object()) {
      if (auto icon_path = icon_member(*doc)) meta.icon = icon_entry(archive, *icon_path);
      meta.title = string_member(*doc, "name");
      if (!meta.title) meta.title = string_member(*doc, "id");
      meta.version = string_member(*doc, "version");
      if (meta.version && is_unfilled_build_token(*meta.version)) meta.version.reset();
      return meta;
    }
  }
  if (auto quilt = as_text(archive.read("quilt.mod.json", kMetadataEntryLimit))) {
    // A Quilt file that parses but gives neither id nor name does not count, and the search goes
    // on to `mcmod.info`.
    if (auto entry = read_quilt_mod_json(*quilt); entry && (entry->id || entry->name)) {
      if (entry->icon) meta.icon = icon_entry(archive, *entry->icon);
      meta.title = entry->name ? entry->name : entry->id;
      meta.version = entry->version;
      if (meta.version && is_unfilled_build_token(*meta.version)) meta.version.reset();
      return meta;
    }
  }
  if (auto info = archive.read("mcmod.info", kMetadataEntryLimit)) {
    if (auto entry = mcmod_info_of_jar(*info)) {
      if (entry->icon) meta.icon = icon_entry(archive, *entry->icon);
      // A name not to be told leaves the title to the file's own name.
      meta.title = entry->name || entry->name_unread ? entry->name : entry->id;
      meta.version = entry->version;
      // A token in the file's version was already dropped by `mcmod_member`, so an unfilled
      // version reaches the manifest just as a missing one does.
      if (!meta.version)
        if (auto manifest = as_text(archive.read("META-INF/MANIFEST.MF", kMetadataEntryLimit)))
          meta.version = manifest_attribute(*manifest, "Implementation-Version");
      return meta;
    }
  }
  // `pack.mcmeta` is only checked for presence, not read: a pack gets its picture here but no
  // title or version. Without that entry the result stays empty.
  if (archive.find("pack.mcmeta")) meta.icon = icon_entry(archive, "pack.png");
  return meta;
}

// A title or version as it is shown: without formatting codes, trimmed, absent when nothing is left.
void clean_shown_text(std::optional<std::string>& value) {
  if (!value) return;
  value = std::string(text::trim(strip_format_codes(*value)));
  if (value->empty()) value.reset();
}

}  // namespace metadata_detail

EmbeddedMetadata read_embedded_metadata(ZipReader& archive) {
  EmbeddedMetadata meta = metadata_detail::embedded_as_written(archive);
  metadata_detail::clean_shown_text(meta.title);
  metadata_detail::clean_shown_text(meta.version);
  return meta;
}

EmbeddedMetadata read_embedded_metadata(const std::filesystem::path& path) {
  auto archive = ZipReader::open(path);
  if (!archive) return {};
  // Checked before any entry is read. An archive with too many entries gives the same empty result
  // as one that does not open, so a caller cannot tell these from an archive without metadata.
  if (archive->count() > kMaxArchiveEntries) return {};
  return read_embedded_metadata(*archive);
}

}  // namespace launcher_core::content::archives
