/*
 * Turns a world summary into the interface's view of it and picks the player id, with a fallback
 * or an unset field where data is missing, never an error.
 */
#include "app/commands/worlds/views.h"

#include <cmath>

#include "app/services/images.h"
#include "base/uuid.h"
#include "core/auth/accounts.h"

namespace launcher_app::commands::worlds {

std::string player_uuid(const AppState& state) {
  if (state.accounts) {
    if (auto account = state.accounts->active_account()) {
      // Printing the parsed bytes gives one spelling, however the account stores its id.
      if (auto bytes = launcher_core::uuid::parse(account->uuid)) return launcher_core::uuid::to_hyphenated(*bytes);
    }
  }
  return "00000000-0000-0000-0000-000000000000";
}

WorldView world_view_of(const AppState& state, const launcher_core::saves::WorldSummary& d) {
  WorldView v;
  v.folder = d.folder;
  v.name = d.name;
  v.last_played = d.last_played;
  // A NaN or infinite day leaves the default, since JSON cannot write such numbers.
  if (std::isfinite(d.day)) v.day = d.day;
  v.game_mode = d.game_mode;
  v.hardcore = d.hardcore;
  v.version = d.version;
  v.play_seconds = d.play_seconds;
  if (d.image_path) {
    v.image_url = services::image_url(state, *d.image_path);
    v.image_kind = d.image_kind;
    v.image_fit = d.image_fit;
  }
  v.seed = d.seed;
  v.note = d.note;
  return v;
}

}  // namespace launcher_app::commands::worlds
