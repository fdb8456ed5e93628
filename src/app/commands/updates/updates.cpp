#include "app/commands/updates/updates.h"

#include "app/events.h"
#include "core/update/events.h"
#include "app/services/self_update.h"
#include "app/services/sessions.h"
#include "core/jobs/job_center.h"
#include "core/redact.h"

namespace launcher_app::commands::updates {

namespace {

using launcher_core::err;
using launcher_core::update::UpdateError;
using launcher_core::update::UpdateMode;

launcher_core::net::ClientHandle client_of(const services::SelfUpdateState& updates) {
  return updates.config().client ? updates.config().client() : nullptr;
}

}  // namespace

BusyHold hold_busy_tables(const AppState& state) {
  BusyHold held;
  // A game that is starting or running: its session ends with this process.
  if (state.sessions) {
    held.sessions.emplace(state.sessions->table.hold());
    held.busy = held.sessions->any_live();
  } else {
    held.busy = state.game_running && state.game_running();
  }
  if (held.busy || !state.jobs) return held;
  held.jobs.emplace(state.jobs->hold_table());
  held.busy = held.jobs->any_running_or_paused();
  return held;
}

bool app_busy(const AppState& state) { return hold_busy_tables(state).busy; }

launcher_core::Result<std::optional<UpdateOffer>, AppError> check(AppState& state) {
  auto updates = state.updates;
  if (!updates || updates->mode() != UpdateMode::Installed) return err(unavailable());
  auto hold = updates->try_hold();
  if (!hold) return err(running());
  const auto& config = updates->config();
  if (config.settings.endpoints.empty()) return err(check_failed());
  auto found = launcher_core::update::check_for_update(client_of(*updates), config.settings.endpoints.front(),
                                                      config.current_version);
  if (!found) return err(check_failed());  // the cause is dropped; the kept offer stays
  if (!*found) {
    updates->set_pending(std::nullopt);
    return std::optional<UpdateOffer>{};
  }
  auto update = std::move(**found);
  update.timeout = launcher_core::update::kDownloadTimeout;
  UpdateOffer offer{update.version, std::nullopt};
  if (update.notes) offer.notes = launcher_core::redact::take_chars(*update.notes, kNotesChars);
  updates->set_pending(std::move(update));
  return std::optional<UpdateOffer>{std::move(offer)};
}

launcher_core::Result<launcher_core::Unit, AppError> install(AppState& state, const std::string& version) {
  auto updates = state.updates;
  if (!updates || updates->mode() != UpdateMode::Installed) return err(unavailable());
  auto hold = updates->try_hold();
  if (!hold) return err(running());
  if (app_busy(state)) return err(app_busy_error());
  auto pending = updates->pending();
  if (!pending || pending->version != version) return err(recheck());

  const auto& config = updates->config();
  services::ProgressPacer pacer(config.clock ? *config.clock : launcher_core::system_clock());
  auto downloaded = launcher_core::update::download_update(
      client_of(*updates), *pending, config.settings.public_key, config.executable,
      [&](std::uint64_t so_far, std::optional<std::uint64_t> total) {
        if (!state.events || !pacer.should_emit(so_far, total)) return;
        launcher_core::update::UpdateProgress progress;
        progress.downloaded = static_cast<double>(so_far);
        if (total) progress.total = static_cast<double>(*total);
        state.events->emit(progress);
      });
  if (!downloaded) {
    return err(downloaded.error().kind == UpdateError::Kind::Signature ? signature_invalid() : download_failed());
  }
  // A game or a job may have started during the download. From this check to the hand-over both
  // tables stay held, so that none starts in between.
  const auto held = hold_busy_tables(state);
  if (held.busy) return err(app_busy_error());
  if (auto installed = launcher_core::update::install_update(config.executable, *pending, config.settings.public_key,
                                                             *downloaded);
      !installed) {
    return err(installed.error().kind == UpdateError::Kind::Signature ? signature_invalid() : install_failed());
  }
  // The new executable is in place; the shell ends this process and starts it.
  updates->restart();
  return launcher_core::Unit{};
}

}  // namespace launcher_app::commands::updates
