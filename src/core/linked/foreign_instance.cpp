/*
 * Recognises a folder by the metadata file in it, parses that file and passes the document to the
 * one reader for its format. Each reader gives none when it finds no game version, while a missing
 * or unknown loader only leaves the loader field empty. The small helpers turn absent keys, wrong
 * types and blank strings into none, so odd input falls through to a fallback or to no instance.
 * Nothing is kept between calls.
 */
#include "core/linked/foreign_instance.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <system_error>

#include "core/fs/json_read.h"
#include "core/linked/mmc_cfg.h"
#include "core/loaders/rules.h"
#include "core/text/unicode.h"

namespace launcher_core::linked {

namespace stdfs = std::filesystem;
using fi_json = nlohmann::json;
using instance::LoaderKind;

namespace {

// 16 MiB (16 * 1,048,576 bytes), given to both the metadata and the instance.cfg read.
constexpr size_t kForeignFileLimit = 16u << 20;

std::string fi_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// A trimmed, non-empty string at the path of keys; none otherwise.
std::optional<std::string> fi_text(const fi_json& root, std::initializer_list<const char*> keys) {
  // Walks down by pointer, so nothing is copied until the final string; a missing key or a
  // non-object on the way ends the walk with none.
  const fi_json* v = &root;
  for (const char* k : keys) {
    if (!v->is_object()) return std::nullopt;
    auto it = v->find(k);
    if (it == v->end()) return std::nullopt;
    v = &*it;
  }
  if (!v->is_string()) return std::nullopt;
  std::string t(text::trim(v->get_ref<const std::string&>()));
  if (t.empty()) return std::nullopt;
  return t;
}

std::string fi_folder_name(const stdfs::path& dir) {
  return text::from_utf8_lossy(dir.filename().string());
}

bool fi_is_file(const stdfs::path& p) {
  // The error_code overload does not throw on a file system error: a path that can't be examined
  // counts as not there.
  std::error_code ec;
  return stdfs::is_regular_file(p, ec);
}

bool fi_is_dir(const stdfs::path& p) {
  std::error_code ec;
  return stdfs::is_directory(p, ec);
}

// A loader is recorded only together with a version; a known kind without one yields no loader at
// all.
std::optional<instance::LoaderRef> fi_loader(LoaderKind kind, std::optional<std::string> version) {
  if (!version || version->empty()) return std::nullopt;
  return instance::LoaderRef{kind, std::move(*version)};
}

std::optional<ForeignInstance> read_mmc_format(const stdfs::path& dir, const fi_json& pack) {
  auto it = pack.find("components");
  if (it == pack.end() || !it->is_array()) return std::nullopt;
  const fi_json& components = *it;
  auto game = component_version(components, "net.minecraft");
  if (!game) return std::nullopt;
  bool legacy_marker = false;
  // This uid is compared without regard to ASCII case, unlike the exact match in
  // component_version.
  for (const auto& c : components)
    if (c.is_object() && c.contains("uid") && c["uid"].is_string() &&
        fi_lower(c["uid"].get_ref<const std::string&>()) == "net.legacyfabric.intermediary")
      legacy_marker = true;

  ForeignInstance out;
  // The order decides when a pack lists several loaders: the first with a version wins, so Fabric
  // beside Quilt gives Fabric. A component without a version is passed over.
  const std::pair<const char*, LoaderKind> order[] = {{"net.neoforged", LoaderKind::NeoForge},
                                                      {"net.minecraftforge", LoaderKind::Forge},
                                                      {"net.fabricmc.fabric-loader", LoaderKind::Fabric},
                                                      {"org.quiltmc.quilt-loader", LoaderKind::Quilt}};
  for (const auto& [uid, kind] : order) {
    auto v = component_version(components, uid);
    if (!v) continue;
    LoaderKind k = kind;
    // One uid stands for three loaders, told apart by the game version. Releases 1.3.2 to 1.13.x
    // become LegacyFabric, so 1.12.2 does and 1.14 stays Fabric. The marker component is tested
    // first, so it also decides for versions outside that range or not parsed as a release.
    if (k == LoaderKind::Fabric) {
      if (*game == "b1.7.3") {
        k = LoaderKind::Babric;
      } else if (legacy_marker) {
        k = LoaderKind::LegacyFabric;
      } else if (auto r = loaders::parse_release_version(*game);
                 r && r->major == 1 && ((r->minor >= 4 && r->minor <= 13) || (r->minor == 3 && r->patch >= 2))) {
        k = LoaderKind::LegacyFabric;
      }
    }
    out.loader = instance::LoaderRef{k, *v};
    break;
  }

  // Stays empty when the file is missing, unreadable or not valid UTF-8; the folder still counts
  // as an instance.
  std::string cfg;
  if (auto bytes = fs::read_file_if_exists(dir / "instance.cfg", kForeignFileLimit); bytes && bytes.value() &&
                                                                                    text::is_valid_utf8(*bytes.value()))
    cfg = std::move(*bytes.value());
  auto name = read_cfg_value(cfg, "name");
  out.name = name && !name->empty() ? *name : fi_folder_name(dir);
  out.game_version = *game;
  out.dir = dir;
  // ".minecraft" wins when both folders exist. It is also the answer when neither does, so
  // game_dir may name a folder that is not there.
  if (fi_is_dir(dir / ".minecraft")) {
    out.game_dir = dir / ".minecraft";
  } else if (fi_is_dir(dir / "minecraft")) {
    out.game_dir = dir / "minecraft";
  } else {
    out.game_dir = dir / ".minecraft";
  }
  out.launcher = external::Launcher::Prism;
  // Looks two levels up: for root/instances/pack the file is root/multimc.cfg. The comparisons
  // stop at the file system root, whose parent is itself; a path too short to have a grandparent
  // stays Prism.
  const stdfs::path parent = dir.parent_path();
  if (dir.has_parent_path() && parent != dir && parent.has_parent_path() && parent.parent_path() != parent &&
      fi_is_file(parent.parent_path() / "multimc.cfg"))
    out.launcher = external::Launcher::MultiMc;
  return out;
}

std::optional<ForeignInstance> read_curseforge_format(const stdfs::path& dir, const fi_json& doc) {
  auto game = fi_text(doc, {"gameVersion"});
  if (!game) return std::nullopt;
  ForeignInstance out;
  // Older clients wrote the loader's key as "Name".
  auto base_loader = fi_text(doc, {"baseModLoader", "name"});
  if (!base_loader) base_loader = fi_text(doc, {"baseModLoader", "Name"});
  if (auto loader = base_loader) {
    // Split at the first dash, then the game version is cut off the end. With game version 1.20.1,
    // "fabric-0.15.11-1.20.1" gives the word "fabric" and "0.15.11-1.20.1", which is cut to
    // "0.15.11"; "forge-47.2.0" has no such ending and keeps "47.2.0". A name without a dash gives
    // no loader.
    const size_t dash = loader->find('-');
    if (dash != std::string::npos) {
      const std::string word = fi_lower(loader->substr(0, dash));
      std::string version = loader->substr(dash + 1);
      const std::string ending = "-" + *game;
      if (version.size() >= ending.size() && version.ends_with(ending)) version.resize(version.size() - ending.size());
      std::optional<LoaderKind> kind;
      if (word == "neo" || word == "neoforge") kind = LoaderKind::NeoForge;
      else if (word == "forge") kind = LoaderKind::Forge;
      else if (word == "fabric") kind = LoaderKind::Fabric;
      else if (word == "quilt") kind = LoaderKind::Quilt;
      else if (word == "legacyfabric") kind = LoaderKind::LegacyFabric;
      else if (word == "babric") kind = LoaderKind::Babric;
      if (kind) out.loader = fi_loader(*kind, version);
    }
  }
  out.name = fi_text(doc, {"name"}).value_or(fi_folder_name(dir));
  out.game_version = *game;
  out.dir = dir;
  out.game_dir = dir;
  out.launcher = external::Launcher::CurseForge;
  return out;
}

std::optional<ForeignInstance> read_atlauncher_format(const stdfs::path& dir, const fi_json& doc) {
  // The file name alone is too general to identify the format, so this key must be present as
  // well.
  if (!doc.contains("launcher")) return std::nullopt;
  auto game = fi_text(doc, {"id"});
  // Reached also when "id" is there but blank or not a string.
  if (!game) game = fi_text(doc, {"minecraftVersion"});
  if (!game) return std::nullopt;
  ForeignInstance out;
  if (auto type = fi_text(doc, {"launcher", "loaderVersion", "type"})) {
    const std::string word = fi_lower(*type);
    std::optional<LoaderKind> kind;
    if (word == "neoforge") kind = LoaderKind::NeoForge;
    else if (word == "forge") kind = LoaderKind::Forge;
    else if (word == "fabric" || word == "legacyfabric") kind = LoaderKind::Fabric;
    else if (word == "quilt") kind = LoaderKind::Quilt;
    if (kind) out.loader = fi_loader(*kind, fi_text(doc, {"launcher", "loaderVersion", "version"}));
  }
  out.name = fi_text(doc, {"launcher", "name"}).value_or(fi_folder_name(dir));
  out.game_version = *game;
  out.dir = dir;
  out.game_dir = dir;
  out.launcher = external::Launcher::AtLauncher;
  return out;
}

}  // namespace

void sort_by_name(std::vector<ForeignInstance>& list) {
  std::stable_sort(list.begin(), list.end(), [](const ForeignInstance& a, const ForeignInstance& b) { return a.name < b.name; });
}

std::optional<fi_json> read_json_file(const stdfs::path& path) {
  auto bytes = fs::read_file_if_exists(path, kForeignFileLimit);
  if (!bytes || !bytes.value()) return std::nullopt;
  const std::string& text = *bytes.value();
  // Checked before parsing because nlohmann's parser steps over a byte-order mark by itself and
  // would accept the file.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  auto doc = fs::parse_outside_json(text);
  if (!doc) return std::nullopt;
  return std::move(doc).value();
}

std::optional<std::string> component_version(const fi_json& components, std::string_view uid) {
  if (!components.is_array()) return std::nullopt;
  for (const auto& c : components) {
    if (!c.is_object()) continue;
    auto it = c.find("uid");
    // The first entry with this uid settles the answer: if it has neither version field the result
    // is none, even when a later duplicate has one.
    if (it == c.end() || !it->is_string() || it->get_ref<const std::string&>() != uid) continue;
    if (auto v = fi_text(c, {"version"})) return v;
    return fi_text(c, {"cachedVersion"});
  }
  return std::nullopt;
}

std::optional<ForeignInstance> read_foreign_instance(const stdfs::path& dir) {
  using Reader = std::optional<ForeignInstance> (*)(const stdfs::path&, const fi_json&);
  // Tried in this order, and the first file present decides alone. A folder with a broken
  // mmc-pack.json and a good instance.json is no instance, because a failed parse or a refusal by
  // the reader returns at once instead of moving on to the next format.
  const std::pair<const char*, Reader> formats[] = {{"mmc-pack.json", &read_mmc_format},
                                                    {"minecraftinstance.json", &read_curseforge_format},
                                                    {"instance.json", &read_atlauncher_format}};
  for (const auto& [file, read] : formats) {
    if (!fi_is_file(dir / file)) continue;
    auto doc = read_json_file(dir / file);
    if (!doc || !doc->is_object()) return std::nullopt;
    return read(dir, *doc);
  }
  return std::nullopt;
}

}  // namespace launcher_core::linked
