// The move of the earlier identifier's data folders, once, at an installed start: for each base
// folder (the roaming, then the local application-data folder) <base>/<earlier> becomes
// <base>/<current> when the source is a real folder and nothing is at the destination yet.
//
// A move that fails (no room, any error) never leaves the player on an empty launcher for good.
// The start opens on a new folder then, and notes in it that it is the folder of a start whose
// move failed (`.qorn-unmoved.json`). A later start that finds that note, no launcher running on
// the folder and nothing of the player's in it (no account, no instance in its game folder, no
// game folder chosen elsewhere, nothing the launcher does not know as its own:
// app/earlier_data_folder.h) sets the new folder aside, moves the earlier one in, and removes what
// it set aside; a move that fails again puts the folder back as it was. What a kill cut off in
// that is noted in the earlier folder's own-work ledger, which moves with it, so the next start
// takes it; what of the new folder the move does not keep is noted in the earlier folder too
// (`.qorn-earlier-moved.json`) before the new folder is set aside, so it is told whatever cut.
//
// The player is told each of these once, in their language, of the data folder and the local-data
// folder alike, in one notice (`EarlierDataNotice`): where the data
// is and why it was not moved (a file it cannot read or a folder it cannot open named, with what
// to do); that it stays apart for good once the new folder holds their work (even when the first
// was told; what the launcher does not know named); what of the new folder the move over it did
// not keep (each part app/earlier_data_folder.h tells). A move that stood but could not remove
// all of the earlier folder (a folder in it the player may not change) tells that once too and
// counts as made: the rest stays as it is, and no later start tries again or takes it for data not
// moved. What a later start is to tell of a move that stood is in the moved-in folder
// (`.qorn-earlier-moved.json`: carried in, or noted once the move stands).
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/own_files.h"
#include "core/fs/move_copies.h"
#include "core/json/json.h"
#include "core/local_text.h"

namespace launcher_app {

// One outcome of the move of the earlier identifier's data.
struct AppDataMove {
  enum class Kind { Moved, BothExist, MoveFailed };
  Kind kind;
  std::filesystem::path source;
  std::filesystem::path destination;  // empty for BothExist
  std::string error;                  // MoveFailed only
  // MoveFailed: nothing of the player's is at the destination (nothing was there, or only what
  // an earlier failed start made): the folder this start opens on is a failed start's.
  bool unmoved = false;
  // BothExist: the destination is a failed start's folder, which holds the player's work since.
  bool kept = false;
  // MoveFailed: the file (relative to the source) the copy could not read, or the folder it could
  // not open (its name ending in '/'), when that ended it.
  std::string unreadable{};
  // BothExist, kept: what keeps the destination apart when it is no account or instance, the
  // entries (relative to it) the launcher does not know as its own (app/earlier_data_folder.h).
  std::vector<std::string> unknown{};
};

// The hold a start keeps on each earlier folder it looked at, so that a second start at the same
// moment waits for the move instead of copying too, and finds it done: released once this start
// knows whether it runs or hands over (so the start that moved is the one that logs it).
class AppDataMoveHolds {
 public:
  AppDataMoveHolds() = default;
  ~AppDataMoveHolds() { release(); }
  AppDataMoveHolds(const AppDataMoveHolds&) = delete;
  AppDataMoveHolds& operator=(const AppDataMoveHolds&) = delete;
  void keep(int fd) { fds_.push_back(fd); }
  void release();

