// Reading a mod metadata file's JSON into a document, for readers that take every array of it as
// a set (ids, provided ids, dependencies, "unless" lists, nested jar paths, badges): a string an
// array already holds is not added to it again, before anything is made of it, so a file naming
// one id half a million times costs one element. Strict JSON otherwise, as `json::Reader` reads it
// (128 levels, a repeated key keeps the last value).
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace launcher_core::content::archives {

std::optional<nlohmann::json> parse_set_like_json(std::string_view text);

}  // namespace launcher_core::content::archives
