// How a download batch reports to the job it runs in: the engine's counters (`DownloadProgress`)
// become a job progress report under the batch's label — the label as a step, "<label> n/m" as
// the message over the byte amount, the network bytes for the speed, the reused counters and the
// batch's fallbacks. The step and the message carry the label's wording too.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/jobs/job_center.h"

namespace launcher_core::net {

// Progress of one download batch, as the download engine hands it over.
struct DownloadProgress {
  uint64_t files_done = 0;
  uint64_t files_total = 0;
  uint64_t bytes_done = 0;
  uint64_t bytes_total = 0;
  uint64_t network_bytes = 0;
  uint64_t fallbacks = 0;
  uint64_t reused_bytes = 0;
  uint64_t reused_files = 0;
};

jobs::ProgressReport download_progress_report(const ShownText& label, const DownloadProgress& p);

}  // namespace launcher_core::net
