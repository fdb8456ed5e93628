// What the folder a start opened on when the earlier data could not be moved in (a failed start's
// folder, app/earlier_data.h) holds, read against what the launcher itself keeps there.
//
// Each entry is known or it is the player's. Known are the launcher's own records that are no
// player's work, as their writers declare them (app/own_files.h: its lock, notes, ledgers, logs,
// job history, caches, the web view's profile), and the downloaded game libraries and assets,
// which go without a word when the earlier data is moved in over the folder; and
// what the launcher kept there on the player's word that the move over it does not keep, each
// told to the player then: settings changed, linked folders of other launchers (with the records
// of their versions), downloaded Java and game versions, favourites, the interface's preferences
// (its language among them), the Java choices (folders added by hand, defaults chosen) and the
// shared library's records (servers, shared options, command history, hotbar). The player's own
// work keeps the folder: an account, an instance of their own, a game folder chosen elsewhere;
// and anything else, an entry the launcher does not know or cannot read, which is named to them.
// The local-data folder holds none of the player's records: there, all but the launcher's own is
// the player's.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/own_files.h"
#include "core/local_text.h"

namespace launcher_app {

// What stands at `p`, never following a link: a folder; nothing at all.
bool is_real_dir(const std::filesystem::path& p);
bool is_missing(const std::filesystem::path& p);

struct InterimFolder {
  // An account, an instance of its own, a game folder chosen elsewhere.
  bool accounts_or_instances = false;
  // The entries (relative to the folder) that are neither known nor told, or cannot be read: the
  // player's, at most a few and "…".
  std::vector<std::string> unknown;
  // What the move over the folder does not keep, each part worded for the player (keys
  // "app.earlierData.notKept.*").
  std::vector<launcher_core::ShownText> not_kept;

  bool holds_players_work() const { return accounts_or_instances || !unknown.empty(); }
};

enum class InterimKind { Data, LocalData };

// Reads the folder as above, `own` the names its writers declare the launcher's own there; what
// cannot be read counts as the player's.
InterimFolder read_interim_folder(const std::filesystem::path& folder, const std::vector<std::string_view>& own,
                                  InterimKind kind = InterimKind::Data);

// The parts as one text ("app.earlierData.notKept.list.<n>", each part's wording put in as
// "p1", "p2", ...).
launcher_core::ShownText not_kept_text(const std::vector<launcher_core::ShownText>& parts);

}  // namespace launcher_app
