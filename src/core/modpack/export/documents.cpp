/*
 * Turns a resolved pack and an export plan into the text of each format's documents. The Doc
 * structs mirror the JSON layouts: the builders fill them, and the ORVI_JSON_RECORD lines tie each
 * member to its key. All three formats pass the loader version through normalize_loader_version,
 * so they publish the same one. The linked items must already carry the link their format needs,
 * as the builders dereference it unchecked.
 */
#include "core/modpack/export/documents.h"

#include <algorithm>
#include <map>

#include "core/json/json.h"
#include "core/paths.h"
#include "core/text/rules.h"
#include "core/text/unicode.h"

namespace launcher_core::modpack::pack_export {

namespace {

struct DocEnv {
  std::string client;
  std::string server;
};
ORVI_JSON_RECORD(DocEnv, "ExportIndexEnv", ORVI_FIELD(client, "client"), ORVI_FIELD(server, "server"))

struct DocIndexFile {
  // Where the file goes inside the instance; filled from the item's relative path.
  std::string path;
  std::map<std::string, std::string> hashes;
  DocEnv env;
  std::vector<std::string> downloads;
  uint64_t file_size = 0;
};
ORVI_JSON_RECORD(DocIndexFile, "ExportIndexFile", ORVI_FIELD(path, "path"), ORVI_FIELD(hashes, "hashes"),
                 ORVI_FIELD(env, "env"), ORVI_FIELD(downloads, "downloads"), ORVI_FIELD(file_size, "fileSize"))

struct DocIndex {
  uint32_t format_version = 1;
  std::string game = "minecraft";
  std::string version_id;
  std::string name;
  std::optional<std::string> summary;
  std::vector<DocIndexFile> files;
  // Dependency name to version. Being a std::map, it holds its keys in sorted order, whatever
  // order they were set in.
  std::map<std::string, std::string> dependencies;
};
ORVI_JSON_RECORD(DocIndex, "ExportIndex", ORVI_FIELD(format_version, "formatVersion"), ORVI_FIELD(game, "game"),
                 ORVI_FIELD(version_id, "versionId"), ORVI_FIELD(name, "name"),
                 ORVI_FIELD(summary, "summary", json::kSkipIfEmpty), ORVI_FIELD(files, "files"),
                 ORVI_FIELD(dependencies, "dependencies"))

struct DocModLoader {
  std::string id;
  bool primary = true;
};
ORVI_JSON_RECORD(DocModLoader, "ExportModLoader", ORVI_FIELD(id, "id"), ORVI_FIELD(primary, "primary"))

struct DocMinecraft {
  std::string version;
  std::vector<DocModLoader> mod_loaders;
  // Stays unset when the pack recommends nothing; the field is marked kSkipIfEmpty.
  std::optional<uint32_t> recommended_ram;
};
ORVI_JSON_RECORD(DocMinecraft, "ExportManifestMinecraft", ORVI_FIELD(version, "version"),
                 ORVI_FIELD(mod_loaders, "modLoaders"), ORVI_FIELD(recommended_ram, "recommendedRam", json::kSkipIfEmpty))

struct DocManifestFile {
  uint32_t project_id = 0;
  uint32_t file_id = 0;
  bool required = true;
};
ORVI_JSON_RECORD(DocManifestFile, "ExportManifestFile", ORVI_FIELD(project_id, "projectID"),
                 ORVI_FIELD(file_id, "fileID"), ORVI_FIELD(required, "required"))

struct DocManifest {
  DocMinecraft minecraft;
  std::string manifest_type = "minecraftModpack";
  uint32_t manifest_version = 1;
  std::string name;
  std::string version;
  std::string author;
  std::vector<DocManifestFile> files;
  std::string overrides = "overrides";
};
ORVI_JSON_RECORD(DocManifest, "ExportManifest", ORVI_FIELD(minecraft, "minecraft"),
                 ORVI_FIELD(manifest_type, "manifestType"), ORVI_FIELD(manifest_version, "manifestVersion"),
                 ORVI_FIELD(name, "name"), ORVI_FIELD(version, "version"), ORVI_FIELD(author, "author"),
                 ORVI_FIELD(files, "files"), ORVI_FIELD(overrides, "overrides"))

struct DocComponent {
  std::string uid;
  // Unset for a component that is named without a fixed version, such as the LWJGL 3 entry added
  // below.
  std::optional<std::string> version;
  std::optional<std::string> cached_name;
  std::optional<bool> important;
};
ORVI_JSON_RECORD(DocComponent, "ExportMmcComponent", ORVI_FIELD(uid, "uid"),
                 ORVI_FIELD(version, "version", json::kSkipIfEmpty),
                 ORVI_FIELD(cached_name, "cachedName", json::kSkipIfEmpty),
                 ORVI_FIELD(important, "important", json::kSkipIfEmpty))

struct DocMmcPack {
  uint32_t format_version = 1;
  std::vector<DocComponent> components;
};
ORVI_JSON_RECORD(DocMmcPack, "ExportMmcPack", ORVI_FIELD(format_version, "formatVersion"),
                 ORVI_FIELD(components, "components"))

std::string_view dependency_key(instance::LoaderKind kind) {
  using K = instance::LoaderKind;
  switch (kind) {
    case K::NeoForge: return "neoforge";
    case K::Fabric: return "fabric-loader";
    case K::Forge: return "forge";
    case K::Quilt: return "quilt-loader";
    case K::LegacyFabric: return "legacy-fabric-loader";
    case K::Babric: return "babric-loader";
  }
  // Only for a value outside the enumerators. A new loader kind needs its own case, or it would be
  // published as Fabric.
  return "fabric-loader";
}

// Gives the component uid and the display name cached beside it. Fabric, Legacy Fabric and Babric
// share one uid and differ only in that name, so the uid alone does not tell them apart.
std::pair<std::string_view, std::string_view> mmc_loader_component(instance::LoaderKind kind) {
  using K = instance::LoaderKind;
  switch (kind) {
    case K::NeoForge: return {"net.neoforged", "NeoForge"};
    case K::Fabric: return {"net.fabricmc.fabric-loader", "Fabric Loader"};
    case K::Forge: return {"net.minecraftforge", "Forge"};
    case K::Quilt: return {"org.quiltmc.quilt-loader", "Quilt Loader"};
    case K::LegacyFabric: return {"net.fabricmc.fabric-loader", "Legacy Fabric"};
    case K::Babric: return {"net.fabricmc.fabric-loader", "Babric Loader"};
  }
  return {"net.fabricmc.fabric-loader", "Fabric Loader"};
}

// Carriage returns and line feeds become blanks, so a value stays on its own line.
std::string one_line(std::string_view text) {
  // Replaces byte for byte, so the length stays the same and "\r\n" becomes two blanks.
  std::string out(text);
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

}  // namespace

std::string normalize_loader_version(std::string_view game_version, const instance::LoaderRef& loader) {
  const std::string& v = loader.version;
  if (loader.kind == instance::LoaderKind::NeoForge) {
    // "1.20.1-" is seven characters, so "1.20.1-47.1.84" becomes "47.1.84". "1.20.1-47.2.0" fails
    // the second test and stays whole.
    if (v.size() > 6 && v.starts_with("1.20.1-") && std::string_view(v).substr(7).starts_with("47.1.")) return v.substr(7);
    return v;
  }
  if (loader.kind == instance::LoaderKind::Forge) {
    const std::string prefix = std::string(game_version) + "-";
    // For game 1.20.1, "1.20.1-47.2.0" becomes "47.2.0". The size must exceed the prefix, so a
    // bare "1.20.1-" is kept rather than cut to an empty version.
    if (v.size() > prefix.size() && v.starts_with(prefix)) return v.substr(prefix.size());
    return v;
  }
  return v;
}

std::string build_modrinth_index(const ResolvedPack& pack, const ExportPlan& plan,
                                 const std::vector<const ExportPlanItem*>& linked) {
  DocIndex doc;
  doc.version_id = pack.version;
  doc.name = pack.name;
  doc.summary = pack.summary;
  for (const ExportPlanItem* item : linked) {
    DocIndexFile f;
    // Only the first file is described, which is why an item with several files must not be in the
    // linked list; an empty file list would make front() undefined.
    f.path = item->files.front().rel;
    f.hashes["sha1"] = item->sha1.value_or("");
    f.hashes["sha512"] = item->modrinth_link->sha512;
    // Resource and shader packs are marked unsupported on the server side; every other group is
    // required on both sides.
    const bool pack_kind = item->group == ExportGroup::ResourcePacks || item->group == ExportGroup::ShaderPacks;
    f.env = DocEnv{"required", pack_kind ? "unsupported" : "required"};
    f.downloads = {item->modrinth_link->url};
    f.file_size = item->files.front().size;
    doc.files.push_back(std::move(f));
  }
  doc.dependencies["minecraft"] = plan.game_version;
  if (plan.loader) {
    // The version is stored bare, since the key already names the loader.
    doc.dependencies[std::string(dependency_key(plan.loader->kind))] = normalize_loader_version(plan.game_version, *plan.loader);
  }
  return json::to_json_pretty(doc) + "\n";
}

std::string build_curseforge_manifest(const ResolvedPack& pack, const ExportPlan& plan,
                                      const std::vector<const ExportPlanItem*>& linked) {
  DocManifest doc;
  doc.minecraft.version = plan.game_version;
  if (plan.loader) {
    // Here the loader name is part of the id: platform name, a dash, then the normalized version.
    // At most one loader is listed, and it is the primary one.
    doc.minecraft.mod_loaders.push_back(DocModLoader{std::string(instance::platform_loader_name(plan.loader->kind)) + "-" +
                                                         normalize_loader_version(plan.game_version, *plan.loader),
                                                     true});
  }
  doc.minecraft.recommended_ram = pack.recommended_memory_mb;
  doc.name = pack.name;
  doc.version = pack.version;
  doc.author = pack.author;
  for (const ExportPlanItem* item : linked) {
    // Only the two ids go in, so name, hash and path of the item play no part in this document.
    doc.files.push_back(DocManifestFile{item->curseforge_link->project_id, item->curseforge_link->file_id, true});
  }
  return json::to_json_pretty(doc) + "\n";
}

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Works on single bytes, which suits UTF-8: the bytes of a multi-byte character never equal one
  // of these ASCII signs. The output is not scanned again, so an ampersand added by a replacement
  // is not escaped twice.
  for (char c : text) {
    switch (c) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '\'': out += "&#39;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string build_mod_list_html(const std::vector<CurseForgeLink>& links) {
  // Holds the lower-cased name as sort key, computed once per link, and a pointer into the
  // caller's vector, which outlives this call.
  std::vector<std::pair<std::string, const CurseForgeLink*>> sorted;
  sorted.reserve(links.size());
  for (const auto& l : links) sorted.emplace_back(text::to_lower_full(l.name), &l);
  // Names that differ only in case, such as "JEI" and "jei", have equal keys and keep the order
  // they came in.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out = "<ul>\n";
  for (const auto& [_, link] : sorted) {
    const std::string name = escape_html(link->name);
    const std::string author = escape_html(link->author);
    const std::string label = author.empty() ? name : name + " (by " + author + ")";
    // Only an https address becomes a link; with any other scheme, or none, the entry is plain
    // text. The address is escaped too, so a quote in it cannot end the attribute.
    if (link->url && link->url->starts_with("https://")) {
      out += "<li><a href=\"" + escape_html(*link->url) + "\">" + label + "</a></li>\n";
    } else {
      out += "<li>" + label + "</li>\n";
    }
  }
  out += "</ul>\n";
  return out;
}

Result<std::vector<std::pair<std::string, std::string>>, ModpackError> build_mmc_documents(const ResolvedPack& pack,
                                                                                        const ExportPlan& plan) {
  DocMmcPack mmc;
  // The game comes first, then the loader, then LWJGL and the patches. Only this entry is marked
  // important.
  mmc.components.push_back(DocComponent{"net.minecraft", plan.game_version, "Minecraft", true});
  if (plan.loader) {
    const auto [uid, cached] = mmc_loader_component(plan.loader->kind);
    mmc.components.push_back(DocComponent{std::string(uid), normalize_loader_version(plan.game_version, *plan.loader),
                                          std::string(cached), std::nullopt});
  }
  // Captures the pack by reference, so it also sees components added during the loop below. Of two
  // patches with the same uid, ignoring ASCII case, only the first gets an entry.
  auto present = [&mmc](std::string_view uid) {
    return std::any_of(mmc.components.begin(), mmc.components.end(),
                       [&](const DocComponent& c) { return text::rules::iequals_ascii(c.uid, uid); });
  };
  // The versionless LWJGL 3 entry is added only when no patch brings that uid; otherwise the loop
  // below would find it present and skip the patch's own version.
  if (plan.patches && plan.patches->replace_lwjgl2 &&
      std::none_of(plan.patches->patches.begin(), plan.patches->patches.end(),
                   [](const instance::MetaPatch& p) { return text::rules::iequals_ascii(p.uid, "org.lwjgl3"); })) {
    mmc.components.push_back(DocComponent{"org.lwjgl3", std::nullopt, "LWJGL 3", std::nullopt});
  }
  if (plan.patches) {
    for (const auto& p : plan.patches->patches) {
      // A patch for a component already listed, for instance the loader, adds no second entry. Its
      // patch file is still written at the end.
      if (present(p.uid)) continue;
      mmc.components.push_back(DocComponent{p.uid, p.version, p.name, std::nullopt});
    }
  }

  std::string cfg = "InstanceType=OneSix\n";
  cfg += "name=" + one_line(pack.name) + "\n";
  std::optional<uint32_t> memory;
  // A memory limit set by hand on the instance wins over the pack's recommendation; an automatic
  // one does not count as set.
  if (plan.overrides.memory && !plan.overrides.memory->auto_) {
    memory = plan.overrides.memory->max_memory_mb;
  } else {
    memory = pack.recommended_memory_mb;
  }
  if (memory) {
    // Never a minimum above the maximum: the game's Java would refuse to start.
    const uint32_t m = *memory;
    // Half the maximum, at least 512, but capped at the maximum: 8192 gives 4096, 800 gives 512,
    // and 400 gives 400.
    const uint32_t min = std::min(std::max(m / 2, uint32_t{512}), m);
    cfg += "OverrideMemory=true\nMinMemAlloc=" + std::to_string(min) + "\nMaxMemAlloc=" + std::to_string(m) + "\n";
  }
  if (plan.overrides.launch) {
    const std::string_view args = text::trim(plan.overrides.launch->jvm_args);
    // Arguments made only of blanks add no override. The line breaks inside are flattened because
    // instance.cfg holds one setting per line.
    if (!args.empty()) cfg += "OverrideJavaArgs=true\nJvmArgs=" + one_line(args) + "\n";
  }
  if (plan.overrides.window) {
    cfg += "OverrideWindow=true\nMinecraftWinWidth=" + std::to_string(plan.overrides.window->width) +
           "\nMinecraftWinHeight=" + std::to_string(plan.overrides.window->height) + "\n";
  }
  // Tests whether notes are set, not whether they hold text: set but empty notes still replace the
  // summary.
  const std::optional<std::string>& notes = plan.notes ? plan.notes : pack.summary;
  if (notes) {
    std::string escaped;
    for (char c : *notes) {
      // Backslashes are doubled so that a typed backslash followed by "n" stays distinct from a
      // real line break, which is written as those two characters.
      if (c == '\\') escaped += "\\\\";
      else if (c == '\n') escaped += "\\n";
      else if (c == '\r') escaped += ' ';
      else escaped += c;
    }
    cfg += "notes=" + escaped + "\n";
  }

  std::vector<std::pair<std::string, std::string>> out;
  out.emplace_back("mmc-pack.json", json::to_json_pretty(mmc) + "\n");
  out.emplace_back("instance.cfg", std::move(cfg));
  if (plan.patches) {
    for (const auto& p : plan.patches->patches) {
      // The uid becomes part of an entry name, so a separator in it could lead out of the patches
      // folder. One bad uid fails the whole call, and the documents built so far are dropped.
      if (auto safe = paths::push_safe_segment(p.uid); !safe) {
        return err(ModpackError::invalid("组件补丁的标识不能当文件名：" + p.uid));
      }
      out.emplace_back("patches/" + p.uid + ".json", instance::serialize_meta_patch(p) + "\n");
    }
  }
  return out;
}

}  // namespace launcher_core::modpack::pack_export
