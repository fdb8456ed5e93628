// Self-update's event: the download progress of the launcher's own update.
#pragma once

#include <optional>
#include <string_view>

#include "core/json/event.h"

namespace launcher_core::update {

struct UpdateProgress {
  double downloaded = 0;
  std::optional<double> total;
};
ORVI_JSON_RECORD(UpdateProgress, "UpdateProgress", ORVI_FIELD(downloaded, "downloaded"), ORVI_FIELD(total, "total"))
constexpr std::string_view orvi_registry_module(const UpdateProgress*) { return "launcher_app_lib::updates"; }
ORVI_EVENT(UpdateProgress, " 启动器自身更新的下载进度")

}  // namespace launcher_core::update
