// The retry recipes of the content subsystem: installing a plan of content into an instance
// (kind "contentInstall"), updating content (kind "contentUpdate") and installing a map (kind
// "mapInstall"). Stored with the job through the jobs module's recipe store
// (core/jobs/recipe.h). Plan items and updates stay JSON objects here; the starter that receives
// them reads them as its own records.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/json.h"

namespace launcher_core::content {

inline constexpr std::string_view kContentInstallRecipe = "contentInstall";
inline constexpr std::string_view kContentUpdateRecipe = "contentUpdate";
inline constexpr std::string_view kMapInstallRecipe = "mapInstall";

struct RetryContentInstall {
  std::string instance_id;
  std::vector<nlohmann::json> plan;  // objects
};
ORVI_JSON_RECORD(RetryContentInstall, "RetryContentInstall",
                 ORVI_FIELD(instance_id, "instanceId"), ORVI_FIELD(plan, "plan"))

struct RetryContentUpdate {
  std::string instance_id;
  std::vector<nlohmann::json> updates;  // objects
};
ORVI_JSON_RECORD(RetryContentUpdate, "RetryContentUpdate",
                 ORVI_FIELD(instance_id, "instanceId"), ORVI_FIELD(updates, "updates"))

struct RetryMapInstall {
  std::string instance_id;
  std::string project_id;
  std::string title;
};
ORVI_JSON_RECORD(RetryMapInstall, "RetryMapInstall", ORVI_FIELD(instance_id, "instanceId"),
                 ORVI_FIELD(project_id, "projectId"), ORVI_FIELD(title, "title"))

// Every plan item and update is a record (an object); anything else does not read
// (read_retry_recipe applies these).
inline std::optional<std::string> validate_retry_recipe(const RetryContentInstall& r) {
  for (const auto& item : r.plan)
    if (!item.is_object()) return std::string("not a record in plan");
  return std::nullopt;
}
inline std::optional<std::string> validate_retry_recipe(const RetryContentUpdate& r) {
  for (const auto& item : r.updates)
    if (!item.is_object()) return std::string("not a record in updates");
  return std::nullopt;
}

}  // namespace launcher_core::content
