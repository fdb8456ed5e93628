/*
 * Turns an optional progress fraction into a task-bar status and whole percent.
 */
#include "app/window/shell_window.h"

#include <algorithm>
#include <cmath>

namespace launcher_app::shell {

TaskbarProgress taskbar_progress_from(std::optional<double> value) {
  // NaN must leave here: it would pass the sign test and reach the cast to unsigned, which is
  // undefined for it.
  if (!value || std::isnan(*value)) return {};
  if (*value < 0) return {TaskbarProgress::Status::Indeterminate, 0};
  // 0.456 gives 46 percent, and 1.7 is capped to 100.
  const double p = std::min(*value, 1.0) * 100.0;
  return {TaskbarProgress::Status::Normal, static_cast<unsigned>(std::round(p))};
}

}  // namespace launcher_app::shell
