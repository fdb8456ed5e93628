// The shortcuts' event: a desktop shortcut was opened while the launcher runs.
#pragma once

#include "core/json/event.h"
#include "core/shortcut/play.h"

namespace launcher_core::shortcut {

ORVI_EVENT_CARRYING(ShortcutPlay, PlayRequest, " 启动器已经开着时又双击了快捷方式。")

}  // namespace launcher_core::shortcut
