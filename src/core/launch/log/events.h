// The game output's event: a batch of new log lines of one instance (every 150 ms).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json/event.h"
#include "core/launch/log/output.h"

namespace launcher_core::launch::log {

struct GameLogBatch {
  std::string instance_id;
  std::vector<LogLine> lines;  // oldest first; never sent empty
};
ORVI_JSON_RECORD(GameLogBatch, "GameLogBatch", ORVI_FIELD(instance_id, "instanceId"), ORVI_FIELD(lines, "lines"))
constexpr std::string_view orvi_registry_module(const GameLogBatch*) { return "launcher_app_lib::events"; }
constexpr std::string_view orvi_registry_doc(const GameLogBatch*) {
  return " 一批新的游戏日志（攒 150 毫秒发一次，避免一行一个事件）。";
}
ORVI_EVENT(GameLogBatch, " 游戏新输出的一批日志行（每 150 ms 一批）")

}  // namespace launcher_core::launch::log
