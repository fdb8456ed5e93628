// The job center's event: every published job snapshot reaches the interface as "job-updated".
#pragma once

#include "core/jobs/records.h"
#include "core/json/event.h"

namespace launcher_core::jobs {

ORVI_EVENT_CARRYING(JobUpdated, JobSnapshot, " 一个任务的状态或进度变了")

}  // namespace launcher_core::jobs
