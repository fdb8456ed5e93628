// What this launcher is making in folders that other work may fill too (a world unpacking into a
// saves folder shared through a link, a processor's outputs staged beside the shared libraries):
// before such an entry is made, its path is recorded in the data folder (one small file a path,
// written through to the disk), and the record goes once the entry is in place or removed. One
// launcher runs on a data folder at a time, so every record a start finds is work an earlier run
// was cut off in: the start takes those entries at once, while what it cannot tell as its own
// (another launcher's, or an earlier version's) waits for the age rule of fs/set_aside.h.
//
// The ledger folder (`own-work` of the data folder) and its records are input: another program
// may write them. So:
// - the folder is used only as a real folder of the data folder (opened without following a link,
//   on the data folder's file system and mount); a link or a mount planted there is logged once
//   and never read, listed, swept or written (the work then goes unrecorded, for the age rule);
// - a record is a claim, never a fact: it counts only where its bytes are an absolute, normal path
//   (no NUL, no empty, "." or ".." name, valid UTF-8), its last name is of the form of a kind of
//   work the launcher does (`OwnKind`), and it lies inside one of the folders where the launcher
//   does that kind of work now (`OwnPlace`), reached from there without a link or a mount point,
//   its entry of the shape that work makes. Any other record is removed, touching nothing, with a
//   warning (one a record, at most `kWarnedRecords` a start, then one line with the count);
// - reading is bounded: the records are read at the first `claims`, never at start (so not before
//   the bridge), at most `kReadRecords` a start, each at most a path's length, keeping at most
//   `kKeptRecords`; what is left waits for the next start. The pass takes the ledger's mutex one
//   record at a time (a note written meanwhile waits for one record, never the pass) and asks
//   the ledger's `stopping` (the quit) between records: a quit ends it there, the rest left for
//   the next start. A second taker meanwhile waits for the pass to end.
//
// Each kind of work registers itself (`know`) before the records are read: its name form, the
// shape of its entry and the places where it works. A record whose last name is of no known kind's
// form is removed as above when the records are read.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/fs/set_aside.h"

namespace launcher_core::fs {

// A folder where the launcher does one kind of work. `folder` is reached as the player set it up
// before this run began (fs/set_aside.h `hold_place`: links and mounts followed only where they
// are older than the run, so the player may keep it on another disk, while one swapped in during
// the start leads nowhere); below it, down to the entry, nothing may be a link or a mount point. `deep`: the entry may lie any number of folders below it; otherwise it
// lies right in it. `fits`, when given, says which ways down from `folder` to the entry (one name
// a step, the entry's last) the work takes (say, only an instance's `resourcepacks`).
struct OwnPlace {
  std::filesystem::path folder;
  bool deep = false;
  std::function<bool(const std::filesystem::path& steps)> fits{};
};

// One kind of the launcher's own work: what its entries are called and what they are.
struct OwnKind {
  enum class Shape { File, Folder };
  std::string_view name;                      // for the log
  std::function<bool(std::string_view last_name)> named;  // the form of the entry's own name
  Shape shape = Shape::Folder;
  // The folders where this work is done now (asked when the claims are taken).
  std::function<std::vector<OwnPlace>()> places;
};

class OwnWork {
 public:
  static constexpr size_t kReadRecords = 20'000;
  static constexpr size_t kKeptRecords = 4'096;
  static constexpr size_t kWarnedRecords = 20;

  // How much of the ledger this reader answers for. `Whole`: the start's ledger, which knows every
  // kind of work and its places: a record that is none of its kinds' claims is removed, as above.
  // `Partial`: a ledger read early by one taker (the data folder's own move, before the launcher
  // knows its game folder): what it does not take it leaves as it is, for the whole reading later.
  enum class Reading { Whole, Partial };

  // The ledger in `records` (made when the first note is written). Reads nothing yet. `stopping`
  // (the quit) is asked between the records of the pass. `run`: the setup the places are trusted
  // in (fs/set_aside.h `RunBegan`; this program's run unless told).
  explicit OwnWork(std::filesystem::path records, Reading reading = Reading::Whole, std::function<bool()> stopping = {},
                   RunBegan run = this_run());
  OwnWork(std::filesystem::path records, std::function<bool()> stopping)
      : OwnWork(std::move(records), Reading::Whole, std::move(stopping)) {}
  OwnWork(std::filesystem::path records, RunBegan run) : OwnWork(std::move(records), Reading::Whole, {}, run) {}
  ~OwnWork();
  OwnWork(const OwnWork&) = delete;
  OwnWork& operator=(const OwnWork&) = delete;

