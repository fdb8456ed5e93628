#include "core/content/archives/metadata.h"

#include <nlohmann/json.hpp>

#include <charconv>

#include "core/content/archives/zip_reader.h"
#include "core/json/json.h"
#include "core/text/unicode.h"

namespace launcher_core::content::archives {

namespace {

// Entries read whole for metadata.
constexpr uint64_t kMetadataEntryLimit = 8'388'608;

std::optional<nlohmann::json> parse_metadata_json(std::string_view text) {
  json::Reader r(text, json::Reader::Mode::Strict);
  nlohmann::json v;
  if (!json::read_value(r, v) || !r.finish()) return std::nullopt;
  return v;
}

std::optional<std::string> string_member(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::string> icon_entry(ZipReader& archive, std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  auto bytes = archive.read(path, kMetadataEntryLimit);
  if (!bytes || bytes->size() > kMaxIconBytes) return std::nullopt;
  return bytes;
}

uint32_t icon_size_key(const std::string& name) {
  uint32_t v = 0;
  auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), v);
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
    if (!best || size >= *best) {
      best = size;
      icon_path = member.value().get<std::string>();
    }
  }
  return icon_path;
}

}  // namespace

std::string escape_controls_in_strings(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  bool inside = false, escaped = false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (!inside) {
      inside = c == '"';
      out.push_back(c);
      continue;
    }
    if (escaped) {
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
    } else if (c == '"') {
      inside = false;
    } else if (byte < 0x20) {
      switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += std::string("\\u00") + kHex[byte >> 4] + kHex[byte & 15];
      }
      continue;
    }
    out.push_back(c);
  }
  return out;
}

std::optional<nlohmann::json> read_mod_metadata_json(std::string_view entry, std::string_view text) {
  // The loaders' readers of mcmod.info and quilt.mod.json take a raw control character (a line
  // break typed into a description) inside a string, which strict JSON does not.
  if (entry == "mcmod.info" || entry == "quilt.mod.json") return parse_metadata_json(escape_controls_in_strings(text));
  return parse_metadata_json(text);
}

std::optional<ModEntry> read_mcmod_info(std::string_view text) {
  auto doc = read_mod_metadata_json("mcmod.info", text);
  if (!doc) return std::nullopt;
  const nlohmann::json* list = &*doc;
  if (doc->is_object()) {
    auto it = doc->find("modList");
    if (it == doc->end()) return std::nullopt;
    list = &*it;
  }
  if (!list->is_array() || list->empty() || !list->front().is_object()) return std::nullopt;
  const auto& mod = list->front();
  ModEntry entry{text_member(mod, "modid"), text_member(mod, "name"), text_member(mod, "version"),
                   text_member(mod, "logoFile")};
  if (entry.version && entry.version->find("${") != std::string::npos) entry.version.reset();
  return entry;
}

std::optional<ModEntry> read_quilt_mod_json(std::string_view text) {
  auto doc = read_mod_metadata_json("quilt.mod.json", text);
  if (!doc || !doc->is_object()) return std::nullopt;
  auto loader = doc->find("quilt_loader");
  if (loader == doc->end() || !loader->is_object()) return std::nullopt;
  ModEntry entry{text_member(*loader, "id"), std::nullopt, text_member(*loader, "version"), std::nullopt};
  if (auto metadata = loader->find("metadata"); metadata != loader->end() && metadata->is_object()) {
    entry.name = text_member(*metadata, "name");
    entry.icon = icon_member(*metadata);
  }
  return entry;
}

std::map<std::string, std::string> read_mods_toml_table(std::string_view text) {
  std::map<std::string, std::string> table;
  bool inside = false;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = text::trim(line);
    if (line.empty()) continue;
    if (line.front() == '[') {
      if (inside) return table;
      std::string_view header = text::trim(line.substr(0, line.find('#')));
      std::string compact;
      for (char c : header)
        if (c != ' ') compact += c;
      inside = compact == "[[mods]]";
      continue;
    }
    if (!inside) continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = text::trim(line.substr(0, eq));
    const std::string_view value = text::trim(line.substr(eq + 1));
    if (value.empty() || (value.front() != '"' && value.front() != '\'')) continue;
    if (value.starts_with("\"\"\"") || value.starts_with("'''")) continue;
    const size_t close = value.find(value.front(), 1);
    if (close == std::string_view::npos) continue;
    table[std::string(key)] = std::string(value.substr(1, close - 1));
  }
  return table;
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

