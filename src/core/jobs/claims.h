// Job claims: what a running job holds, declared when it starts, so that "is this instance busy?"
// is asked of the job center instead of read from job keys. A claim names an instance (by id)
// and/or a game directory (compared as the turns compare them), the actions it blocks on them
// meanwhile, and the activity shown when it blocks one ("「名字」正在复制，等它做完再删除").
// Only running jobs block: a paused or ended job holds nothing. A new kind of work declares its
// claim with the actions below and needs nothing else from the center. Every refusal a claim
// causes has the code "instance.busy"; its words name the activity.
//
// Claims answer "may this start now?"; the game directory's turn (turns.h) is what serialises
// the work itself: a job holds it only while it changes the directory's files, so an immediate
// change that tries the turn succeeds while a content job is still downloading.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "core/local_text.h"

namespace launcher_core::jobs {

// Something another operation wants to do to an instance or a game directory.
enum class BusyAction : uint8_t {
  Launch,           // start the game
  EditContent,      // change the mods, packs, worlds or other files inside the game directory
                    // at once (an immediate content change, a world restore): refused while a
                    // job reads or rewrites those files for its whole run
  WaitForTurn,      // wait for the game directory's turn: a short change waits out a short
                    // holder of the turn, never a job that holds it for its own work
  MoveBackups,      // move or clear the world backups of every instance (asked of the launcher
                    // as a whole: the query names no instance and no directory)
  Delete,           // delete or remove the instance
  Copy,             // copy the instance
  Export,           // export the instance
  ChangeVersion,    // switch the game or loader version
  UpdateModpack,    // update the instance's modpack
  RollbackModpack,  // roll the instance's modpack back
};

// A set of actions.
class BusyActions {
 public:
  constexpr BusyActions() = default;
  constexpr BusyActions(std::initializer_list<BusyAction> actions) {
    for (auto a : actions) bits_ |= bit(a);
  }
  constexpr bool contains(BusyAction a) const { return (bits_ & bit(a)) != 0; }
  constexpr bool empty() const { return bits_ == 0; }
  constexpr BusyActions operator|(BusyActions o) const { return from_bits(bits_ | o.bits_); }
  constexpr bool operator==(const BusyActions&) const = default;

 private:
  static constexpr uint32_t bit(BusyAction a) { return uint32_t{1} << static_cast<unsigned>(a); }
  static constexpr BusyActions from_bits(uint32_t b) {
    BusyActions s;
    s.bits_ = b;
    return s;
  }
  uint32_t bits_ = 0;
};

// What changes an instance as a whole: the instance busy guard asks for one of these.
inline constexpr BusyActions kWholeInstanceActions{BusyAction::Delete,        BusyAction::Copy,
                                                   BusyAction::Export,        BusyAction::ChangeVersion,
                                                   BusyAction::UpdateModpack, BusyAction::RollbackModpack};
// What touches the files of the game directory while the job works in it.
inline constexpr BusyActions kGameFilesActions{BusyAction::Launch, BusyAction::EditContent};

// What an export holds off while it writes the archive: it reads the instance's files throughout,
// so nothing may change the instance as a whole, start its game, change its content or restore
// one of its worlds until the archive is written. It also holds its directory's turn for its whole
// run, so the content jobs (and world backups) of that directory queue behind it instead of
// changing files it has scanned. Running beside it: other directories' work.
inline constexpr BusyActions kExportBlocks =
    kWholeInstanceActions | kGameFilesActions | BusyActions{BusyAction::WaitForTurn};

// What a content job holds (an install, an update, a map install, an install of dropped files):
// the instance as a whole for its whole run, its content only while it places files under the
// turn. While it downloads or waits for files fetched by hand, immediate changes go ahead.
inline constexpr BusyActions kContentJobBlocks = kWholeInstanceActions | BusyActions{BusyAction::WaitForTurn};

// What a world backup or restore holds: its instance may not start or be deleted, the backups
// may not move; it changes files only under the turn, so content changes and other worlds'
// restores of the instance go ahead while it queues. It lets the turn go before it ends, and the
// world a restore replaced is removed after its end, holding nothing.
inline constexpr BusyActions kWorldJobBlocks{BusyAction::Launch, BusyAction::Delete, BusyAction::WaitForTurn,
                                             BusyAction::MoveBackups};

// What a game-files repair holds: the turns it takes keep the launch and other changes off the
// files it rewrites; a short change that meets its turn is refused at once rather than waiting for
// the whole repair. Everything else runs beside it.
inline constexpr BusyActions kRepairBlocks{BusyAction::WaitForTurn};

// What a job holds while it runs.
struct JobClaim {
  std::optional<std::string> instance_id;         // the instance it works on
  std::optional<std::filesystem::path> game_dir;  // a game directory it works in
  BusyActions blocks;                             // what others may not do to them meanwhile
  std::string activity;                           // what it is doing, as the busy message says it
  // An instance the job makes and goes on changing after it appears (the copy of a version
  // switch): every action on it waits until the job ends.
  std::optional<std::string> new_instance_id{};
};

// The claim of a content job (kContentJobBlocks). Every kind of them, an update, a map or dropped
// files as much as an install, is worded "安装内容" when it blocks another action.
inline JobClaim content_job_claim(std::string instance_id, std::filesystem::path game_dir) {
  return JobClaim{std::move(instance_id), std::move(game_dir), kContentJobBlocks, "安装内容"};
}

// A question to the center: may `action` be done to this instance / in this directory now? A
// query that names neither asks about the launcher as a whole: any running job that blocks the
// action answers it.
struct BusyQuery {
  std::optional<std::string> instance_id;
  std::optional<std::filesystem::path> game_dir;
  BusyAction action = BusyAction::Launch;
};

// The running job that makes the answer "busy".
struct BusyHolder {
  std::string job_id;
  std::string key;       // for the log line
  std::string activity;  // the claim's activity text
  LocalText title{};     // the job's title as the interface words it, for naming it in a refusal
};

}  // namespace launcher_core::jobs
