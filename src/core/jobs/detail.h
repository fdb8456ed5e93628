// Log lines of the jobs module: target "launcher_core::jobs"; job lines carry the job id in the
// field `job`.
#pragma once

#include <string_view>
#include <vector>

#include "base/log.h"

namespace launcher_core::jobs::detail {

inline constexpr std::string_view kLogTarget = "launcher_core::jobs";

inline void log_info(std::string_view message, std::vector<log::Field> fields) {
  log::info(kLogTarget, message, std::move(fields));
}
inline void log_warn(std::string_view message, std::vector<log::Field> fields) {
  log::warn(kLogTarget, message, std::move(fields));
}

}  // namespace launcher_core::jobs::detail
