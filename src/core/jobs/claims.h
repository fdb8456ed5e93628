// Job claims: what a running job holds, declared when it starts, so that "is this instance busy?"
// is asked of the job center instead of read from job keys. A claim names an instance (by id)
// and/or a game directory (compared as the turns compare them), the actions it blocks on them
// meanwhile, and the activity shown when it blocks one ("「名字」正在复制，等它做完再删除").
// Only running jobs block: a paused or ended job holds nothing. A new kind of work declares its
// claim with the actions below and needs nothing else from the center.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>

#include "core/local_text.h"

namespace launcher_core::jobs {

// Something another operation wants to do to an instance or a game directory.
enum class BusyAction : uint8_t {
  Launch,           // start the game
  EditContent,      // change the mods, packs, worlds or other files inside the game directory
                    // (a world restore included)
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
// one of its worlds until the archive is written. Running beside it: backups (they only read),
// other instances' work.
inline constexpr BusyActions kExportBlocks = kWholeInstanceActions | kGameFilesActions;

// What a job holds while it runs.
struct JobClaim {
  std::optional<std::string> instance_id;         // the instance it works on
  std::optional<std::filesystem::path> game_dir;  // a game directory it works in
  BusyActions blocks;                             // what others may not do to them meanwhile
  std::string activity;                           // what it is doing, as the busy message says it
  // An instance the job makes and goes on changing after it appears (the copy of a version
  // switch): every action on it waits until the job ends.
  std::optional<std::string> new_instance_id{};
  // The error code of a refusal this claim causes, by which the interface words it in every
  // language ("instance.busy" says only that something runs).
  std::string refusal_code = "instance.busy";
};

// A question to the center: may `action` be done to this instance / in this directory now?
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
  std::string refusal_code;  // the claim's refusal code
  LocalText title{};     // the job's title as the interface words it, for naming it in a refusal
};

}  // namespace launcher_core::jobs
