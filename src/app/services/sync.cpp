#include "app/services/sync.h"

#include "app/services/instances.h"
#include "core/config/settings_store.h"
#include "core/sync/library.h"
#include "core/sync/pull.h"

namespace launcher_app::services {

void sync_before_launch(AppState& state, const launcher_core::instance::Instance& instance,
                        const launcher_core::config::SyncSettings& settings) {
  launcher_core::sync::sync_before_launch(current_game_dir(state), instance, settings, state.sync_locks.get());
}

void sync_after_exit(AppState& state, std::string_view instance_id) {
  if (!state.settings) return;
  const auto settings = state.settings->snapshot().sync;
  if (!settings.enabled) return;
  launcher_core::sync::sync_after_exit(current_game_dir(state), instance_id, settings, state.sync_locks.get());
}

}  // namespace launcher_app::services
