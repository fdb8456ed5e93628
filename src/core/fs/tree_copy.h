// The copy that stands in for a rename of a folder (fs/stage.h `rename_folder`) keeps what the
// rename keeps: every entry's permission bits, owner (where the system allows; a set-user-id or
// set-group-id bit only where both owner and group were kept, as a copy by hand does), access and
// modification times to the nanosecond (a folder's set once its own entries are in), extended
// attributes and POSIX ACLs (fs/extended_attributes.h: what the target refuses is logged once a
// copy, and never leaves a permission wider than the source's), a file's holes (only its data is
// written), the names of one inode as hard links of one copy, links as links (never followed),
// FIFOs and sockets as themselves. It walks as the launcher's one walk does
// (fs/walk.h): each folder opened from its parent without following a link and checked to be the
// one it looked at, one open folder per level and no recursion, whatever the depth. What is
// mounted inside the tree would stay behind a rename's source: the copy refuses such a tree
// (EXDEV) rather than copy through it. A stop is asked between entries and while a large file is
// copied. Blocking.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace launcher_core::fs {

// What a copy of a tree takes on the disk: each file's allocated blocks (never more than its
// length, so a sparse file counts its data alone), rounded up to `block`, each inode once however
// many names it has in the tree, and a block for every folder, link and other entry. A folder the
// measurer may not open (EACCES, EPERM) counts as a block: a copy of the tree ends at it and names
// it (`copy_tree`), whatever room there is. Asked for `unreadable`, the measure opens each file as
// the copy would (reading nothing) and names the first file it may not read or folder it may not
// open, as `copy_tree` does, so a caller can refuse the copy before a byte of it is written.
struct TreeMeasure {
  std::uint64_t bytes = 0;
  std::uint64_t entries = 0;
  std::error_code error;  // EXDEV for a mount inside, operation_canceled for a stop
  std::string unreadable;            // asked for: the first entry the copy could not read
  std::error_code unreadable_error;  // and why
};
enum class MeasureReads { No, FirstUnreadable };
TreeMeasure measure_tree(const std::filesystem::path& root, std::uint64_t block,
                         const std::function<bool()>& stopping = {}, MeasureReads reads = MeasureReads::No);

// Copies the folder `from` to `to`, which must not exist yet. The first failure (nothing more is
// copied then; what was made stays for the caller to remove), operation_canceled for a stop, or {}.
// A file the mover may not read or a folder it may not open (EACCES, EPERM) is named in
// `unreadable`, when given, relative to `from`; a folder's name ends in '/'.
std::error_code copy_tree(const std::filesystem::path& from, const std::filesystem::path& to,
                          const std::function<bool()>& stopping = {}, std::string* unreadable = nullptr);

// The room free for an ordinary writer on the file system of `dir` and its block size (all of it
// where the file system tells no size, as a ramfs); none when it cannot be read.
struct Room {
  std::uint64_t free_bytes = 0;
  std::uint64_t block = 4096;
};
bool room_at(const std::filesystem::path& dir, Room& out);

}  // namespace launcher_core::fs