 private:
  std::vector<int> fds_;
};

// For each base folder in order (a base that is not known is left out by the caller): moves
// <base>/<earlier> to <base>/<current> as the header says. The move is `fs::rename_folder`'s:
// where it must copy (an overlay's lower layer), the copy is noted in the earlier folder's own-work
// ledger, which moves with it, and the source's removal in the copy's ledger; a copy an earlier
// start was cut off in is taken first, and a move that stood but was cut off while it removed its
// source is finished (the source removed: no BothExist). Each source is held (`holds`, or until
// the return) while it is looked at and moved. The first base holds the data folder, a later one
// the local-data folder: a failed start's folder there is read against `own`'s names for it and
// what the start itself writes (`start_own_files`).
std::vector<AppDataMove> move_earlier_app_data(std::string_view current_id, std::string_view earlier_id,
                                               const std::vector<std::filesystem::path>& bases,
                                               AppDataMoveHolds* holds = nullptr, const OwnFiles& own = {});

// The data move of `source` (an earlier identifier's folder) into `dest`, as its mark names it
// (fs/move_copies.h): the one move a mark beside the data folder may tell of.
launcher_core::fs::MarkedMove data_folder_move(const std::filesystem::path& source, const std::filesystem::path& dest);

// The data folder's own-work ledger (fs/own_work.h); the earlier folder's moves in with its data.
inline constexpr std::string_view kOwnWorkFolder = "own-work";

// The note a failed start leaves in the folder it opened on instead of the earlier one.
inline constexpr std::string_view kUnmovedNoteName = ".qorn-unmoved.json";
struct UnmovedNote {
  std::string earlier;  // the earlier folder, as the start saw it (never acted on: only compared)
  std::string error;    // why it was not moved, the system's words
  bool told = false;    // the player has been told
  bool kept_told = false;  // the player has been told that the data stays apart for good
  bool operator==(const UnmovedNote&) const = default;
};
ORVI_JSON_RECORD(UnmovedNote, "UnmovedNote", ORVI_FIELD(earlier, "earlier"), ORVI_FIELD(error, "error"),
                 ORVI_FIELD(told, "told", launcher_core::json::kDefault),
                 ORVI_FIELD(kept_told, "keptTold", launcher_core::json::kDefault))
constexpr std::string_view orvi_registry_module(const UnmovedNote*) { return "launcher_app_lib::start"; }

// What the player is told about the earlier data this start could not move in.
struct EarlierData {
  std::string folder;            // where the data is
  std::string words;             // the launcher's own words
  launcher_core::LocalText text;  // worded in the interface's language
  bool operator==(const EarlierData&) const = default;
};
ORVI_JSON_RECORD(EarlierData, "EarlierData", ORVI_FIELD(folder, "folder"), ORVI_FIELD(words, "words"),
                 ORVI_FIELD(text, "text"))
constexpr std::string_view orvi_registry_module(const EarlierData*) { return "launcher_app_lib::commands"; }
constexpr std::string_view orvi_registry_doc(const EarlierData*) {
  return "定名前的应用数据没搬过来时告诉玩家的话：数据在哪儿，为什么没搬";
}

// The note a move that stood leaves in the folder it moved in, for what a later start tells or
// leaves alone.
inline constexpr std::string_view kMovedNoteName = ".qorn-earlier-moved.json";
struct MovedNote {
  std::string earlier;  // the earlier folder, as the start saw it (never acted on: only compared)
  bool left = false;    // what of it the move could not remove stays there: the move is made
  std::optional<EarlierData> untold{};  // what the player is still to be told of the move
  bool operator==(const MovedNote&) const = default;
};
ORVI_JSON_RECORD(MovedNote, "MovedNote", ORVI_FIELD(earlier, "earlier"), ORVI_FIELD(left, "left", launcher_core::json::kDefault),
                 ORVI_FIELD(untold, "untold", launcher_core::json::kDefault | launcher_core::json::kSkipIfEmpty))
constexpr std::string_view orvi_registry_module(const MovedNote*) { return "launcher_app_lib::start"; }

// The notice of one run: given to the interface once, then noted as told.
class EarlierDataNotice {
 public:
  EarlierDataNotice(EarlierData shown, std::function<void()> told) : shown_(std::move(shown)), told_(std::move(told)) {}
  // The notice, the first time it is asked for in this run (then noted as told where it was
  // noted: a later start does not tell it again); none after.
  std::optional<EarlierData> take();

 private:
  EarlierData shown_;
  std::function<void()> told_;
  std::atomic<bool> taken_{false};
};

// After this start's data folders exist: notes each failed move's destination as a failed start's
// folder (kept as it is where it has one already) and answers what to tell the player about the
// data folder `data` and the local-data folder `local` (none when nothing is to be told, or it was
// told before), in one notice: what a move into either that stood noted to tell first, then why
// the data was not moved, or that it stays apart.
std::shared_ptr<EarlierDataNotice> note_unmoved_data(const std::vector<AppDataMove>& moves, const std::filesystem::path& data,
                                                     const std::filesystem::path& local = {});

}  // namespace launcher_app
