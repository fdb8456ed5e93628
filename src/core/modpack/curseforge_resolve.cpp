/*
 * Turns a read CurseForge pack into an import plan by asking the platforms about the listed files.
 * The kept entries are looked up at CurseForge in bulk, given a target path, and sorted into
 * direct downloads and candidates without a download address. The candidates are then searched for
 * on Modrinth by SHA-1, and those not found stay in the plan as manual files. The preview is
 * filled before the lists are moved into the plan, since both draw on the same data.
 */
#include "core/modpack/curseforge_resolve.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <unordered_set>

#include "base/log.h"
#include "core/curseforge/files.h"
#include "core/curseforge/lookups.h"
#include "core/modrinth/lookups.h"
#include "core/paths.h"

namespace launcher_core::modpack {

namespace {

constexpr std::string_view kCfResolveLog = "launcher_core::modpack::curseforge";

bool cf_resolve_ends_with_jar(std::string_view name) {
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  for (char& c : tail)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return tail == ".jar";
}

uint32_t cf_resolve_saturate(uint64_t n) {
  return static_cast<uint32_t>(std::min<uint64_t>(n, std::numeric_limits<uint32_t>::max()));
}

struct CfTarget {
  std::string folder;
  content::ContentKind kind = content::ContentKind::Mod;
};

// The folder and kind by the project's class, else by the file name; none: unsupported.
std::optional<CfTarget> cf_resolve_target(const launcher_core::curseforge::Mod* mod, std::string_view file_name) {
  // A listed class decides alone, so a .jar in one of the refused classes is still refused. With
  // an unlisted class, or no project record, the file name decides: .jar counts as a mod, and
  // other names give none.
  if (mod && mod->class_id) {
    switch (*mod->class_id) {
      case 6: return CfTarget{"mods", content::ContentKind::Mod};
      case 12: return CfTarget{"resourcepacks", content::ContentKind::ResourcePack};
      case 6552: return CfTarget{"shaderpacks", content::ContentKind::Shader};
      case 17:
      case 4471:
      case 6945: return std::nullopt;
      default: break;
    }
  }
  if (cf_resolve_ends_with_jar(file_name)) return CfTarget{"mods", content::ContentKind::Mod};
  return std::nullopt;
}

uint64_t cf_resolve_size_back(double size) {
  // Written as a negation so that NaN also ends here.
  if (!(size > 0)) return 0;
  // The maximum rounds up to 2^64 as a double, so this test catches the large values whose cast
  // below would be undefined.
  if (size >= static_cast<double>(std::numeric_limits<uint64_t>::max())) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(size);
}

}  // namespace

Result<PackImportPlan, ModpackError> read_curseforge_pack(curseforge::CurseForgePack pack,
                                                          const launcher_core::curseforge::CurseForgeClient& client,
                                                          const modrinth::ModrinthClient& modrinth) {
  namespace cf = launcher_core::curseforge;
  // A reference into pack, so pack.manifest must stay unmoved until the plan is filled.
  const auto& manifest = pack.manifest;
  std::vector<curseforge::ManifestFile> kept;
  // File ids alone mark duplicates: of 7, 9, 7 the first 7 and the 9 are kept, and the first
  // entry's required flag counts.
  std::unordered_set<uint32_t> seen;
  for (const auto& f : manifest.files)
    if (seen.insert(f.file_id).second) kept.push_back(f);
  std::vector<uint32_t> file_ids;
  std::set<uint32_t> project_set;
  for (const auto& f : kept) {
    file_ids.push_back(f.file_id);
    project_set.insert(f.project_id);
  }
  std::vector<cf::File> files;
  std::unordered_map<uint32_t, cf::Mod> mods;
  if (!file_ids.empty()) {
    auto got = cf::curseforge_get_files(client, file_ids);
    if (!got) return err(ModpackError::from_remote(std::move(got).error()));
    files = std::move(got).value();
    auto projects = cf::curseforge_get_mods(client, std::vector<uint32_t>(project_set.begin(), project_set.end()));
    if (!projects) return err(ModpackError::from_remote(std::move(projects).error()));
    mods = std::move(projects).value();
  }

  PackImportPlan plan;
  std::vector<PackDownload> cf_downloads;
  std::vector<claims::ManualFile> candidates;
  double bytes = 0;
  uint64_t missing = 0;
  for (const auto& entry : kept) {
    // Matched by id, so the reply may be in another order or lack files.
    auto file = std::find_if(files.begin(), files.end(), [&](const cf::File& f) { return f.id == entry.file_id; });
    if (file == files.end()) {
      if (entry.required) {
        // Counted instead of returned at once, so that the error after the loop can give the
        // total.
        ++missing;
      } else {
        log::warn(kCfResolveLog, "可选文件在 CurseForge 上找不到了，跳过", {{"file", std::to_string(entry.file_id)}});
      }
      continue;
    }
    auto mod_it = mods.find(entry.project_id);
    const cf::Mod* mod = mod_it == mods.end() ? nullptr : &mod_it->second;
    const std::string project_name = mod ? mod->name : "项目 " + std::to_string(entry.project_id);
    if (auto safe = paths::push_safe_segment(file->file_name); !safe)
      return err(ModpackError::rejected("文件名不安全（" + safe.error().to_string() + "）"));
    auto target = cf_resolve_target(mod, file->file_name);
    if (!target) return err(ModpackError::invalid("暂不支持整合包里的这类内容：" + project_name + "（" + file->file_name + "）"));
    std::string path = target->folder + "/" + file->file_name;
    // An optional mod lands as "mods/a.jar.disabled". The suffix is added before the claim so that
    // the table holds the name the plan uses.
    if (!entry.required && target->kind == content::ContentKind::Mod) path += ".disabled";
    if (auto checked = check_safe_relative_path(path); !checked) return err(std::move(checked).error());
    // Overrides were claimed as layer 1 by the pack reader, so an override at exactly this path is
    // accepted, while two listed files with one target, both layer 0, are refused.
    if (auto claimed = claim_pack_path(pack.path_table, path, 0); !claimed) return err(std::move(claimed).error());
    // The hash goes into the plan and is also the key for the Modrinth search, so a file without
    // one fails the pack.
    auto sha1 = cf::curseforge_file_sha1(file->hashes);
    if (!sha1) return err(ModpackError::invalid(file->file_name + " 没有有效的 SHA-1，无法校验"));
    if (!entry.required) plan.preview.optional_files.push_back(path);
    // Three outcomes: an accepted CDN address makes a download, no address at all makes a
    // candidate, and an address that is present but not accepted fails the pack.
    if (auto cdn = cf::curseforge_cdn_url(*file)) {
      bytes += static_cast<double>(file->file_length);
      cf_downloads.push_back({file->file_length ? std::optional<uint64_t>(file->file_length) : std::nullopt, path,
                              {*cdn}, *sha1});
    } else if (!file->download_url) {
      claims::ManualFile m;
      m.project_id = entry.project_id;
      m.file_id = file->id;
      m.project_name = project_name;
      m.display_name = file->display_name.empty() ? file->file_name : file->display_name;
      m.file_name = file->file_name;
      m.size = static_cast<double>(file->file_length);
      m.required = entry.required;
      m.kind = target->kind;
      if (mod) {
        m.page_url = cf::curseforge_page_url(mod->links.website_url, file->id);
        m.icon_url = cf::https_url_or_none(*mod);
      }
      m.sha1 = *sha1;
      m.path = path;
      candidates.push_back(std::move(m));
    } else {
      return err(ModpackError::rejected(file->file_name + " 的下载地址不是 CurseForge 的：" + *file->download_url));
    }
  }
  if (missing > 0) {
    return err(ModpackError::invalid("整合包里有 " + std::to_string(missing) +
                                     " 个文件在 CurseForge 上找不到了（可能被作者删除），这个版本装不了，换一个版本试试"));
  }

  std::vector<PackDownload> mr_downloads;
  uint64_t from_modrinth = 0;
  if (!candidates.empty()) {
    std::vector<std::string> sha1s;
    for (const auto& c : candidates) sha1s.push_back(c.sha1);
    std::map<std::string, modrinth::VersionFile> same;
    if (auto found = modrinth::same_files(modrinth, sha1s)) {
      same = std::move(found).value();
    } else {
      // Not fatal: same stays empty, so the loop below leaves all the candidates as manual files.
      log::warn(kCfResolveLog, "问 Modrinth 有没有同样的文件失败（可能断网），全部走补件",
                {{"error", found.error().to_string()}});
    }
    std::vector<claims::ManualFile> manual;
    for (auto& c : candidates) {
      auto it = same.find(c.sha1);
      if (it == same.end()) {
        manual.push_back(std::move(c));
        continue;
      }
      // Modrinth's size comes first; a 0 there falls back to the CurseForge length.
      const uint64_t size = it->second.size ? it->second.size : cf_resolve_size_back(c.size);
      bytes += static_cast<double>(size);
      mr_downloads.push_back({size ? std::optional<uint64_t>(size) : std::nullopt, c.path, {it->second.url}, c.sha1});
      ++from_modrinth;
    }
    candidates = std::move(manual);
  }
  log::info(kCfResolveLog, "CurseForge 整合包已查清",
            {{"pack", manifest.name},
             {"files", std::to_string(cf_downloads.size() + mr_downloads.size())},
             {"from_modrinth", std::to_string(from_modrinth)},
             {"manual", std::to_string(candidates.size())}});

  auto& p = plan.preview;
  p.format = PackFormat::CurseForge;
  p.name = manifest.name;
  p.version = manifest.version;
  const auto first = manifest.author.find_first_not_of(" \t\r\n");
  // A blank author leaves the summary unset. For " ab ", first is 1 and last is 2, so two
  // characters are taken.
  if (first != std::string::npos) {
    const auto last = manifest.author.find_last_not_of(" \t\r\n");
    p.summary = "作者：" + manifest.author.substr(first, last - first + 1);
  }
  p.game_version = manifest.minecraft.version;
  p.loader = pack.loader;
  p.file_count = cf_resolve_saturate(cf_downloads.size() + mr_downloads.size());
  p.download_bytes = bytes;
  p.override_count = cf_resolve_saturate(pack.override_entries.size());
  // Copied here because the list itself is moved into the plan further down.
  p.manual_files = candidates;
  p.from_modrinth = cf_resolve_saturate(from_modrinth);
  // Outside 512 to 65536 the recommendation is dropped, not clamped: 4096 is kept, 256 leaves the
  // field unset. The upper bound also makes the cast lossless.
  if (const auto ram = manifest.minecraft.recommended_ram; ram && *ram >= 512 && *ram <= 65536)
    p.recommended_memory_mb = static_cast<uint32_t>(*ram);
  plan.archive_path = pack.archive_path;
  plan.downloads = std::move(cf_downloads);
  plan.downloads.insert(plan.downloads.end(), mr_downloads.begin(), mr_downloads.end());
  plan.manual_files = std::move(candidates);
  plan.overrides = std::move(pack.override_entries);
  return plan;
}

}  // namespace launcher_core::modpack
