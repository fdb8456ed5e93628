// The instances' event: the instance list changed in the background; the interface reads it again.
#pragma once

#include "base/result.h"
#include "core/json/event.h"

namespace launcher_core::instance {

ORVI_EVENT_CARRYING(InstancesChanged, launcher_core::Unit, " 实例列表在后台变了，前端应重新获取")

}  // namespace launcher_core::instance
