// Where work that ends in a rename is staged: on the file system and mount of the folder the
// rename moves it into, so the rename never crosses one (it cannot: EXDEV) and what it publishes
// comes whole or not at all, wherever the player keeps that folder (a link to another disk, a
// mount point of its own). The launcher's own work folder (the game directory's `.qorn-tmp`) is
// the stage place while it lies on the target's mount; otherwise a `.qorn-tmp` inside the
// target's folder is. Every sweep of what staged work of one kind leaves looks at both places.
//
// Every folder the launcher moves is moved by `rename_folder`: where the kernel refuses the rename
// (EXDEV: an overlay without redirect_dir will not rename a folder of its lower layer; a btrfs
// subvolume or a bind mount is another device or mount), the folder is copied instead, with
// the whole contract of the rename it stands in for (below).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/fs/holds.h"

namespace launcher_core::fs {

// The stage folder made inside a target's folder when the work folder lies on another mount.
inline constexpr std::string_view kStageFolderName = ".qorn-tmp";

// Whether a rename from a folder at `a` into one at `b` stays on one file system and mount: the
// same mount and the same device (a btrfs subvolume shares its parent's mount, not its device;
// a bind mount shares the device, not the mount). Both are reached as a rename reaches them,
// links followed; a path not made yet counts as the nearest folder above it that is there.
// False when either cannot be read.
bool same_mount(const std::filesystem::path& a, const std::filesystem::path& b);

// The folder to stage in for a rename into the folder `target_dir`: `work` when it lies on
// `target_dir`'s mount or what stands there leads out of its folder (a link, a mount point: the
// hold refuses it as taken), else `target_dir/.qorn-tmp`. Nothing is made.
std::filesystem::path stage_folder_for(const std::filesystem::path& work, const std::filesystem::path& target_dir);

// The stage folder `stage_folder_for` picks, made when missing and held open for one piece of
// work: used only as a real folder of its parent (not a link, not a mount point: on its parent's
// file system and mount), opened without following a link, and from then on reached through what
// was opened (`path`), so a link or a mount put in its place meanwhile is never staged in, and
// what the work leaves stays where the sweeps of `stage_folders` look. The work folder itself is
// held the same way.
//
// `path` lives only as long as the hold (it names the open descriptor, whose number another open
// takes once it closes): whatever outlives the work or is shown (a receipt, a retry, an index
// row, a log line, an error's detail) names the folder by `named`; `named_path` turns a path
// reached through any live hold into that form, and a later write holds the folder again.
class HeldStage {
 public:
  HeldStage() = default;
  HeldStage(HeldStage&& other) noexcept;
  HeldStage& operator=(HeldStage&& other) noexcept;
  HeldStage(const HeldStage&) = delete;
  HeldStage& operator=(const HeldStage&) = delete;
  ~HeldStage();
  // The folder as it is reached now: through the open descriptor. Work goes here; nothing names it.
  const std::filesystem::path& path() const { return path_; }
  // Its real path: what is written down or shown.
  const std::filesystem::path& named() const { return named_; }
  // `p` (at or below `path`) by its real path; anything else unchanged.
  std::filesystem::path named(const std::filesystem::path& p) const;
  // The descriptor `path` goes through (-1: nothing held). A child process that keeps it open at
  // this number reaches the folder by the same path (platform/process.h `Command::keep_fds`).
  int descriptor() const { return fd_; }

