// The copies a folder move leaves when it is cut off (fs/stage.h `rename_folder`, noted in the
// own-work ledger before they begin): `.qorn-removing-<32 hex>-<name>` in a folder the launcher
// moves folders into. A record counts as such a copy only when its bytes are an absolute, normal
// path without a NUL, its last name is of that exact form, and its folder is one of those places
// (the data folder's parent, for the data folder's own move and under its name; in the game folder: `instances`, an
// instance's folder and its `resourcepacks` or `shaderpacks`, a folder of `versions`), each step
// below the data folder's parent or the game folder a real folder, never a link. A record of that
// name form that fails the rest is damaged: it is dropped with one warning and touches nothing.
//
// And the sources such a move had left to remove: before its copy is renamed into place, the move
// writes a mark beside its source (`.qorn-moved-<32 hex>`, noted in a ledger first) naming the
// source, the target and the copy's folder; once the source is gone the mark goes. A start finds
// a mark through its record only, and the mark is input as the record is: a claim, never a fact.
// Each kind of move that marks its source registers what it may mark (`MarkedMove`: the folders
// its marks lie in, the source and target pairs its moves make); a mark counts only where one of
// the kinds the sweep is given says it is one of its moves, its copy is named as `rename_folder`
// names the copy of that target, it is reached without a link, and its source is a real folder
// there. Any other mark is dropped with one warning and removes nothing.
//
// Whether the move stood is told by what the move itself wrote into the folder it moves: a token
// file (`.qorn-move-<32 hex>`, the hex named in the mark) made in the copy before the mark, so it
// lies in the target once the rename has put the copy there, and lasts as long as the folder does
// (a remount or a reboot keeps it, where a folder's inode number may change). Once the source is
// gone the token is renamed `.qorn-move-<32 hex>-source-gone`: from then on what stands at the
// source's path is the move's own last steps' (`FolderMove::settle_in` may write there), never the
// source's remainder. The token goes before the mark. So a start finds: the copy gone from where
// it was made and the token in the target, the move stood and the source's rest is removed, then
// the last steps made; the token renamed, only the last steps made again (each may run again); no
// token, the move did not stand (or is settled): the source stays and the mark goes. A mark an
// older launcher wrote names no token but the copy's inode number: there the move counts as stood
// only where the target is a folder of that number, as that launcher had it.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/fs/own_work.h"
#include "core/json/json.h"

namespace launcher_core::fs {

struct MovedSource;

// One kind of folder move that marks its source (`FolderMove::SourceNote`): where its marks lie
// and which moves it makes from there.
struct MarkedMove {
  std::string_view name;  // for the log
  // The folders its marks lie in (as the ledger finds them: fs/own_work.h).
  std::vector<OwnPlace> places;
  // Whether the mark `moved`, lying in the folder `dir`, names a source and a target (absolute,
  // normal) one of its moves takes (names only: the sweep checks what stands there).
  std::function<bool(const std::filesystem::path& dir, const MovedSource& moved)> makes;
  // What its move does to the target once the source is gone (`FolderMove::settle_in`), done
  // again for a move that stood when the sweep has removed its source's rest; none: nothing.
  std::function<void(const MovedSource& moved)> stood{};
};

// The one move of the folder `from` to `to` (both absolute): its mark lies beside `from`.
MarkedMove marked_move_of(std::string_view name, const std::filesystem::path& from, const std::filesystem::path& to);

// Where the launcher moves folders: the data folder (its parent holds the data folder's own
// move) and the game folder (either may be empty: no places there), and the kinds of moves that
// mark their sources (none: no mark counts).
struct MovePlaces {
  std::filesystem::path data_dir;
  std::filesystem::path game_dir;
  std::vector<MarkedMove> marked{};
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
OwnKind move_copy_kind(const MovePlaces& places);

// Takes what the earlier runs' move copies left: each one still there is removed (blocking; a
// stop leaves the rest, noted, for the next start), its record dropped once it is gone; a damaged
// record is dropped with one warning. `carried_own`, when given, is the ledger the copied folder
// carries (relative to it, as `FolderMove::carried_own`): the marks of a source's removal noted
// there, whose move never stood, go before the copy does (the source stays).
void take_move_copies(OwnWork& own, const MovePlaces& places, const std::function<bool()>& stopping = {},
                      const std::filesystem::path& carried_own = {});

// The mark a move leaves beside its source until the source is gone.
struct MovedSource {
  std::string source;  // the source's name, in the mark's folder
  std::string target;  // the move's target, absolute
  std::string copy;    // where the copy was made, absolute (gone once it is renamed into place)
  // The copy's folder when the mark was written (kept for older launchers, which read only this;
  // not lasting on every file system: see above).
  std::uint64_t inode = 0;
  std::string token{};  // the 32 hex of the token file the move wrote in the copy; none in older marks
  bool operator==(const MovedSource&) const = default;
};
ORVI_JSON_RECORD(MovedSource, "MovedSource", ORVI_FIELD(source, "source"), ORVI_FIELD(target, "target"),
                 ORVI_FIELD(copy, "copy"), ORVI_FIELD(inode, "inode"),
                 ORVI_FIELD(token, "token", json::kDefault | json::kSkipIfEmpty))

// While it lives, the launcher's own copy `folder` (a folder of the launcher's user, reached
// without following a link) lets its owner write and search in it, whatever mode it keeps from
// its source: a move's token is written, renamed or removed there, and the copy is renamed into
// place (a folder moved to another parent must be writable). Then its mode and modification time
// are as they were. A folder of another user is left as it is.
class OwnerWrites {
 public:
  explicit OwnerWrites(const std::filesystem::path& folder);
  OwnerWrites(const OwnerWrites&) = delete;
  OwnerWrites& operator=(const OwnerWrites&) = delete;
  ~OwnerWrites();

