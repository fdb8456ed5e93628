// The install plan: from one requested Modrinth project (optionally pinned to one of its versions)
// to the list of files to install. It follows required dependencies breadth-first up to six steps
// below the request (a deeper one fails the plan, naming it), adds the shader loader for a shader
// pack, leaves out what the instance already has, and holds each project once (also when two ids
// or an id and a slug name it). Only mods, shader packs and resource packs are planned. Requests go
// one at a time; titles, icons and kinds come from one batched project look-up at the end.
// `PlanItem` is shared with the other platform's plan and kept in the install job's retry recipe.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/content/records.h"
#include "core/content/retry_recipes.h"
#include "core/modrinth/client.h"

namespace launcher_core::modrinth {

// The Modrinth project of the shader loader a shader pack needs.
inline constexpr std::string_view kShaderLoaderProject = "YL57xq9U";
// Required dependencies are followed this many steps below the requested project.
inline constexpr uint64_t kMaxDependencyDepth = 6;

enum class PlanReason { Requested, Dependency, ShaderLoader };
ORVI_JSON_ENUM(PlanReason, {PlanReason::Requested, "requested", " 用户点的"},
               {PlanReason::Dependency, "dependency", " 前置"},
               {PlanReason::ShaderLoader, "shaderLoader", " 装光影需要的光影加载器（Iris）"})
constexpr std::string_view orvi_registry_module(const PlanReason*) { return "launcher_core::content::modrinth"; }

struct PlanItem {
  std::string project_id;
  std::string version_id;
  std::string title{};
  std::string version_number{};
  std::string file_name;
  double size = 0;
  content::ContentKind kind = content::ContentKind::Mod;
  std::optional<std::string> icon_url{};
  PlanReason reason = PlanReason::Requested;
  content::ContentSource source = content::ContentSource::Modrinth;
  content::Delivery delivery = content::Delivery::Direct;
  std::optional<std::string> page_url{};
  bool operator==(const PlanItem&) const = default;
};
ORVI_JSON_RECORD(PlanItem, "PlanItem", ORVI_FIELD(project_id, "projectId"), ORVI_FIELD(version_id, "versionId"),
                 ORVI_FIELD(title, "title"), ORVI_FIELD(version_number, "versionNumber"),
                 ORVI_FIELD(file_name, "fileName"), ORVI_FIELD(size, "size"), ORVI_FIELD(kind, "kind"),
                 ORVI_FIELD(icon_url, "iconUrl"), ORVI_FIELD(reason, "reason"),
                 ORVI_FIELD(source, "source", json::kDefault,
                            json::doc(" 哪个平台的项目（`project_id` / `version_id` 是这个平台的编号）")),
                 ORVI_FIELD(delivery, "delivery", json::kDefault, json::doc(" 怎么拿到文件")),
                 ORVI_FIELD(page_url, "pageUrl", json::doc(" 要用户在浏览器里下载时的精确下载页")))
constexpr std::string_view orvi_registry_module(const PlanItem*) { return "launcher_core::content::modrinth"; }
constexpr std::string_view orvi_registry_doc(const PlanItem*) { return " 安装计划里的一项。"; }

// What the plan is told about the instance.
struct PlanTarget {
  std::string game_version;
  std::set<std::string> installed;    // Modrinth project ids already in the instance
  std::optional<std::string> loader;  // Modrinth's loader name; none for a vanilla instance
};

Result<std::vector<PlanItem>, ContentError> modrinth_resolve_plan(const ModrinthClient& client, const PlanTarget& target,
                                                                  const std::string& project_id,
                                                                  const std::optional<std::string>& version_id,
                                                                  content::ContentKind kind);

// A plan as the JSON array the interface and the job history carry.
std::string write_plan(const std::vector<PlanItem>& plan);
Result<std::vector<PlanItem>, json::Error> read_plan_item_list(const nlohmann::json& value);

// The install job's retry recipe for a plan, and the plan read back from one.
content::RetryContentInstall plan_retry_recipe(std::string instance_id, const std::vector<PlanItem>& plan);
Result<std::vector<PlanItem>, json::Error> plan_from_recipe(const content::RetryContentInstall& recipe);

}  // namespace launcher_core::modrinth
