// The worlds' event: a world over 1 GiB that was played is about to get its first automatic
// backup, and the player is asked first (the answer comes back through `backups_decide`).
#pragma once

#include <string>
#include <string_view>

#include "core/json/event.h"

namespace launcher_core::saves {

struct BackupAsk {
  std::string instance_id;
  std::string folder;      // the world's folder under the instance's saves
  std::string world_name;  // LevelName, else the folder
  double bytes = 0;        // the world's size
};
ORVI_JSON_RECORD(BackupAsk, "BackupAsk", ORVI_FIELD(instance_id, "instanceId"), ORVI_FIELD(folder, "folder"),
                 ORVI_FIELD(world_name, "worldName"), ORVI_FIELD(bytes, "bytes", json::doc(" 世界多大（字节）")))
constexpr std::string_view orvi_registry_module(const BackupAsk*) { return "launcher_app_lib::backups"; }
constexpr std::string_view orvi_registry_doc(const BackupAsk*) { return " 大世界第一次自动备份前问用户"; }
ORVI_EVENT(BackupAsk, " 大世界第一次自动备份前问用户：回答用 `backups_decide`。")

}  // namespace launcher_core::saves
