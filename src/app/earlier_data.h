// The move of the earlier identifier's data folders, once, at an installed start: for each base
// folder (the roaming, then the local application-data folder) <base>/<earlier> becomes
// <base>/<current> when the source is a real folder and nothing is at the destination yet.
//
// A move that fails (no room, any error) never leaves the player on an empty launcher for good.
// The start opens on a new folder then, and notes in it that it is the folder of a start whose
// move failed (`.qorn-unmoved.json`). A later start that finds that note, no launcher running on
// the folder and nothing of the player's in it (no account, no instance in its game folder, no
// game folder chosen elsewhere) sets the new folder aside, moves the earlier one in, and removes
// what it set aside; a move that fails again puts the folder back as it was. What a kill cut off
// in that is noted in the earlier folder's own-work ledger, which moves with it, so the next start
// takes it. Until the earlier folder is moved in, the player is told once, in their language,
// where the data is and why it was not moved (`EarlierDataNotice`).
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
// the return) while it is looked at and moved.
std::vector<AppDataMove> move_earlier_app_data(std::string_view current_id, std::string_view earlier_id,
                                               const std::vector<std::filesystem::path>& bases,
                                               AppDataMoveHolds* holds = nullptr);

// The data move of `source` (an earlier identifier's folder) into `dest`, as its mark names it
// (fs/move_copies.h): the one move a mark beside the data folder may tell of.
launcher_core::fs::MarkedMove data_folder_move(const std::filesystem::path& source, const std::filesystem::path& dest);

// The note a failed start leaves in the folder it opened on instead of the earlier one.
inline constexpr std::string_view kUnmovedNoteName = ".qorn-unmoved.json";
struct UnmovedNote {
  std::string earlier;  // the earlier folder, as the start saw it (never acted on: only compared)
  std::string error;    // why it was not moved, the system's words
  bool told = false;    // the player has been told
  bool operator==(const UnmovedNote&) const = default;
};
ORVI_JSON_RECORD(UnmovedNote, "UnmovedNote", ORVI_FIELD(earlier, "earlier"), ORVI_FIELD(error, "error"),
                 ORVI_FIELD(told, "told", launcher_core::json::kDefault))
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

// The notice of one run: given to the interface once, then noted as told.
class EarlierDataNotice {
 public:
  EarlierDataNotice(EarlierData shown, std::filesystem::path note) : shown_(std::move(shown)), note_(std::move(note)) {}
  // The notice, the first time it is asked for in this run (then noted in the folder's note as
  // told: a later start does not tell it again); none after.
  std::optional<EarlierData> take();

 private:
  EarlierData shown_;
  std::filesystem::path note_;
  std::atomic<bool> taken_{false};
};

// After this start's data folders exist: notes each failed move's destination as a failed start's
// folder (kept as it is where it has one already) and answers what to tell the player about the
// data folder `data` (none when nothing is to be told, or it was told before).
std::shared_ptr<EarlierDataNotice> note_unmoved_data(const std::vector<AppDataMove>& moves,
                                                     const std::filesystem::path& data);

}  // namespace launcher_app
