// The download engine's place in the running application: the download context a job gets (the
// network state, the pooled client, the configured concurrency, the job's pause signal), the
// body of the jobs that fetch only the failed files of an earlier job, and the sweep of orphan
// download segments shortly after start.
#pragma once

#include "app/registry/command.h"
#include "core/net/download/records.h"

namespace launcher_core::jobs {
class JobHandle;
}

namespace launcher_app {
struct AppState;
}

namespace launcher_app::services {

// Without a job (a command's own fetch): nothing pauses it.
launcher_core::net::download::DownloadContext download_context(const AppState& state);
launcher_core::net::download::DownloadContext download_context_for(const AppState& state,
                                                                   const launcher_core::jobs::JobHandle& job);

// Registers the refetch body with the retry starters (its jobs run on `tasks`) and starts the
// orphan-segment sweep on `blocking` (it waits 15 seconds first and gives up when `stopping`
// turns true).
void start_download_services(AppState& state, const Poster& tasks, const Poster& blocking,
                             std::shared_ptr<std::atomic<bool>> stopping);

}  // namespace launcher_app::services
