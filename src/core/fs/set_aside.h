// Removing the large work folders of earlier runs without making the start wait: `set_aside`
// renames a tree beside itself to ".qorn-removing-<32 hex>-<its old name>" (one rename, quick
// whatever the tree holds, and no work of this run can reach it under its old name afterwards),
// and the caller deletes the renamed trees later with `remove_set_aside`, in the background. A
// tree that a run stopped while deleting (a quit stops the deletion at once) is found again under
// that name by `set_aside_in`, with the name it had.
//
// A sweep stays inside its folder: it never lists a folder that is a link or a mount point, and
// deletes through the launcher's one removal (fs/remove_tree.h): never following a link inside a
// tree (the link itself goes), never leaving the file system and mount of the folder it sweeps (a
// mount point inside it, or a leftover that is one, is left as it is and logged as a failure).
// It acts in the folder it looked at: the folder is opened once (`HeldFolder`), listed, renamed
// in and later removed in through that descriptor, so a link swapped in at its name between the
// look and the removal leads nowhere. A folder of the player's setup (a linked `instances`, an
// instance on a disk of its own) is held as it was before this run began (`hold_place`,
// `RunBegan`): a link or a mount another program puts there during the start is never followed.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/fs/mounts_seen.h"
#include "core/fs/read_file.h"
#include "core/fs/remove_tree.h"

namespace launcher_core::fs {

inline constexpr std::string_view kSetAsidePrefix = ".qorn-removing-";

bool is_set_aside_name(std::string_view name);

// How old, by its last change, the work of an earlier run must be before a start's sweep takes it
// from a folder that work of this run, or a second launcher on the same game directory, may be
// filling meanwhile: none of that is ever this old.
inline constexpr std::chrono::hours kLeftoverAge{1};
// Whether the entry at `path` is such a leftover at `now`: a link (itself, never what it names; no
// work fills one), or anything last changed at least `kLeftoverAge` before `now`. False when it is
// missing or its time cannot be read.
bool is_old_leftover(const std::filesystem::path& path, std::filesystem::file_time_type now);

// Whether `dir` is a folder itself, not a link to one nor a mount point (fs/entry.h): a sweep
// lists only such folders.
bool is_real_folder(const std::filesystem::path& dir);

// What the removal of one kind of leftover logs: `done` at info level with the folder's path,
// `failed` as a warning with the error and the path.
struct RemovalLines {
  std::string_view log_target;
  std::string_view done;
  std::string_view failed;
};

// A folder held open for a sweep: what the sweep finds in it is renamed and removed through the
// descriptor, in the folder that was looked at, whatever its path leads to meanwhile (a link or
// another folder put at its name). The descriptor closes with the last holder.
class HeldFolder {
 public:
  HeldFolder(int fd, std::filesystem::path named);
  ~HeldFolder();
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;
  int fd() const { return fd_; }
  const std::filesystem::path& named() const { return named_; }  // its path: what a log line names
  std::filesystem::path reached() const;  // a path through the descriptor: work goes here, nothing names it
  std::vector<std::string> names() const;  // the names in it ("." and ".." left out; none when unreadable)

