// The retry recipe of a Java download (kind "java"): the major version to fetch again. Stored with
// the job through the jobs module's recipe store (core/jobs/recipe.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "core/json/json.h"

namespace launcher_core::java {

inline constexpr std::string_view kJavaRecipe = "java";

struct RetryJava {
  uint32_t major = 0;
  bool operator==(const RetryJava&) const = default;
};
ORVI_JSON_RECORD(RetryJava, "RetryJava", ORVI_FIELD(major, "major"))

}  // namespace launcher_core::java