 private:
  int fd_ = -1;
  struct stat st_ {};
  bool opened_ = false;
};

// The token file of the move whose mark names `token` in its moved folder `folder` (see above):
// as written in the copy, or renamed once the source is gone. Each change of a token leaves the
// folder's mode and modification time as they were, a read-only folder of the launcher's user
// included (it is opened to its owner only while the token changes).
std::filesystem::path move_token_path(const std::filesystem::path& folder, std::string_view token, bool source_gone);
// Writes a fresh token in the copy `folder` (a new empty file, through to the disk with its
// folder); its hex, or the failure.
std::error_code write_move_token(const std::filesystem::path& folder, std::string& token);
// The source is gone: the token in the moved folder says so (renamed, through to the disk).
std::error_code note_source_gone(const std::filesystem::path& folder, std::string_view token);
// The move is settled: its token goes from the moved folder (either name).
void drop_move_token(const std::filesystem::path& folder, std::string_view token);

// A fresh mark's path beside `source`.
std::filesystem::path moved_source_mark_for(const std::filesystem::path& source);
// Writes the mark (a new plain file, through to the disk with its folder); the failure or {}.
std::error_code write_moved_source_mark(const std::filesystem::path& mark, const MovedSource& moved);

// Whether the file `mark` (a path of its folder as the kinds name it) is a mark one of `kinds`
// makes: of a mark's name, a plain file read whole (at most a mark's size), naming a move of one of
// them as the sweep checks it. Reads the mark only; nothing else is looked at or touched.
bool is_mark_of(const std::filesystem::path& mark, const std::vector<MarkedMove>& kinds);
// The same mark as it reads, when it is one.
std::optional<MovedSource> mark_of(const std::filesystem::path& mark, const std::vector<MarkedMove>& kinds);
// Whether `name` is of a mark's form (`.qorn-moved-<32 hex>`): the name only, nothing read.
bool is_move_mark_name(std::string_view name);

// The name (its first 200 bytes) of the folder whose move made the copy folder `name`
// (`.qorn-removing-<32 hex>-<name>`, as `rename_folder` names it); none for another name.
std::optional<std::string> move_copy_of(std::string_view name);

// The kind of the ledger's records a move's mark writes (in the places of `places.marked`): known
// before the records are read.
OwnKind moved_source_kind(const MovePlaces& places);

// Finishes what the earlier runs' cut moves left, before anything moves a folder again: the
// sources of moves that stood are removed (a stop leaves the rest, noted, for the next start),
// the marks of moves that did not stand go; then the copies are taken (`take_move_copies`).
void finish_cut_moves(OwnWork& own, const MovePlaces& places, const std::function<bool()>& stopping = {});

}  // namespace launcher_core::fs
