// The claim's event: every published snapshot of a claim reaches the interface as "claim-updated",
// the snapshot itself as the payload.
#pragma once

#include "core/claims/records.h"
#include "core/json/event.h"

namespace launcher_core::claims {

ORVI_EVENT_CARRYING(ClaimUpdated, ClaimSnapshot, " 补件的进度变了（认领了一个文件、拖错了、结束了……）。")

}  // namespace launcher_core::claims
