// linked-roots.json: the game folders of other launchers the player mounted, since when, the
// folder each path led to when it was mounted, and the versions of each taken away from the
// launcher; and the root id, the stable 16-digit handle of a folder (SipHash-1-3 with a zero key
// over its path key and one byte 0xFF).
//
// Readers never fail: a missing file is an empty list, an unreadable or damaged one an empty list
// with a warning. A writer (under the caller's roots lock) loads with `load_linked_roots_for_update`,
// which moves a damaged file aside as "<file>.corrupt-<ms>" before anything is saved over it and
// refuses the change when that is impossible, so one bad entry never wipes every mounted folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "core/external/mount_rules.h"
#include "core/fs/atomic.h"
#include "core/json/json.h"

namespace launcher_core::external {

inline constexpr std::string_view kLinkedRootsFile = "linked-roots.json";

struct StoredRoot {
  std::string path;  // as mounted, never normalised
  double added_at = 0;  // milliseconds since the Unix epoch
  std::vector<std::string> hidden;
  // The folder `path` reached when it was checked and mounted (`mount_form`); empty in the entries
  // of earlier versions, which had none.
  std::string resolved{};
  bool operator==(const StoredRoot&) const = default;
};
ORVI_JSON_RECORD(StoredRoot, "StoredRoot", ORVI_FIELD(path, "path"), ORVI_FIELD(added_at, "addedAt"),
                 ORVI_FIELD(hidden, "hidden", json::kDefault | json::kSkipIfEmpty),
                 ORVI_FIELD(resolved, "resolved", json::kDefault | json::kSkipIfEmpty))

struct RootsFile {
  std::vector<StoredRoot> roots;
  bool operator==(const RootsFile&) const = default;
};
ORVI_JSON_RECORD(RootsFile, "RootsFile", ORVI_FIELD(roots, "roots"))

// The entries in file order; never fails (see above).
std::vector<StoredRoot> load_linked_roots(const std::filesystem::path& file);
// The `path` of every entry, in file order.
std::vector<std::filesystem::path> load_linked_root_paths(const std::filesystem::path& file);

// The entry for a folder checked and mounted now: `root` as given, its resolved form beside it.
StoredRoot new_stored_root(const std::filesystem::path& root, double added_at);

// Why a remembered folder may not be used today, or nullopt when it may: the mount rules (a home
// or `/` remembered by an earlier version, a folder since replaced by a link to one), and `Moved`
// when its path no longer reaches the folder it reached when mounted (a folder since replaced by a
// link to any other). An entry without a resolved form gets the mount rules only.
std::optional<MountRefusal> stored_root_refusal(const StoredRoot& root, const MountGuards& guards);

// The entries that may still be mounted: an entry refused today (`stored_root_refusal`) is left
// out with a warning, and kept in the file.
std::vector<StoredRoot> usable_roots(std::vector<StoredRoot> roots, const MountGuards& guards);

// For a read-change-write under the roots lock: the entries, an empty list for a missing file,
// and for a file that exists but cannot be parsed an empty list after moving it aside. The text
// of the refusal when the file cannot be read or moved aside.
Result<std::vector<StoredRoot>, std::string> load_linked_roots_for_update(const std::filesystem::path& file,
                                                                          const Clock& clock = system_clock());

// The file's bytes: two-space pretty form, `addedAt` with a fractional part, one final line feed.
std::string linked_roots_text(const std::vector<StoredRoot>& roots);
Status<fs::atomic::JsonWriteError> save_linked_roots(const std::filesystem::path& file,
                                                     const std::vector<StoredRoot>& roots);

// SipHash-c-d of `bytes` under the key (k0, k1) (the key's bytes read little-endian).
std::uint64_t siphash(int c_rounds, int d_rounds, std::uint64_t k0, std::uint64_t k1, std::string_view bytes);
// SipHash-1-3 of `bytes` under the key (k0, k1).
std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view bytes);
// The root id of a folder: 16 lower-case hexadecimal digits.
std::string root_id(const std::filesystem::path& path);

// Appends `version` to `hidden` of every entry naming the same folder as `root` (once) and saves.
// A damaged file is moved aside first; the refusal's text when that or the save fails.
Status<std::string> hide_linked_version(const std::filesystem::path& file, const std::string& root,
                                        const std::string& version, const Clock& clock = system_clock());

}  // namespace launcher_core::external
