// The game session's events: a session's state changed, and a launch stopped at the account check.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/event.h"
#include "core/launch/session.h"

namespace launcher_core::launch {

ORVI_EVENT_CARRYING(SessionUpdated, session::SessionSnapshot, " 一次游戏会话的状态变了")

// The launch request as it was made, and the sign-in failure that stopped it.
struct LaunchAuthBlocked {
  std::string instance_id;
  std::optional<std::string> world;
  std::optional<std::string> server_address;
  std::optional<uint32_t> memory_mb;
  std::string code;
  std::string message;
};
ORVI_JSON_RECORD(LaunchAuthBlocked, "LaunchAuthBlocked", ORVI_FIELD(instance_id, "instanceId"),
                 ORVI_FIELD(world, "world"), ORVI_FIELD(server_address, "serverAddress"),
                 ORVI_FIELD(memory_mb, "memoryMb"), ORVI_FIELD(code, "code"), ORVI_FIELD(message, "message"))
constexpr std::string_view orvi_registry_module(const LaunchAuthBlocked*) { return "launcher_app_lib::events"; }
constexpr std::string_view orvi_registry_doc(const LaunchAuthBlocked*) {
  return " 启动游戏时账号检查没通过；带着原来的启动请求，用户处理好后界面可以原样再启动";
}
ORVI_EVENT(LaunchAuthBlocked, " 启动游戏时账号检查没通过")

// Whether a launch failure with this code is told to the interface as "launch-auth-blocked": a
// sign-in failure (the code begins with "auth.") that the player did not cancel.
inline bool blocks_on_sign_in(std::string_view code) {
  return code.starts_with("auth.") && code != "auth.cancelled";
}

}  // namespace launcher_core::launch
