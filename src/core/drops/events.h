// The drag-and-drop intake's events: files dragged over the window and away, a drop being
// read, and the rows of a recognised drop.
#pragma once

#include "core/drops/records.h"
#include "core/json/event.h"

namespace launcher_core::drops {

ORVI_EVENT_CARRYING(FileDragHover, bool, " 有文件拖到窗口上（true）或拖走、放下了（false）")
ORVI_EVENT_CARRYING(FilesReading, bool, " 拖进来的文件正在认（总是 true，之后一定有 files-dropped）")
ORVI_EVENT(FilesDropped, " 拖进来的东西认完了：每一项一行，拆开的包里剩下的文件另算")

}  // namespace launcher_core::drops
