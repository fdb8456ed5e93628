// The network layer's event: the live transfer telemetry, ten times a second while anything
// moves and once more when it stops.
#pragma once

#include "core/json/event.h"
#include "core/net/telemetry.h"

namespace launcher_core::net {

ORVI_EVENT_CARRYING(TransferTelemetryUpdated, telemetry::TransferTelemetry,
                    " 实时传输遥测：有传输或任务时每秒十次，停下时再发一次")

}  // namespace launcher_core::net
