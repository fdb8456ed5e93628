#include "core/jobs/recipe.h"

#include <nlohmann/json.hpp>

#include "core/jobs/detail.h"

namespace launcher_core::jobs {

namespace detail {

JsonValuePtr stored_recipe(std::string_view kind, std::string_view record_text) {
  // The toolkit writes texts as they are; the generic parser refuses one that is not valid UTF-8,
  // which the history file could not carry either.
  auto value = nlohmann::json::parse(record_text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) {
    log_warn("重试配方存不下来，这个任务不能重试",
             {{"error", "配方里有不是合法 UTF-8 的文字"}, {"kind", std::string(kind)}});
    return nullptr;
  }
  value["kind"] = kind;  // objects keep their keys sorted at every level
  return std::make_shared<const nlohmann::json>(std::move(value));
}

const nlohmann::json* stored_recipe_object(const JsonValuePtr& stored) {
  return stored && stored->is_object() ? &*stored : nullptr;
}

}  // namespace detail

std::optional<std::string> stored_retry_kind(const JsonValuePtr& stored) {
  if (!stored || !stored->is_object()) return std::nullopt;
  auto it = stored->find("kind");
  if (it == stored->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace launcher_core::jobs
