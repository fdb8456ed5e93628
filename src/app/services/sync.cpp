/*
 * Adapts the core library sync to the application state and registers it as a launch step. The
 * step's run half pulls with the settings the launch already holds; its finish half goes on only
 * after a clean end and looks at the settings again, so sync switched off during play gets no
 * write-back.
 */
#include "app/services/sync.h"

#include "app/services/instances.h"
#include "app/services/sessions.h"
#include "app/services/start_tasks.h"
#include "core/config/settings_store.h"
#include "core/sync/library.h"
#include "core/sync/pull.h"

namespace launcher_app::services {

void sync_before_launch(AppState& state, const launcher_core::instance::Instance& instance,
                        const launcher_core::config::SyncSettings& settings) {
  launcher_core::sync::sync_before_launch(current_game_dir(state), instance, settings, state.sync_locks.get(),
                                          quitting(state));
}

void sync_after_exit(AppState& state, std::string_view instance_id) {
  // With no settings store there is nothing to decide by, so the write-back is skipped.
  if (!state.settings) return;
  const auto settings = state.settings->snapshot().sync;
  if (!settings.enabled) return;
  launcher_core::sync::sync_after_exit(current_game_dir(state), instance_id, settings, state.sync_locks.get());
}

launcher_core::Status<std::string> add_sync_steps(AppState& state) {
  LaunchStep s;
  s.name = "sync";
  s.phase = LaunchPhase::Prepare;
  s.run = [](LaunchRun& r) -> launcher_core::Status<AppError> {
    if (r.settings.sync.enabled) {
      // The pull returns nothing, so the step reports success whatever came of it.
      sync_before_launch(r.state, launcher_core::instance::Instance{r.request.instance_id, r.instance}, r.settings.sync);
    }
    return launcher_core::ok_unit();
  };
  s.finish = [](LaunchRun& r, const AppError* failure) {
    if (failure || !r.ended_cleanly()) return;
    const auto fresh = r.state.settings ? r.state.settings->snapshot() : r.settings;
    if (fresh.sync.enabled) sync_after_exit(r.state, r.request.instance_id);
  };
  return add_launch_step(state, std::move(s), LaunchPosition::before("prepare"));
}

}  // namespace launcher_app::services
