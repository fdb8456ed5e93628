// Small rules of a launch that need nothing but their inputs: whether a game version understands
// quick play, the custom window title, the default game language and the loader's wording.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/config/settings.h"
#include "core/instance/config.h"

namespace launcher_core::launch {

// Quick play into a world: release 1.N with N of 20 or more, a first number other than 0 and 1,
// or a weekly snapshot from 23w14a on.
bool supports_quick_play(std::string_view game_version);

// The custom window title with its placeholders ({instance}, {version}, {loader}: "Vanilla" when
// empty, {player}) filled, then cleaned; none when empty.
std::optional<std::string> window_title(std::string_view templ, std::string_view instance, std::string_view version,
                                        std::string_view loader, std::string_view player);

// The default game language of a setting and the interface language ("zh_cn", ...; none: the
// game's own default).
std::optional<std::string> default_game_language(config::GameLanguage setting, std::string_view ui_language);

// The instance's loader as hooks, presence and titles show it ("Fabric 0.15.0"); empty: vanilla.
std::string loader_text(const instance::InstanceConfig& config);

}  // namespace launcher_core::launch
