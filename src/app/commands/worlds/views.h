// What the world commands share when they answer with worlds: the player whose statistics count
// and a world's details as the interface sees them (its picture as an image address).
#pragma once

#include <string>

#include "app/commands/worlds/records.h"
#include "app/state.h"
#include "core/saves/level.h"

namespace launcher_app::commands::worlds {

// The active account's profile id, lower-case and hyphenated; the nil UUID without an account or
// when its id is no UUID.
std::string player_uuid(const AppState& state);

// The details of one world with its picture registered as an image address.
WorldView world_view_of(const AppState& state, const launcher_core::saves::WorldSummary& d);

}  // namespace launcher_app::commands::worlds
