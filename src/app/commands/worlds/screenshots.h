// An instance's screenshots (instances_screenshots: newest first, each as an image address with
// its name and time, never a path) and the folders shown in the file manager: the instance's
// screenshots folder (instances_open_screenshots, made first when missing) and one world's folder
// (worlds_open_folder, after the world lookup).
#pragma once

#include <string>

#include "app/registry/command.h"
#include "core/json/json.h"

namespace launcher_app::commands::worlds {

struct ScreenshotView {
  std::string url;
  std::string name;
  double taken_at = 0;
  bool operator==(const ScreenshotView&) const = default;
};
ORVI_JSON_RECORD(ScreenshotView, "ScreenshotView", ORVI_FIELD(url, "url"), ORVI_FIELD(name, "name"),
                 ORVI_FIELD(taken_at, "takenAt", launcher_core::json::doc(" 截图时间（毫秒）")))
constexpr std::string_view orvi_registry_module(const ScreenshotView*) { return "launcher_app_lib::worlds"; }
constexpr std::string_view orvi_registry_doc(const ScreenshotView*) {
  return " 实例的一张截图：图片换成启动器图片协议的地址，不给路径。";
}

// instances_screenshots, instances_open_screenshots, worlds_open_folder.
void register_folder_commands(registry::CommandRegistry& reg);

}  // namespace launcher_app::commands::worlds