 private:
  int fd_;
  std::filesystem::path named_;
};
using HeldFolderRef = std::shared_ptr<const HeldFolder>;

// Opens `dir` for a sweep: a real folder (`is_real_folder`) unless `dir_link` follows a link at
// `dir` itself (its parent is reached as it is either way); none when it is missing or refused.
HeldFolderRef hold_folder(const std::filesystem::path& dir, LastLink dir_link = LastLink::Refuse);
// The folder `name` of `parent`, only when it is a real folder of it (no link, no mount point).
HeldFolderRef hold_folder_in(const HeldFolder& parent, const std::string& name);

// What a hold of the player's own folders trusts: the setup they had before this run began. A
// link last changed before then (a folder kept on another disk, a saves folder shared through a
// link) and a mount made before then (an instance on a disk of its own) are the player's; a link
// renamed in or a folder mounted over while the launcher runs is newer (a rename sets a link's
// change time, and the system numbers its mounts in the order they are made) and may be another
// program's swap: nothing is held through it.
struct RunBegan {
  std::int64_t unix_ms = 0;        // the system clock as the run began (Unix milliseconds)
  std::uint64_t newest_mount = 0;  // the number of the newest mount then (listed, or where a
                                   // filter refuses listmount, the newest on the mount points
                                   // seen); 0 where the system does not number its mounts so
                                   // (before Linux 6.8)
  // The mounts seen then (fs/mounts_seen.h): where mounts are not numbered so, a mount is the
  // player's only when it was one of these and no mount came or went since; none seen: every
  // mount counts as new.
  std::shared_ptr<const SeenMounts> mounts_seen;
};
// This program's run, as it began (before main), or as `begin_run_again` last said.
RunBegan this_run();
// A run beginning now: what is there now counts as the player's setup (tests).
RunBegan run_beginning_now();
// Takes now as the moment this run began: for a test that plays another start of the program
// within its own process, after it made the links and mounts of the setup it starts on.
void begin_run_again();

// Opens the folder `dir` (absolute) as the player set it up before `run` began: coming down from
// `/` one name at a time, each a real folder, a folder on a mount made before the run, or a link
// last changed before the run, still that link once its content is read (its target is walked the
// same way). None, with errno set, where that fails: ENOENT for a name missing, EAGAIN for a link
// or a mount newer than the run, ELOOP for too many links, ENOTDIR for anything else on the way.
HeldFolderRef hold_place(const std::filesystem::path& dir, const RunBegan& run);
// The folder `name` of `parent`: a real folder of it, or a mount point (a folder of another file
// system or mount) made before `run` began, still the folder looked at once opened; never a link.
HeldFolderRef hold_folder_in(const HeldFolder& parent, const std::string& name, const RunBegan& run);

// One tree waiting for its removal.
struct SetAsideTree {
  std::filesystem::path folder;  // where it was: the path the log names
  std::filesystem::path tree;    // where it is now (`folder` itself when the rename failed)
  RemovalLines lines;
  // The folder it was found or renamed in, when held: the removal goes through it, never
  // through `tree`'s path (`tree` then names an entry right in that folder).
  HeldFolderRef in = nullptr;
};

// Renames the tree aside inside its folder, held as it is reached (links followed up to it, the
// tree itself never followed); nullopt when nothing is at `tree`. When the rename fails (a mount
// point, a refused rename, an overlay's folder from its lower layer, which the kernel will not
// rename and which is never copied only to be deleted), the tree stays where it is, to be deleted
// in place.
std::optional<SetAsideTree> set_aside(const std::filesystem::path& tree, const RemovalLines& lines);
// The same for the entry `name` of a folder already held.
std::optional<SetAsideTree> set_aside(const HeldFolderRef& folder, const std::string& name, const RemovalLines& lines);

// The same for the entry `name` of the folder open at `dir_fd` (whose path is `dir`): renamed
// inside that folder, whatever its path leads to meanwhile; nullopt when nothing is there or it
// is a link or a mount point (never the launcher's own work). `opened`, when given, is called with
// the folder and the entry's name once it stands where it is left (renamed or not).
std::optional<SetAsideTree> set_aside_at(int dir_fd, const std::filesystem::path& dir, const std::string& name,
                                         const RemovalLines& lines,
                                         const std::function<void(int dir_fd, const std::string& name)>& opened = {});

// The trees set aside in `dir` that are still there (never following links inside it; nothing
// when `dir` is a link, unless `dir_link` follows it: a folder the launcher reaches as it is, a
// linked saves folder), each with the path it had and the lines `lines_for` gives for its old
// name (empty for a tree an older run renamed without it; no lines without `lines_for`).
// `dir` is held while it is listed, and each tree found holds it for its removal.
std::vector<SetAsideTree> set_aside_in(const std::filesystem::path& dir,
                                       const std::function<RemovalLines(std::string_view old_name)>& lines_for = {},
                                       LastLink dir_link = LastLink::Refuse);
// The same in a folder already held.
std::vector<SetAsideTree> set_aside_in(const HeldFolderRef& dir,
                                       const std::function<RemovalLines(std::string_view old_name)>& lines_for = {});

// Removes `tree` (`remove_tree` with `options`); what that removal cannot take whole (a mount
// point inside it, an entry it may not delete) is set aside beside it, for the next sweep of its
// folder to take. A stop leaves the rest where it is, under its name.
struct Clearing {
  TreeRemoval removal;
  std::optional<std::filesystem::path> aside;  // where what stayed waits for the next sweep
  bool cleared() const { return removal.removed() || aside.has_value(); }  // nothing left under its name
};
Clearing remove_or_set_aside(const std::filesystem::path& tree, const RemoveOptions& options);

// Deletes each tree with `remove_tree` (a link is removed, never followed; nothing on another
// device than the tree's folder is entered), logging its own lines with the folder's path; a failure is logged
// too, and the next start finds the tree again. Blocking; returns as soon as `stopping` answers
// true (asked between entries), leaving the rest for the next start.
void remove_set_aside(const std::vector<SetAsideTree>& trees, const std::function<bool()>& stopping = {});
// The removal of one tree, as `remove_set_aside` makes it (through the folder it was renamed in
// when that is held, by its path otherwise), logging nothing: for a removal whose caller answers
// with its outcome.
TreeRemoval remove_aside(const SetAsideTree& tree, const std::function<bool()>& stopping = {});

}  // namespace launcher_core::fs
