// Download leftovers: the partial files interrupted downloads leave beside their targets
// ("<name>.part", "<name>.part.meta", "<name>.part.s<digits>"). The search looks at files in the
// game directory itself, enters only its folders ".qorn-tmp", ".qorn-store", "libraries",
// "assets", "versions" and "instances", and goes at most eight levels below the game directory.
// It is the one walk of fs/walk.h: each folder is opened from its parent without following a
// link and checked to be the folder it looked at, nothing that leads out of its folder (a link,
// or a folder or file something is mounted on, bind mounts included) is entered, counted or
// deleted, and a leftover is deleted by its name in the folder so opened; so a folder swapped for
// a link, or a bind mount, while it walks is never entered.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "core/fs/own_work.h"

namespace launcher_core::fs {

struct LeftoverCount {
  uint64_t bytes = 0;
  uint64_t files = 0;
};

bool is_download_leftover(std::string_view file_name);

struct LeftoverWalk {
  uint64_t min_age_secs = 0;
  bool remove = false;  // count only, or delete (a file already gone counts as deleted)
  int64_t now_unix_secs = 0;
  // Leftovers it answers true for are neither counted nor deleted.
  std::function<bool(const std::filesystem::path&)> keep;
  // Asked between entries (and between the retries of a deletion): true ends the walk there.
  std::function<bool()> stopping;
};
// The one walk of the leftovers, for the storage page's scan and clean and the start-up sweep:
// what it counts with `remove` off is what it deletes with `remove` on.
LeftoverCount walk_download_leftovers(const std::filesystem::path& game_dir, const LeftoverWalk& walk);

// Counts (remove false) or removes (remove true, with the retrying removal; a file already gone
// counts as removed) the leftovers at least `min_age_secs` old. Never fails; unreadable folders
// and files are skipped. Blocking.
LeftoverCount clean_download_leftovers(const std::filesystem::path& game_dir, uint64_t min_age_secs, bool remove,
                                       const Clock& clock = system_clock());

// Whether a file name is that of an installer processor's output staged beside its place: the
// atomic writer's temporary name for the place (atomic.h) followed by the place's extension
// (".<library>.jar.<32 hex>.tmp.jar").
bool is_staged_output_name(std::string_view file_name);

// Deletes the staged processor outputs left in `dir` and its folders down to `max_depth` levels
// below (0: only `dir` itself) that no record tells as this launcher's (another launcher's on the
// same libraries, or an earlier version's): only those last changed `kLeftoverAge` or more before
// `now_unix_ms` (fs/set_aside.h; compared to the nanosecond, so one of a running install is never
// taken by a rounding). The files, and the staged output folders (".<folder>.<32 hex>.tmp", such
// as "libraries/.libraries.<32 hex>.tmp", or one at the top of the game folder that earlier
// versions staged there), each removed whole without leaving `dir`. `dir` itself may be reached
// through a link (a libraries folder kept on another disk); below it the walk is the leftovers
// walk's. Each removal is logged. Returns how many went. Blocking; `stopping` ends it between
// entries.
size_t sweep_staged_outputs(const std::filesystem::path& dir, int max_depth, int64_t now_unix_ms,
                            const std::function<bool()>& stopping = {});

// The start's age sweep of staged outputs (`sweep_staged_outputs`) over every place where
// installer processors stage in the game folder `game_dir`: right in it, its `libraries` (which
// may be a link to another disk) down to 32 levels, and `versions` one level down. Returns how
// many went.
size_t sweep_game_staged_outputs(const std::filesystem::path& game_dir, int64_t now_unix_ms,
                                 const std::function<bool()>& stopping = {});

// The kinds of the launcher's own work that staged outputs are (fs/own_work.h), in the places of
// the sweep above only, each as deep as the sweep goes (a record naming an entry anywhere else in
// the game folder, a world's folder among them, is no claim): a file of `is_staged_output_name`,
// and a folder of the atomic writer's temporary name (a staged folder).
std::vector<OwnKind> staged_output_kinds(const std::filesystem::path& game_dir);

// Deletes the staged outputs the launcher's last run recorded and was cut off in (the claims of
// `staged_output_kinds`), whatever their age, each record dropped once its entry is gone, each
// removal staying inside the place it was claimed in. Returns how many went. Blocking; `stopping`
// ends it between entries.
size_t take_own_staged_outputs(OwnWork& own, const std::filesystem::path& game_dir,
                               const std::function<bool()>& stopping = {});

// The start-up sweep of orphan download segments: waits until 15 s after `started` (through
// `wait`, which answers false when the program is stopping), then removes leftovers older than
// 72 hours, logging "启动后台清理孤儿分段碎片完成" with the counts when it removed any; a quit
// (`stopping`) ends it between entries, and a walk that fails itself (it threw) ends it silently,
// removing nothing more. Blocking: run it as a detached task on the blocking pool.
LeftoverCount orphan_segment_sweep(const std::filesystem::path& game_dir,
                                   const std::function<bool(std::chrono::milliseconds)>& wait,
                                   const Clock& clock = system_clock(), const std::function<bool()>& stopping = {});

}  // namespace launcher_core::fs
