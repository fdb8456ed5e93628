/*
 * Builds the contexts downloads run with and starts the two background parts of the download
 * engine. `download_context` reads the network state and settings at the moment of the call, and
 * `download_context_for` adds a job's pause signal. `start_download_services` hands the latter to
 * the refetch runner and posts the segment sweep.
 */
#include "app/services/downloads.h"

#include <thread>

#include "app/state.h"
#include "core/config/settings_store.h"
#include "core/fs/leftovers.h"
#include "core/jobs/job_center.h"
#include "core/jobs/retry.h"
#include "core/net/download/refetch.h"
#include "core/net/net_state.h"

namespace launcher_app::services {

namespace download = launcher_core::net::download;

download::DownloadContext download_context(const AppState& state) {
  download::DownloadContext ctx;
  ctx.net = state.net;
  if (state.net) ctx.client = state.net->client_pool_handles().general;
  // At least 1 whatever the settings say: 8 stays 8, while 0 or missing settings give 1.
  const uint32_t wanted = state.settings ? state.settings->snapshot().download.max_concurrency : 1;
  ctx.concurrency = wanted == 0 ? 1 : wanted;
  return ctx;
}

download::DownloadContext download_context_for(const AppState& state, const launcher_core::jobs::JobHandle& job) {
  auto ctx = download_context(state);
  ctx.job = job.pause_signal();
  return ctx;
}

void start_download_services(AppState& state, const Poster& tasks, const Poster& blocking,
                             std::shared_ptr<std::atomic<bool>> stopping) {
  if (state.jobs && state.retry_starters) {
    download::RefetchDeps deps;
    deps.center = state.jobs;
    deps.starters = state.retry_starters;
    // Holds `state` by reference, so the state must outlive the runner; each call builds its
    // context from the settings of that moment.
    deps.context_for = [&state](const launcher_core::jobs::JobHandle& job) { return download_context_for(state, job); };
    deps.spawn = tasks;
    state.retry_starters->set_refetch_runner(download::make_refetch_runner(std::move(deps)));
  }
  if (!blocking) return;
  // Read once here, so the sweep keeps to this directory even if the setting changes while it
  // waits.
  const auto game_dir = state.game_dir.get();
  blocking([game_dir, stopping] {
    // Waits in short slices so a stopping program is not held up by the sweep.
    auto wait = [stopping](std::chrono::milliseconds total) {
      const auto until = std::chrono::steady_clock::now() + total;
      while (std::chrono::steady_clock::now() < until) {
        if (stopping->load()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      // Checked once more, so a stop during the last slice also counts as stopped.
      return !stopping->load();
    };
    launcher_core::fs::orphan_segment_sweep(game_dir, wait, launcher_core::system_clock(),
                                           [stopping] { return stopping->load(); });
  });
}

}  // namespace launcher_app::services
