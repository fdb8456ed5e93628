/*
 * Builds the plan in two stages: a queue walk that picks one file per project, then a pass that
 * turns the picks into plan items. The walk feeds each picked file's required dependencies back
 * into the queue, so it must end before the batched project look-up and the Modrinth question can
 * cover every pick. A failure while choosing files, looking up projects or building an item ends
 * the plan without items; a failed Modrinth question only costs some files their automatic
 * delivery.
 */
#include "core/curseforge/plan.h"

#include <deque>
#include <unordered_map>

#include "base/error_of.h"
#include "base/log.h"
#include "core/curseforge/files.h"
#include "core/curseforge/lookups.h"
#include "core/modrinth/lookups.h"

namespace launcher_core::curseforge {

namespace {

using content::ContentError;
using content::ContentKind;
using modrinth::PlanItem;
using modrinth::PlanReason;

// Depth 0 holds the requested project and the shader loader, so a dependency at depth 6 is still
// planned and one at depth 7 fails.
constexpr uint64_t kCfPlanMaxDepth = 6;

struct CfPlanEntry {
  std::optional<uint32_t> file_id;
  uint32_t project_id = 0;
  PlanReason reason = PlanReason::Requested;
  uint64_t depth = 0;
};

// The kind here is the walk's assumption; cf_plan_item may replace it from the project's class.
struct CfPlanChosen {
  File file;
  PlanReason reason;
  ContentKind kind;
};

// Empty both for a missing class and for one that cannot be installed; cf_plan_item tells the two
// apart by testing class_id again.
std::optional<ContentKind> cf_plan_kind_of_class(std::optional<uint32_t> class_id) {
  if (!class_id) return std::nullopt;
  switch (*class_id) {
    case kClassMod: return ContentKind::Mod;
    case kClassShader: return ContentKind::Shader;
    case kClassResourcePack: return ContentKind::ResourcePack;
    default: return std::nullopt;
  }
}

// No file to choose: the error names the project (its name when CurseForge gives it).
ContentError cf_plan_no_version(const CurseForgeClient& client, uint32_t project_id, const std::string& game_version) {
  std::string name = "CurseForge 项目 " + std::to_string(project_id);
  // The look-up serves only the wording: if it fails or lacks the project, the numbered name stays
  // and the error is still NoCompatibleVersion.
  if (auto mods = curseforge_get_mods(client, {project_id}); mods) {
    if (auto it = mods->find(project_id); it != mods->end()) name = it->second.name;
  }
  return error_of<ContentError>(ContentError::Kind::NoCompatibleVersion, &ContentError::project, std::move(name),
                                &ContentError::game_version, game_version);
}

Result<File, ContentError> cf_plan_choose_file(const CurseForgeClient& client, const PlanContext& context,
                                               const CfPlanEntry& entry, ContentKind kind) {
  // A pinned file skips the game version and loader filters but must belong to the entry's
  // project; otherwise it counts as not found.
  if (entry.file_id) {
    ORVI_TRY(files, curseforge_get_files(client, {*entry.file_id}));
    for (auto& f : files)
      if (f.id == *entry.file_id && f.mod_id == entry.project_id) return std::move(f);
    return err(error_of<ContentError>(ContentError::Kind::CurseForge, &ContentError::text,
                                      "找不到项目 " + std::to_string(entry.project_id) + " 的文件 " +
                                          std::to_string(*entry.file_id)));
  }
  const auto loader = kind == ContentKind::Mod ? context.loader_type : std::nullopt;
  ORVI_TRY(files, curseforge_mod_files(client, entry.project_id, context.game_version, loader));
  // A shader or resource pack made for other game versions is still accepted.
  if (files.empty() && kind != ContentKind::Mod) {
    // Costs a second request, now without the version filter. A mod never gets here and ends in
    // NoCompatibleVersion instead.
    ORVI_TRY(any, curseforge_mod_files(client, entry.project_id, std::nullopt, std::nullopt));
    files = std::move(any);
  }
  auto picked = pick_curseforge_file(std::move(files));
  if (!picked) return err(cf_plan_no_version(client, entry.project_id, context.game_version));
  return std::move(*picked);
}

Result<PlanItem, ContentError> cf_plan_item(const CfPlanChosen& chosen, const std::unordered_map<uint32_t, Mod>& mods,
                                            const std::map<std::string, modrinth::VersionFile>& on_modrinth) {
  const File& f = chosen.file;
  PlanItem item;
  item.project_id = std::to_string(f.mod_id);
  item.version_id = std::to_string(f.id);
  item.title = f.display_name;
  item.version_number = f.display_name;
  item.file_name = f.file_name;
  item.size = static_cast<double>(f.file_length);
  item.kind = chosen.kind;
  item.reason = chosen.reason;
  item.source = content::ContentSource::CurseForge;
  const Mod* mod = nullptr;
  if (auto it = mods.find(f.mod_id); it != mods.end()) mod = &it->second;
  // When the batched answer lacks the project, the item keeps the file's display name as its title
  // and the walk's kind.
  if (mod) {
    item.title = mod->name;
    item.icon_url = https_url_or_none(*mod);
    // CurseForge's class wins over the assumed kind: a dependency walked as a mod but filed under
    // class 12 becomes a resource pack.
    if (auto kind = cf_plan_kind_of_class(mod->class_id)) {
      item.kind = *kind;
    } else if (mod->class_id) {
      // A world or a modpack would otherwise be placed among the mods.
      return err(ContentError::refusal("「" + mod->name + "」不是模组、光影或资源包（CurseForge 上的类别是 " +
                                           std::to_string(*mod->class_id) + "），不能装进实例",
                                       "not_content", {{"name", mod->name}}));
    }
  }
  // The order is the preference. A file without a SHA-1 cannot be matched on Modrinth, so without
  // its own address it ends as Manual.
  if (curseforge_cdn_url(f)) {
    item.delivery = content::Delivery::Direct;
  } else if (auto sha1 = curseforge_file_sha1(f.hashes); sha1 && on_modrinth.contains(*sha1)) {
    item.delivery = content::Delivery::Modrinth;
  } else {
    item.delivery = content::Delivery::Manual;
    if (mod) item.page_url = curseforge_page_url(mod->links.website_url, f.id);
  }
  return item;
}

}  // namespace

Result<std::vector<PlanItem>, ContentError> curseforge_resolve_plan(const CurseForgeClient& client,
                                                                    const modrinth::ModrinthClient& modrinth,
                                                                    const PlanContext& context, uint32_t project_id,
                                                                    std::optional<uint32_t> file_id, ContentKind kind) {
  const auto needs_loader = [] { return error_of<ContentError>(ContentError::Kind::NeedsLoader); };
  if (kind == ContentKind::Mod && !context.loader_type) return err(needs_loader());
  std::deque<CfPlanEntry> queue;
  queue.push_back({file_id, project_id, PlanReason::Requested, 0});
  // Queued ahead of all dependencies, so if the pack also requires the shader loader, it keeps the
  // ShaderLoader reason and the later entry is skipped as seen.
  if (kind == ContentKind::Shader && !context.installed.contains(kShaderLoaderProject)) {
    if (!context.loader_type) return err(needs_loader());
    queue.push_back({std::nullopt, kShaderLoaderProject, PlanReason::ShaderLoader, 0});
  }

  std::set<uint32_t> seen;
  std::vector<CfPlanChosen> chosen;
  while (!queue.empty()) {
    // Copied, not referenced: pop_front destroys the front element, while entry is used to the end
    // of the round.
    const CfPlanEntry entry = queue.front();
    queue.pop_front();
    const bool requested = entry.reason == PlanReason::Requested;
    // The requested project is always planned; anything else the instance has is left out.
    if (seen.contains(entry.project_id) || (!requested && context.installed.contains(entry.project_id))) continue;
    // Tested after the seen check, so a cycle or a deep link back to a planned project is skipped
    // rather than refused.
    if (entry.depth > kCfPlanMaxDepth)
      return err(ContentError::refusal("前置依赖超过 " + std::to_string(kCfPlanMaxDepth) +
                                           " 层，没法安装：CurseForge 项目 " + std::to_string(entry.project_id),
                                       "too_deep",
                                       {{"count", std::to_string(kCfPlanMaxDepth)},
                                        {"name", std::to_string(entry.project_id)}}));
    seen.insert(entry.project_id);
    const ContentKind item_kind = requested ? kind : ContentKind::Mod;
    ORVI_TRY(file, cf_plan_choose_file(client, context, entry, item_kind));
    // Must be read before the file is moved into chosen below.
    for (const auto& dep : file.dependencies)
      if (dep.relation_type == kRelationRequired)
        queue.push_back({std::nullopt, dep.mod_id, PlanReason::Dependency, entry.depth + 1});
    chosen.push_back({std::move(file), entry.reason, item_kind});
  }

  std::vector<uint32_t> ids;
  for (const auto& c : chosen) ids.push_back(c.file.mod_id);
  ORVI_TRY(mods, curseforge_get_mods(client, ids));

  std::vector<std::string> without_address;
  for (const auto& c : chosen)
    if (!curseforge_cdn_url(c.file))
      if (auto sha1 = curseforge_file_sha1(c.file.hashes)) without_address.push_back(std::move(*sha1));
  std::map<std::string, modrinth::VersionFile> on_modrinth;
  if (!without_address.empty()) {
    // A failure here leaves the map empty, so these files become Manual and the plan still
    // succeeds.
    auto same = modrinth::same_files(modrinth, without_address);
    if (same) on_modrinth = std::move(same).value();
    else log::warn(kLogTarget, "问 Modrinth 有没有同样的文件失败", {{"error", same.error().to_string()}});
  }

  // One refused item, such as a modpack pulled in as a dependency, fails the whole plan; otherwise
  // the items keep the walk's order.
  std::vector<PlanItem> items;
  for (const auto& c : chosen) {
    ORVI_TRY(item, cf_plan_item(c, mods, on_modrinth));
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace launcher_core::curseforge
