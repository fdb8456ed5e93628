// The copies a folder move leaves when it is cut off (fs/stage.h `rename_folder`, noted in the
// own-work ledger before they begin): `.qorn-removing-<32 hex>-<name>` in a folder the launcher
// moves folders into. A record counts as such a copy only when its bytes are an absolute, normal
// path without a NUL, its last name is of that exact form, and its folder is one of those places
// (the data folder's parent, for the data folder's own move and under its name; in the game folder: `instances`, an
// instance's folder and its `resourcepacks` or `shaderpacks`, a folder of `versions`), each step
// below the data folder's parent or the game folder a real folder, never a link. A record of that
// name form that fails the rest is damaged: it is dropped with one warning and touches nothing.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

namespace launcher_core::fs {

class OwnWork;

// Where the launcher moves folders: the data folder (its parent holds the data folder's own
// move) and the game folder (either may be empty: no places there).
struct MovePlaces {
  std::filesystem::path data_dir;
  std::filesystem::path game_dir;
};

enum class MoveRecord {
  Copy,     // a move's copy in one of the places (it may be gone already)
  Damaged,  // of a move copy's name form, but not a path of one
  Other,    // another kind of work's record
};

// What the record `bytes` (a record's whole content, as a path) is.
MoveRecord check_move_record(std::string_view bytes, const MovePlaces& places);

// The kind of the ledger's records a move's copy writes (fs/own_work.h): known before the
// ledger's records are read, so that they wait for `take_move_copies`.
struct OwnKind;
OwnKind move_copy_kind(const MovePlaces& places);

// Takes what the earlier runs' move copies left: each one still there is removed (blocking; a
// stop leaves the rest, noted, for the next start), its record dropped once it is gone; a damaged
// record is dropped with one warning.
void take_move_copies(OwnWork& own, const MovePlaces& places, const std::function<bool()>& stopping = {});

}  // namespace launcher_core::fs