  // One noted entry: `settle` drops its record once the entry is in place or gone; a note never
  // settled (its work cut off, a removal stopped) stays for the next start.
  class Note {
   public:
    Note() = default;
    Note(Note&& other) noexcept;
    Note& operator=(Note&& other) noexcept;
    Note(const Note&) = delete;
    Note& operator=(const Note&) = delete;
    ~Note() = default;
    void settle();
    // The folder `from` holding the ledger was renamed to `to`: the record is reached there now.
    void follow(const std::filesystem::path& from, const std::filesystem::path& to);
    bool noted() const { return !record_.empty(); }

   private:
    friend class OwnWork;
    std::string record_;  // the record's path
  };

  // Records `entry` before it is made. A ledger of none (`own` null), or one whose folder is not
  // its own, records nothing.
  static Note note(OwnWork* own, const std::filesystem::path& entry);

  // Registers a kind of work (before the records are read; a kind known by name already is kept).
  void know(OwnKind kind);

  // An entry an earlier run recorded and was cut off in, checked to be this kind's work: `entry`
  // lies inside `within` (one of the kind's places) with no link or mount point on the way, and is
  // of the kind's shape. A taker acts only through the folder `hold` gives it, then settles it.
  struct Claim {
    std::filesystem::path entry;
    std::filesystem::path within;
    std::string record;
    OwnKind::Shape shape = OwnKind::Shape::Folder;
    std::uint64_t inode = 0;  // the entry as it was checked
  };
  // The claims of `kind` (known from now on), read from the records at the first call. Records of
  // its form that are not its claims are removed as the header says; a claim whose entry is gone
  // already (moved in, or removed) is settled here and not returned. One whose place is a link or
  // a mount newer than this run (another program's swap, or the player's change since the run
  // began) is neither taken nor removed: its record waits for the next start.
  std::vector<Claim> claims(const OwnKind& kind);
  // The folder the claim's entry lies in, held for its taking: reached again as `claims` checked it
  // (its place as before this run, each folder below a real folder of it), the entry in it still
  // the one checked (the same inode, of the kind's shape, no link, no mount point). The taker
  // renames, removes or reads the entry only through it (`HeldFolder::fd`, or `reached()` for a
  // removal's `within`), by the entry's own name. None when that no longer holds: the record then
  // waits for the next start.
  HeldFolderRef hold(const Claim& claim) const;
  // Drops the record of a claim once its entry is taken.
  void settle(const Claim& claim);

  // Whether the pass read every record there was: no stop and no bound cut it short (false
  // before the pass).
  bool read_whole();

  // The entries of the records read and not settled yet, as they named them (tests).
  std::vector<std::filesystem::path> earlier();

 private:
  struct Earlier {
    std::filesystem::path entry;
    std::string record;
  };
  int folder_fd(bool make);  // the ledger folder, opened once; -1 when it is not the launcher's own
  // The pass through the records, once; `lock` holds `mutex_` on entry and on return (let go
  // between records).
  void read(std::unique_lock<std::mutex>& lock);
  // One record of the pass, by name; false once the pass has read its share.
  bool read_one_locked(const std::string& name, std::string& bytes, size_t& read);
  void drop_locked(const std::string& record);
  void refuse_locked(std::string_view entry, const std::string& record, std::string_view why);

  std::filesystem::path records_;
  Reading reading_ = Reading::Whole;
  std::function<bool()> stopping_;
  RunBegan run_;
  std::mutex mutex_;  // guards everything below
  std::condition_variable read_ended_;  // the pass has ended (`passing_` false)
  int fd_ = -1;
  bool opened_ = false;
  bool read_ = false;
  bool whole_ = false;  // the pass read every record
  bool passing_ = false;  // a pass is under way (between records the mutex is free)
  size_t warned_ = 0;
  size_t refused_ = 0;
  std::vector<OwnKind> kinds_;
  std::vector<Earlier> earlier_;
  std::set<std::string> mine_;  // the records this run wrote: never an earlier run's
};

}  // namespace launcher_core::fs
