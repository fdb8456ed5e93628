// The home page's view across instances: each instance's most recently played world
// (worlds_recent) and the multiplayer servers its servers.dat keeps (worlds_recent_servers). Both
// only read, in one task on the blocking pool, and never wait for a game directory's turn.
#pragma once

#include <string>

#include "app/registry/command.h"
#include "core/json/json.h"

namespace launcher_app::commands::worlds {

struct RecentServer {
  std::string instance_id;
  bool quick_play = false;
  std::string name;
  std::string address;
  bool operator==(const RecentServer&) const = default;
};
ORVI_JSON_RECORD(RecentServer, "RecentServer", ORVI_FIELD(instance_id, "instanceId"),
                 ORVI_FIELD(quick_play, "quickPlay", launcher_core::json::doc(" 这个实例的游戏版本支不支持启动时直接连服（1.20 起）")),
                 ORVI_FIELD(name, "name"), ORVI_FIELD(address, "address"))
constexpr std::string_view orvi_registry_module(const RecentServer*) { return "launcher_app_lib::worlds"; }
constexpr std::string_view orvi_registry_doc(const RecentServer*) {
  return " 一个实例 `servers.dat` 里的多人服务器（首页「直达你的世界与服务器」用）。";
}

// worlds_recent, worlds_recent_servers.
void register_recent_commands(registry::CommandRegistry& reg);

}  // namespace launcher_app::commands::worlds
