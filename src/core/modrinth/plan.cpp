/*
 * Turns one requested project into an ordered list of `PlanItem`s by working through a queue of
 * projects still to be settled. Each queue entry is resolved to one version, whose required
 * dependencies join the back of the queue, so the plan comes out level by level with the requested
 * project first. Only when the queue is empty are the projects looked up together and the chosen
 * versions turned into items. The first error ends the whole resolution, with no partial plan. The
 * remaining functions carry a finished plan to and from JSON and the retry recipe.
 */
#include "core/modrinth/plan.h"

#include <deque>
#include <map>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/modrinth/lookups.h"
#include "core/modrinth/search.h"

namespace launcher_core::modrinth {

namespace {

// A project waiting in the queue. Its version comes from `fetched` if set, else from `version_id`,
// else from `plan_choose_version`.
struct PendingProject {
  std::string project_id;
  std::optional<std::string> version_id;
  PlanReason reason = PlanReason::Requested;
  uint64_t depth = 0;
  std::optional<Version> fetched;  // a dependency known only by its version, already asked once
};

// A settled version, held with its reason until the project look-up supplies title, icon and kind.
struct ChosenVersion {
  Version version;
  PlanReason reason;
};

ContentError plan_no_compatible(const std::string& project, const std::string& game_version) {
  ContentError e;
  e.kind = ContentError::Kind::NoCompatibleVersion;
  e.project = project;
  e.game_version = game_version;
  return e;
}

ContentError plan_needs_loader() {
  ContentError e;
  e.kind = ContentError::Kind::NeedsLoader;
  return e;
}

// The first "release" of the answer, else its first version.
Result<Version, ContentError> plan_choose_version(const ModrinthClient& client, const PlanTarget& target,
                                                  const PendingProject& entry, content::ContentKind kind) {
  // The caller's kind describes only the requested project. Dependencies and the shader loader are
  // filtered as mods; otherwise a shader pack's own filter would be applied to the loader mod it
  // needs.
  const auto filter_kind = entry.reason == PlanReason::Requested ? kind : content::ContentKind::Mod;
  const auto url = project_versions_url(client.endpoints, entry.project_id,
                                        modrinth_loader_for_kind(filter_kind, target.loader), target.game_version);
  ORVI_TRY(versions, get_versions(client, {url}));
  if (versions.empty()) return err(plan_no_compatible(entry.project_id, target.game_version));
  // The answer's order decides: among several releases the first listed is taken, and without one
  // the first version of whatever type.
  for (auto& v : versions)
    if (v.version_type == "release") return std::move(v);
  return std::move(versions.front());
}

// A version asked for by id under a requested project must be one of that project's versions (the
// request may name the project by its slug).
Status<ContentError> plan_check_owner(const ModrinthClient& client, const std::string& requested, const Version& v) {
  // Equal ids settle the matter without a request. Otherwise `requested` may be a slug, so the
  // project is fetched and its real id compared.
  if (v.project_id == requested) return ok_unit();
  ORVI_TRY(project, get_project(client, requested));
  if (project.id == v.project_id) return ok_unit();
  return err(ContentError::refusal("版本 " + v.id + " 不属于项目 " + requested, "version_elsewhere",
                                   {{"version", v.id}, {"project", requested}}));
}

// Any type not listed, such as "modpack", gives none, which `plan_item_of` turns into a refusal.
std::optional<content::ContentKind> plan_kind_of_type(std::string_view type) {
  if (type == "mod") return content::ContentKind::Mod;
  if (type == "shader") return content::ContentKind::Shader;
  if (type == "resourcepack") return content::ContentKind::ResourcePack;
  return std::nullopt;
}

Result<PlanItem, ContentError> plan_item_of(const ChosenVersion& chosen, const std::map<std::string, Project>& projects) {
  const Version& v = chosen.version;
  const VersionFile* file = nullptr;
  // The first file marked primary wins, else the first file of all; a version without files is an
  // error.
  for (const auto& f : v.files)
    if (f.primary) {
      file = &f;
      break;
    }
  if (!file && !v.files.empty()) file = &v.files.front();
  if (!file) return err(api_error("版本 " + v.version_number + " 没有文件"));
  PlanItem item;
  item.project_id = v.project_id;
  item.version_id = v.id;
  item.version_number = v.version_number;
  item.file_name = file->filename;
  // A double holds whole byte counts exactly up to 2^53.
  item.size = static_cast<double>(file->size);
  item.reason = chosen.reason;
  // Stays as the title when the project is not in the look-up's answer; the kind then keeps its
  // default, Mod.
  item.title = v.project_id;
  if (auto p = projects.find(v.project_id); p != projects.end()) {
    const auto kind = plan_kind_of_type(p->second.project_type);
    if (!kind)
      return err(ContentError::refusal("「" + p->second.title + "」不是模组、光影或资源包（Modrinth 上的类型是 " +
                                           p->second.project_type + "），不能装进实例",
                                       "not_content", {{"name", p->second.title}}));
    item.title = p->second.title;
    item.icon_url = https_only(p->second.icon_url);
    item.kind = *kind;
  }
  return item;
}

}  // namespace

Result<std::vector<PlanItem>, ContentError> modrinth_resolve_plan(const ModrinthClient& client, const PlanTarget& target,
                                                                  const std::string& project_id,
                                                                  const std::optional<std::string>& version_id,
                                                                  content::ContentKind kind) {
  // Fails before any request is sent, since a mod's versions are filtered by loader.
  if (kind == content::ContentKind::Mod && !target.loader) return err(plan_needs_loader());
  std::deque<PendingProject> queue;
  queue.push_back({project_id, version_id, PlanReason::Requested, 0, std::nullopt});
  // Queued behind the requested pack, also at depth 0, so the shader loader's own dependencies get
  // the full six steps as well. When it is already installed, a shader pack needs no loader in the
  // target.
  if (kind == content::ContentKind::Shader && !target.installed.contains(std::string(kShaderLoaderProject))) {
    if (!target.loader) return err(plan_needs_loader());
    queue.push_back({std::string(kShaderLoaderProject), std::nullopt, PlanReason::ShaderLoader, 0, std::nullopt});
  }

  std::set<std::string> seen;
  std::vector<ChosenVersion> plan;
  // An installed project is left out only when something else pulls it in; one the user requested
  // is planned even if the instance already has it.
  auto skipped = [&](const std::string& id, PlanReason reason) {
    return seen.contains(id) || (reason != PlanReason::Requested && target.installed.contains(id));
  };
  while (!queue.empty()) {
    PendingProject entry = std::move(queue.front());
    queue.pop_front();
    if (skipped(entry.project_id, entry.reason)) continue;
    // Depth 6 is still accepted and 7 fails. The skip test comes first, so a project that is
    // already planned or installed can't fail the plan by turning up again deeper down.
    if (entry.depth > kMaxDependencyDepth)
      return err(ContentError::refusal(
          "前置依赖超过 " + std::to_string(kMaxDependencyDepth) + " 层，没法安装：" + entry.project_id, "too_deep",
          {{"count", std::to_string(kMaxDependencyDepth)}, {"name", entry.project_id}}));
    // Marked before its version is known, so dependency cycles end: if A needs B and B needs A,
    // the second A is skipped.
    seen.insert(entry.project_id);

    Version version;
    if (entry.fetched) {
      version = std::move(*entry.fetched);
    } else if (entry.version_id) {
      ORVI_TRY(pinned, get_version(client, *entry.version_id));
      version = std::move(pinned);
      if (entry.reason == PlanReason::Requested) {
        auto owned = plan_check_owner(client, entry.project_id, version);
        if (!owned) return err(std::move(owned).error());
      }
    } else {
      ORVI_TRY(chosen, plan_choose_version(client, target, entry, kind));
      version = std::move(chosen);
    }
    // The entry may have named the project by another name (a slug): its id counts as seen too.
    if (version.project_id != entry.project_id) {
      // Tested again under the real id, because the first test only knew the name in the entry. If
      // a slug leads to a project already planned, the version is dropped before its dependencies
      // are queued.
      if (skipped(version.project_id, entry.reason)) continue;
      seen.insert(version.project_id);
    }

    for (const auto& dep : version.dependencies) {
      // Other dependency types are ignored, as is a required one that names neither a project nor
      // a version.
      if (dep.dependency_type != "required") continue;
      if (dep.project_id) {
        queue.push_back({*dep.project_id, dep.version_id, PlanReason::Dependency, entry.depth + 1, std::nullopt});
      } else if (dep.version_id) {
        // With only a version id, the owning project is unknown until the version is fetched. The
        // answer travels in the entry so that the same version isn't requested twice.
        ORVI_TRY(dep_version, get_version(client, *dep.version_id));
        // Copied out before `dep_version` is moved into the same entry.
        std::string owner = dep_version.project_id;
        queue.push_back({std::move(owner), dep.version_id, PlanReason::Dependency, entry.depth + 1,
                         std::move(dep_version)});
      }
    }
    // The version is moved only now, after the loop above has finished reading its dependencies.
    plan.push_back({std::move(version), entry.reason});
  }

  std::vector<std::string> ids;
  // The `seen` checks keep each project to one entry in `plan`, so these ids hold no repeats.
  for (const auto& c : plan) ids.push_back(c.version.project_id);
  ORVI_TRY(projects, get_projects(client, ids));
  std::vector<PlanItem> items;
  for (const auto& c : plan) {
    ORVI_TRY(item, plan_item_of(c, projects));
    items.push_back(std::move(item));
  }
  return items;
}

std::string write_plan(const std::vector<PlanItem>& plan) { return json::to_json(plan); }

Result<std::vector<PlanItem>, json::Error> read_plan_item_list(const nlohmann::json& value) {
  return json::from_value<std::vector<PlanItem>>(value);
}

content::RetryContentInstall plan_retry_recipe(std::string instance_id, const std::vector<PlanItem>& plan) {
  content::RetryContentInstall recipe;
  recipe.instance_id = std::move(instance_id);
  // Items are stored as JSON values, in plan order, and `plan_from_recipe` reads them back through
  // the same record definition.
  for (const auto& item : plan) recipe.plan.push_back(json::to_value(item));
  return recipe;
}

Result<std::vector<PlanItem>, json::Error> plan_from_recipe(const content::RetryContentInstall& recipe) {
  return read_plan_item_list(nlohmann::json(recipe.plan));
}

}  // namespace launcher_core::modrinth
