// Retry recipes as the job history stores them. A subsystem whose jobs can be run again declares
// its recipe as a record (ORVI_JSON_RECORD) in its own module, with a kind name of its own; this
// module stores it with the job as `{"kind": "<name>", ...fields}` (keys sorted at every level)
// and reads it back for the starter registered under that kind (`RetryStarters`, retry.h). The
// jobs module never knows the kinds: it only reads the "kind" key.
//
// Checks the toolkit cannot express (a closed list of text values, say) go in a function found by
// argument-dependent lookup next to the record:
//   std::optional<std::string> validate_retry_recipe(const MyRecipe&);  // the problem, or none
// `read_retry_recipe` applies it after the toolkit has read the record.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/jobs/records.h"
#include "core/json/json.h"
#include "base/result.h"

namespace launcher_core::jobs {

namespace detail {
// The stored form of a recipe from its record's JSON text: the "kind" key added, keys sorted.
// None when the text does not read as JSON (text that is not valid UTF-8; logged as a warning).
JsonValuePtr stored_recipe(std::string_view kind, std::string_view record_text);
// The stored recipe when it is an object, else null.
const nlohmann::json* stored_recipe_object(const JsonValuePtr& stored);
}  // namespace detail

// The stored form of `recipe` under `kind`, or none when it cannot be stored (a text in it that is
// not valid UTF-8, e.g. a file path): the job then starts without a recipe.
template <json::Record R>
JsonValuePtr store_job_retry_recipe(std::string_view kind, const R& recipe) {
  return detail::stored_recipe(kind, json::to_json(recipe));
}

// The kind name of a stored recipe, without reading the rest; none when the value is not an
// object with a text "kind".
std::optional<std::string> stored_retry_kind(const JsonValuePtr& stored);

// Reads a stored recipe as `R` ("kind" and unknown keys are ignored), then applies the record's
// `validate_retry_recipe` when it has one. The error text is for logs and tests.
template <json::Record R>
Result<R, std::string> read_retry_recipe(const JsonValuePtr& stored) {
  const nlohmann::json* object = detail::stored_recipe_object(stored);
  if (!object) return err(std::string("a recipe is an object"));
  auto read = json::from_value<R>(*object);
  if (!read) return err(read.error().to_string());
  if constexpr (requires(const R& r) {
                  { validate_retry_recipe(r) } -> std::same_as<std::optional<std::string>>;
                }) {
    if (auto problem = validate_retry_recipe(*read)) return err(std::move(*problem));
  }
  return std::move(*read);
}

}  // namespace launcher_core::jobs
