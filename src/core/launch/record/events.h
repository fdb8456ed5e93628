// The launch records' event: one launch's record is complete (the game exited, crashed or never
// started), so the "logs" tab reads its list again.
#pragma once

#include <string>
#include <string_view>

#include "core/json/event.h"

namespace launcher_core::launch::record {

struct LaunchRecordSaved {
  std::string instance_id;
  std::string record_id;
};
ORVI_JSON_RECORD(LaunchRecordSaved, "LaunchRecordSaved", ORVI_FIELD(instance_id, "instanceId"),
                 ORVI_FIELD(record_id, "recordId"))
constexpr std::string_view orvi_registry_module(const LaunchRecordSaved*) { return "launcher_app_lib::events"; }
constexpr std::string_view orvi_registry_doc(const LaunchRecordSaved*) {
  return " 一次启动的记录写完了（游戏退出、崩溃或没启动起来），「日志」页签据此刷新列表。";
}
ORVI_EVENT(LaunchRecordSaved, " 一次启动的记录写完了（游戏退出、崩溃或没启动起来），「日志」页签据此刷新列表。")

}  // namespace launcher_core::launch::record
