// What a desktop shortcut asks for (`launcher_core::shortcut`): the request record with its
// command-line and JSON forms, and the rule that turns instance and world names into a shortcut's
// file name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"

namespace launcher_core::shortcut {

// 双击快捷方式要做的事。
struct PlayRequest {
  std::string instance_id;
  // 存档文件夹名；`None` 是只启动实例
  std::optional<std::string> world;

  // "--play", the id, then "--world" and the folder when a world is named.
  std::vector<std::string> to_args() const;
  bool operator==(const PlayRequest&) const = default;
};
ORVI_JSON_RECORD(PlayRequest, "PlayRequest", ORVI_FIELD(instance_id, "instanceId"),
                 ORVI_FIELD(world, "world", json::doc(" 存档文件夹名；`None` 是只启动实例")))
// Declared with the record, so every description of it (a command's result, the shortcut-play
// event) names the same module.
constexpr std::string_view orvi_registry_module(const PlayRequest*) { return "launcher_core::shortcut"; }
constexpr std::string_view orvi_registry_doc(const PlayRequest*) { return " 双击快捷方式要做的事。"; }

// The name used when nothing of the display name survives.
inline constexpr std::string_view kFallbackShortcutName = "Minecraft";

// At most the first 80 code points; control characters and < > : " / \ | ? * become "_";
// Unicode white space trimmed, then trailing dots and spaces removed; empty gives "Minecraft".
// Invalid UTF-8 is read lossily (U+FFFD).
std::string sanitize_shortcut_name(std::string_view name);

// The display name of a shortcut: the instance name, or "<instance> · <world>".
std::string shortcut_display_name(std::string_view instance_name, const std::optional<std::string>& world_name);

// "启动「<name>」" for an instance, "进入「<name>」" for a world.
std::string shortcut_description(std::string_view name, bool world);

}  // namespace launcher_core::shortcut