EmbeddedMetadata read_embedded_metadata(ZipReader& archive) {
  EmbeddedMetadata meta;
  auto as_text = [](const std::optional<std::string>& bytes) -> std::optional<std::string> {
    if (!bytes) return std::nullopt;
    return text::from_utf8_lossy(*bytes);
  };
  auto toml = as_text(archive.read("META-INF/neoforge.mods.toml", kMetadataEntryLimit));
  if (!toml) toml = as_text(archive.read("META-INF/mods.toml", kMetadataEntryLimit));
  if (toml) {
    auto table = read_mods_toml_table(*toml);
    if (auto it = table.find("version"); it != table.end()) {
      if (it->second.find("${") == std::string::npos) {
        meta.version = it->second;
      } else if (auto manifest = as_text(archive.read("META-INF/MANIFEST.MF", kMetadataEntryLimit))) {
        meta.version = manifest_attribute(*manifest, "Implementation-Version");
      }
      // A template nothing filled in: the jar's mcmod.info may still say the version.
      if (meta.version && (meta.version->empty() || meta.version->find("${") != std::string::npos)) meta.version.reset();
      if (!meta.version)
        if (auto info = as_text(archive.read("mcmod.info", kMetadataEntryLimit)))
          if (auto entry = read_mcmod_info(*info)) meta.version = entry->version;
    }
    if (auto it = table.find("logoFile"); it != table.end()) meta.icon = icon_entry(archive, it->second);
    if (auto it = table.find("displayName"); it != table.end()) meta.title = it->second;
    else if (auto id = table.find("modId"); id != table.end()) meta.title = id->second;
    return meta;
  }
  if (auto fabric = as_text(archive.read("fabric.mod.json", kMetadataEntryLimit))) {
    if (auto doc = read_mod_metadata_json("fabric.mod.json", *fabric)) {
      if (!doc->is_object()) return meta;
      if (auto icon_path = icon_member(*doc)) meta.icon = icon_entry(archive, *icon_path);
      meta.title = string_member(*doc, "name");
      if (!meta.title) meta.title = string_member(*doc, "id");
      meta.version = string_member(*doc, "version");
      return meta;
    }
  }
  if (auto quilt = as_text(archive.read("quilt.mod.json", kMetadataEntryLimit))) {
    if (auto entry = read_quilt_mod_json(*quilt)) {
      if (entry->icon) meta.icon = icon_entry(archive, *entry->icon);
      meta.title = entry->name ? entry->name : entry->id;
      meta.version = entry->version;
      return meta;
    }
  }
  if (auto info = as_text(archive.read("mcmod.info", kMetadataEntryLimit))) {
    if (auto entry = read_mcmod_info(*info)) {
      if (entry->icon) meta.icon = icon_entry(archive, *entry->icon);
      meta.title = entry->name ? entry->name : entry->id;
      meta.version = entry->version;
      if (!meta.version)
        if (auto manifest = as_text(archive.read("META-INF/MANIFEST.MF", kMetadataEntryLimit)))
          meta.version = manifest_attribute(*manifest, "Implementation-Version");
      return meta;
    }
  }
  if (archive.find("pack.mcmeta")) meta.icon = icon_entry(archive, "pack.png");
  return meta;
}

EmbeddedMetadata read_embedded_metadata(const std::filesystem::path& path) {
  auto archive = ZipReader::open(path);
  if (!archive) return {};
  if (archive->count() > kMaxArchiveEntries) return {};
  return read_embedded_metadata(*archive);
}

}  // namespace launcher_core::content::archives
