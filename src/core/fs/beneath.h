// Opening, making, renaming and removing below a held stage folder (fs/stage.h) without ever
// following a link, crossing a mount point or leaving it. The hold guards the stage folder itself;
// what the work makes below it is reached from the hold's descriptor one name at a time, so that a
// link or a mount another program puts in place of a folder the work made is met, never followed:
// the call fails with ELOOP (`met_link`) and nothing is written outside the stage. A path that is
// not below a live hold is reached as the plain call reaches it.
//
// The kernel resolves the whole path at once where it can (openat2 with RESOLVE_BENEATH,
// RESOLVE_NO_SYMLINKS and RESOLVE_NO_XDEV). Whether it can is decided once a run, by an openat2 of
// the first folder asked of: refused (ENOSYS on an older kernel, EPERM under a syscall filter that
// does not know the call), every open of the run goes step by step instead, each name opened from
// the one above with O_NOFOLLOW and what it reached compared with the folder's mount (its mount id
// where the system tells it, else its device), so the refusals are the same either way.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "base/fd.h"
#include "base/result.h"
#include "core/fs/entry.h"

namespace launcher_core::fs::beneath {

// How a path below a folder is resolved: `Kernel` by openat2 where this run has it (above), else as
// `Stepwise`: one name at a time with O_NOFOLLOW.
enum class Resolve { Kernel, Stepwise };

// How `open_at` takes the way below its folder.
struct Way {
  Resolve resolve = Resolve::Kernel;
  // Whether a mount point on the way (or at the name) is entered: never below a hold; a player's
  // own folder that is read (a copy's source) keeps the mounts the player put in it.
  bool cross_mounts = false;
};

// Whether `ec` is the refusal of a link or a mount point (or a way out of the folder: `..` above
// it, an absolute name) met on the way below a folder.
bool met_link(const std::error_code& ec);

// Opens `rel` (relative, no `..` above the folder) below the folder `dir` with `flags` (O_CLOEXEC
// added; `mode` for a file made by O_CREAT): no link on the way or at the name is followed, and
// (unless `way` crosses mounts) no mount point entered. Step by step a file mounted on the very
// name opened is refused once opened, before an O_TRUNC empties it; the kernel's way refuses it
// before it opens.
Result<Fd, std::error_code> open_at(int dir, const std::filesystem::path& rel, int flags, mode_t mode = 0, Way way = {});

// Makes the folder `rel` and each missing folder above it below `dir` (new ones `mode`, less the
// umask), each reached without following a link or entering a mount point; the deepest, opened
// (O_PATH).
Result<Fd, std::error_code> make_folders_at(int dir, const std::filesystem::path& rel, mode_t mode);

// The forms by path. A path below a live hold is reached from the hold's descriptor as above; any
// other path as the plain call reaches it (`open(2)`, `mkdir(2)`, `renameat2(2)`, `unlink(2)`).
Result<Fd, std::error_code> open(const std::filesystem::path& p, int flags, mode_t mode = 0);
// `p` and its missing parents, each new one `mode` (less the umask); existing folders stay.
std::error_code make_folders(const std::filesystem::path& p, mode_t mode = 0777);
// `p` itself (EEXIST when something is there); its parent must be there.
std::error_code make_folder(const std::filesystem::path& p, mode_t mode);
// renameat2(2) of `from` to `to` with `flags` (0 or RENAME_NOREPLACE).
std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to, unsigned flags = 0);
// unlink(2) of `p`.
std::error_code unlink(const std::filesystem::path& p);
// The bytes of the file `from` (opened as it is) as the whole content of the file `to` (made, or
// emptied, `mode` less the umask for a new one).
std::error_code copy_file(const std::filesystem::path& from, const std::filesystem::path& to, mode_t mode = 0666);

// A folder the work made below a held stage, about to be moved out of it (`from`): its entry when
// a real folder of its folder's mount stands there (reached as above), else the refusal (ELOOP: a
// link, a mount point or anything else put in its place).
Result<Entry, std::error_code> made_folder(const std::filesystem::path& from);
// After the rename of `from` to `to` (out of the stage): whether `to` is the folder `made` as the
// work made it, not something put in its place between the look and the rename, and holding no
// link and no mount point (what work in a stage publishes never holds one: a copy, an import, a
// pack make none; out of the stage nothing there changes it any more). When it is not, it goes back to `from` (a link
// that cannot is removed, only the link itself) and the move is refused (ELOOP).
std::error_code moved_out(const std::filesystem::path& from, const std::filesystem::path& to, const Entry& made);

// The folder `p`'s name lies in, opened (O_PATH) as above, and the name: for the calls that take a
// folder and a name (`fstatat`, `mkdirat`, `renameat2`, ...). For a path below no hold the folder is
// opened by its path.
struct Place {
  Fd dir;
  std::string name;
};
Result<Place, std::error_code> place_of(const std::filesystem::path& p);

// Forgets this run's decision on openat2: the next open decides again. Only for a test that
// refuses openat2 to a process of its own (after a fork) and looks at what the launcher does then.
void decide_again_for_test();

}  // namespace launcher_core::fs::beneath
