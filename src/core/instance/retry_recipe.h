// The retry recipe of creating an instance (kind "createInstance"): the name, the game version and
// the loader to install, enough for the task center to create the same instance again. Stored
// with the job through the jobs module's recipe store (core/jobs/recipe.h).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.h"

namespace launcher_core::instance {

inline constexpr std::string_view kCreateInstanceRecipe = "createInstance";

// The kind names a recipe's loader may carry.
inline constexpr std::array<std::string_view, 6> kRecipeLoaderKinds = {
    "neoforge", "fabric", "forge", "quilt", "legacyfabric", "babric"};

struct RecipeLoader {
  std::string kind;  // one of kRecipeLoaderKinds
  std::string version;
  bool operator==(const RecipeLoader&) const = default;
};
ORVI_JSON_RECORD(RecipeLoader, "RecipeLoader", ORVI_FIELD(kind, "kind"),
                 ORVI_FIELD(version, "version"))

struct RetryCreateInstance {
  std::string name;
  std::string game_version;
  std::optional<RecipeLoader> loader;
  std::optional<std::string> neoforge;  // older form of the loader; never written now

  // The loader a retry installs: `loader`, else a NeoForge loader of `neoforge`, else none.
  std::optional<RecipeLoader> effective_loader() const {
    if (loader) return loader;
    if (neoforge) return RecipeLoader{"neoforge", *neoforge};
    return std::nullopt;
  }
};
ORVI_JSON_RECORD(RetryCreateInstance, "RetryCreateInstance", ORVI_FIELD(name, "name"),
                 ORVI_FIELD(game_version, "gameVersion"),
                 ORVI_FIELD(loader, "loader", json::kSkipIfEmpty),
                 ORVI_FIELD(neoforge, "neoforge", json::kSkipIfEmpty))

// A loader of a kind outside kRecipeLoaderKinds does not read (read_retry_recipe applies this).
inline std::optional<std::string> validate_retry_recipe(const RetryCreateInstance& r) {
  if (!r.loader) return std::nullopt;
  for (auto kind : kRecipeLoaderKinds)
    if (kind == r.loader->kind) return std::nullopt;
  return "unknown loader kind " + r.loader->kind;
}

}  // namespace launcher_core::instance