 private:
  friend std::error_code hold_stage_folder(const std::filesystem::path&, const std::filesystem::path&, HeldStage&);
  void release();
  int fd_ = -1;
  std::filesystem::path path_;
  std::filesystem::path named_;
};
// Holds the stage folder for a rename into `target_dir` in `held`; the failure or {}. A link or
// anything else standing there (ELOOP) and a mount point (EXDEV) are refused as the launcher's own
// folder taken by something else (logged once each: `stage_taken`); any other failure is the
// system's own error of making or opening the folder (a full disk, no permission, a read-only
// file system, a quota).
std::error_code hold_stage_folder(const std::filesystem::path& work, const std::filesystem::path& target_dir,
                                  HeldStage& held);

// Whether a failure of `hold_stage_folder` is its refusal of what stands at the stage folder's
// place (a link, not a folder, a mount point), not a failure to make or open it.
bool stage_taken(const std::error_code& ec);

// The stage folders a sweep of staged work for `target_dir` looks in: `work`, and
// `target_dir/.qorn-tmp` when that is a real folder (not a link, not a mount point) of
// `target_dir` as it is reached.
std::vector<std::filesystem::path> stage_folders(const std::filesystem::path& work, const std::filesystem::path& target_dir);

// Moves the file `from` onto `to` (replacing it) by a rename; where `to`'s folder lies on another
// mount than `from`, the file is first copied to a temporary file beside `to` (a stage on its
// mount), which the rename then moves in, and `from` goes. The failure, or {}.
std::error_code move_file_onto(const std::filesystem::path& from, const std::filesystem::path& to);

// How `rename_folder` treats what stands at the target: `Replace` as rename(2) does (an empty
// folder is replaced), `NoReplace` refuses anything there (EEXIST).
enum class FolderRename { Replace, NoReplace };

class OwnWork;

// How one folder move is made when it must be a copy.
struct FolderMove {
  FolderRename how = FolderRename::Replace;
  // Where the copy is noted as this launcher's own before it begins (fs/own_work.h), so that a
  // copy cut off by a kill is taken at the next start; none: nowhere (the folder the copy lies in
  // is swept by name at start).
  OwnWork* own = nullptr;
  // Asked between entries of the copy: a quit stops it, the source stays whole. Asked too while
  // the source is removed once the copy is in place: the move stands, and a noted source's rest
  // goes at the next start.
  std::function<bool()> stopping;
  // Where the source's removal is noted before the copy is renamed into place, so that a start
  // after a kill finishes that removal and never moves the folder again (fs/move_copies.h
  // `finish_cut_moves`): `None`, nowhere (what the caller records settles it: a restore's marker,
  // a stage folder swept by name); `Own`, in `own`; `Carried`, in the ledger the moved folder
  // carries (`carried_own`, relative to it: the data folder's `own-work`), written into the copy
  // so that it moves in with it. A removal that cannot be noted refuses the move, the source whole.
  enum class SourceNote { None, Own, Carried };
  SourceNote note_source = SourceNote::None;
  std::filesystem::path carried_own{};
  // With `None`: whether a stop ends the source's removal too, the caller's own record settling
  // what it leaves (a restore's marker). The move stands then, and the caller finds the rest of
  // the source at `from` once this returns.
  bool stop_removal = false;
  // Called with the source once the copy is in place, before the source's removal (a world's
  // level files go first, so that the game never lists what the removal has not reached).
  std::function<void(const std::filesystem::path&)> unlist_source{};
  // Called with the target once the source is gone, before its mark goes: what the caller does to
  // the moved folder once it is in (the kind of the mark does the same at the next start after a
  // kill: fs/move_copies.h `MarkedMove::stood`).
  std::function<void(const std::filesystem::path&)> settle_in{};
  // Where given, what the caller is to tell the player of a move that had to copy, which it then
  // tells in place of the next starts: `unreadable`, the file (relative to `from`) the copy could
  // not read (or the folder it could not open, its name ending in '/'), found before anything is
  // copied, which ends it; `left`, the failure of the source's removal once the move stood
  // (not a stop), and `left_at`, where what the removal could not take stays (the source, or the
  // name it was set aside under): its removal is no longer noted, so no later start tries it again.
  // `noting_left` is called with the report then, before that note goes: the caller notes there
  // what it is to tell, so a kill leaves its note or the next start's removal.
  struct Report {
    std::string unreadable;
    std::error_code left;
    std::filesystem::path left_at;
    std::function<void(const Report&)> noting_left;
  };
  Report* report = nullptr;
};

// Renames `from` to `to` (`NoReplace`: the no-replace rename of fs/atomic.h). Where the kernel
// refuses with EXDEV although `from` is a folder (not a link) — an overlay's lower-layer folder, a
// btrfs subvolume, another mount of the same or another file system — `from` is copied instead
// (fs/tree_copy.h: times, bits and links kept) into a set-aside name (fs/set_aside.h) in `to`'s
// folder (made one folder down in it: no part of the copy lies in `to`'s folder under a name of its
// own), the source's removal noted (above), that copy renamed to `to` (with the same rule about
// what stands there), and then `from` removed. Before the copy, the room it takes is checked against the free space of `to`'s folder:
// a copy that cannot fit copies nothing and answers ENOSPC; a tree with something mounted inside
// answers EXDEV; a stop answers operation_canceled. On a failure before the copy is in place the
// copy goes (a stopped copy is left noted, for the next start) and `from` stays whole; once it is
// in place the move stands, and what of `from` its removal could not take is logged and set aside
// for its folder's next sweep; where that removal is noted and no `report` is asked, it stays
// under its name instead, with its mark, for the next start's finishing of the move.
std::error_code rename_folder(const std::filesystem::path& from, const std::filesystem::path& to, const FolderMove& move);
inline std::error_code rename_folder(const std::filesystem::path& from, const std::filesystem::path& to,
                                     FolderRename how = FolderRename::Replace) {
  return rename_folder(from, to, FolderMove{.how = how, .own = nullptr, .stopping = {}, .note_source = {}, .carried_own = {}, .stop_removal = false, .unlist_source = {}, .settle_in = {}, .report = nullptr});
}

// Whether a rename of the folder `folder` within its folder has to be a copy (`rename_folder`): on
// an overlay that will not rename a folder of its lower layer, where the folder is such a one (or
// anything the kernel will not say renames in place). The room such a move takes is then the
// folder's size; a folder made through the overlay (its upper layer) renames in place.
bool rename_copies(const std::filesystem::path& folder);

// Whether `ec` is a rename's refusal to cross file systems or mounts.
bool is_cross_device(const std::error_code& ec);

}  // namespace launcher_core::fs
