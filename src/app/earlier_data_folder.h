// What the folder a start opened on when the earlier data could not be moved in (a failed start's
// folder, app/earlier_data.h) holds: the player's own work, which keeps it (an account, an
// instance of their own in its game folder, a game folder chosen elsewhere), and what the launcher
// made there on the player's word that is no such work and goes when the earlier data is moved in
// over it (settings changed, linked folders of other launchers with the records of their versions,
// Java and game versions downloaded), which the player is told of then.
#pragma once

#include <filesystem>
#include <vector>

#include "core/local_text.h"

namespace launcher_app {

// What stands at `p`, never following a link: a folder; nothing at all.
bool is_real_dir(const std::filesystem::path& p);
bool is_missing(const std::filesystem::path& p);

// Whether the folder holds something of the player's. What cannot be read counts as the player's.
bool holds_players_work(const std::filesystem::path& folder);

// What of the folder, which holds nothing of the player's, the move over it does not keep, each
// part worded for the player (keys "app.earlierData.notKept.*"); empty when it holds nothing such.
std::vector<launcher_core::ShownText> not_kept_in(const std::filesystem::path& folder);

// The parts as one text ("app.earlierData.notKept.list.<n>", each part's wording put in as
// "p1", "p2", ...).
launcher_core::ShownText not_kept_text(const std::vector<launcher_core::ShownText>& parts);

}  // namespace launcher_app
