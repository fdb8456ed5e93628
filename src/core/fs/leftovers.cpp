/*
 * Cleans up what interrupted work left in the game folder, in two families. Partial downloads are
 * told by name and age in `walk_download_leftovers`, which the clean and the start-up sweep both
 * call with their own settings. Staged installer outputs go two ways: the age sweep takes old ones
 * by name, while `take_own_staged_outputs` takes recorded ones at any age. Both ways draw their
 * places from `kStagedPlaces`, so a change to that table moves them together. Single failures are
 * skipped or logged and the work goes on.
 */
#include "core/fs/leftovers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <iterator>
#include <string_view>

#include "base/log.h"
#include "core/barrier.h"
#include "core/fs/atomic.h"
#include "core/fs/entry.h"
#include "core/fs/own_work.h"
#include "core/fs/remove_tree.h"
#include "core/fs/set_aside.h"
#include "core/fs/walk.h"

namespace launcher_core::fs {

namespace fsys = std::filesystem;

namespace {
// Stops at the largest value instead of wrapping: UINT64_MAX - 1 plus 5 gives UINT64_MAX, so a
// total never turns small again.
uint64_t add_sat(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// Folders right in the game folder have depth 0, so depths 0 to 7 may be entered, which makes
// eight levels.
constexpr int kDeepest = 8;

// Exact, case-sensitive match, asked only for folders right in the game folder; below these, depth
// alone decides.
bool entered_at_top(std::string_view name) {
  for (const char* allowed : {".qorn-tmp", ".qorn-store", "libraries", "assets", "versions", "instances"})
    if (name == allowed) return true;
  return false;
}

// Deletes `name` in the folder open at `dir_fd` with the retry schedule; gone already counts.
bool unlink_with_retry(int dir_fd, const char* name, const std::function<bool()>& stopping) {
  const std::error_code ec = atomic::retry_on_schedule(
      [&]() -> std::error_code {
        // Asked before each attempt, so a stop during the retries ends them with an error and the
        // file is not counted as deleted.
        if (stopping && stopping()) return atomic::cancelled_error();
        return ::unlinkat(dir_fd, name, 0) == 0 ? std::error_code{} : std::error_code{errno, std::generic_category()};
      },
      true);
  return !ec;
}

}  // namespace

bool is_download_leftover(std::string_view name) {
  if (name.ends_with(".part") || name.ends_with(".part.meta")) return true;
  // The last ".part.s" counts, and only digits may follow it: "a.jar.part.s12" leaves "12" and
  // matches, while "a.jar.part.s" and "a.jar.part.s1x" do not.
  auto pos = name.rfind(".part.s");
  if (pos == std::string_view::npos) return false;
  std::string_view digits = name.substr(pos + 7);
  if (digits.empty()) return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  return true;
}

LeftoverCount walk_download_leftovers(const fsys::path& game_dir, const LeftoverWalk& walk) {
  LeftoverCount out;
  walk_tree(game_dir,
            {.enter = [](std::string_view name, int depth) { return depth == 0 ? entered_at_top(name) : depth < kDeepest; },
             .file =
                 [&](int dir_fd, const char* name, const Entry& seen, const fsys::path& folder) {
                   if (!S_ISREG(seen.mode) || !is_download_leftover(name)) return;
                   // A file dated in the future is left alone. This check must stay ahead of the
                   // next line, where a negative difference cast to unsigned would look like an
                   // enormous age.
                   if (seen.modified > walk.now_unix_secs) return;
                   if (static_cast<uint64_t>(walk.now_unix_secs - seen.modified) < walk.min_age_secs) return;
                   if (walk.keep && walk.keep(folder / name)) return;
                   // Runs before the counting, so with `remove` on the totals hold only files that
                   // are gone, not those whose deletion failed.
                   if (walk.remove && !unlink_with_retry(dir_fd, name, walk.stopping)) return;
                   out.bytes = add_sat(out.bytes, seen.size);
                   out.files = add_sat(out.files, 1);
                 },
             .stopping = walk.stopping});
  return out;
}

bool is_staged_output_name(std::string_view name) {
  // "." + <place's name> + "." + 32 hex + ".tmp" + <place's extension>
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  // For ".a.jar.<32 hex>.tmp.jar" the extension is ".jar", the temporary name is ".a.jar.<32
  // hex>.tmp", and cutting the leading dot and the last 37 characters leaves the place "a.jar",
  // which ends in ".jar" as it must.
  const std::string_view ext = name.substr(dot);
  const std::string_view temp = name.substr(0, dot);
  // Has to come before the cut below, which relies on the temporary name's fixed tail being there.
  if (!atomic::is_temp_file_name(temp)) return false;
  const std::string_view place = temp.substr(1, temp.size() - 1 - (1 + 32 + 4));
  // The place must be longer than the extension: a place that is nothing but ".jar" is refused.
  return place.size() > ext.size() && place.ends_with(ext);
}

namespace {

void log_staged_removed(const fsys::path& path) {
  log::info("launcher_core::fs", "清理了安装处理器中断时留下的文件", {{"file", path.string()}});
}

void log_staged_failed(const fsys::path& path, const std::error_code& ec) {
  log::warn("launcher_core::fs", "清理安装处理器留下的文件失败", {{"file", path.string()}, {"error", ec.message()}});
}

// Whether an entry last changed at `seen` is at least `kLeftoverAge` old at `now_unix_ms`.
bool old_enough(const Entry& seen, int64_t now_unix_ms) {
  constexpr int64_t kNsPerMs = 1'000'000;
  // Worked out in 128 bits, since seconds or milliseconds from a odd file time or clock could
  // overflow 64 bits once turned into nanoseconds. An entry dated in the future gets a negative
  // age and is never old enough.
  const __int128 now_ns = static_cast<__int128>(now_unix_ms) * kNsPerMs;
  const __int128 changed_ns = static_cast<__int128>(seen.modified) * 1'000'000'000 + seen.modified_nsec;
  const __int128 age_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(kLeftoverAge).count();
  return now_ns - changed_ns >= age_ns;
}

}  // namespace

size_t sweep_staged_outputs(const fsys::path& dir, int max_depth, int64_t now_unix_ms,
                            const std::function<bool()>& stopping) {
  size_t removed = 0;
  // A staged output folder: taken whole, staying in `dir` (a stop leaves the rest for the next start).
  const auto take_folder = [&](const char* name, const Entry& seen, const fsys::path& folder) {
    // Answers true once a removal was tried, even if it failed or was stopped; `removed` grows
    // only when the whole folder went. A removal that neither finished nor reports an error is not
    // logged.
    if (!atomic::is_temp_file_name(name) || !old_enough(seen, now_unix_ms)) return false;
    const auto rm = remove_tree(folder / name, {.within = dir, .stopping = stopping});
    if (rm.removed()) {
      ++removed;
      log_staged_removed(folder / name);
    } else if (rm.error) {
      log_staged_failed(folder / name, rm.error);
    }
    return true;
  };
  walk_tree(dir,
            {.enter = [max_depth](std::string_view, int depth) { return depth < max_depth; },
             .file =
                 [&](int dir_fd, const char* name, const Entry& seen, const fsys::path& folder) {
                   // A younger one may be a running installer's.
                   if (!S_ISREG(seen.mode) || !is_staged_output_name(name) || !old_enough(seen, now_unix_ms)) return;
                   // Tried once, without the retry schedule. A file that vanished meanwhile is
                   // neither counted nor logged as a failure.
                   if (::unlinkat(dir_fd, name, 0) == 0) {
                     ++removed;
                     log_staged_removed(folder / name);
                   } else if (errno != ENOENT) {
                     log_staged_failed(folder / name, std::error_code(errno, std::generic_category()));
                   }
                 },
             .stopping = stopping,
             .take = take_folder});
  return removed;
}

namespace {

// Where installer processors stage their outputs, and so where the age sweep looks and where a
// record of one counts: right in the game folder (the staged folders earlier versions made
// there), the shared libraries down to 32 levels, and the versions' folders one level down (a
// version's own files). Nowhere else: not in an instance, not in a world.
struct StagedPlace {
  std::string_view folder;  // below the game folder; empty: the game folder itself
  int depth;                // how many levels of folders below it the sweep enters
};
// Both the age sweep and the record claims read this table, so a place added here is searched by
// the one and accepted by the other.
constexpr StagedPlace kStagedPlaces[] = {{"", 0}, {"libraries", 32}, {"versions", 1}};

fsys::path staged_folder(const fsys::path& game_dir, const StagedPlace& place) {
  return place.folder.empty() ? game_dir : game_dir / place.folder;
}

}  // namespace

size_t sweep_game_staged_outputs(const fsys::path& game_dir, int64_t now_unix_ms, const std::function<bool()>& stopping) {
  size_t removed = 0;
  for (const auto& place : kStagedPlaces) {
    // Each sweep watches `stopping` itself; this check keeps the next place from being started
    // after a stop.
    if (stopping && stopping()) break;
    removed += sweep_staged_outputs(staged_folder(game_dir, place), place.depth, now_unix_ms, stopping);
  }
  return removed;
}

std::vector<OwnKind> staged_output_kinds(const fsys::path& game_dir) {
  // Captures the game folder by value because the function is stored in the returned kinds and may
  // run after this call has ended.
  const auto places = [game_dir] {
    std::vector<OwnPlace> out;
    for (const auto& place : kStagedPlaces) {
      const size_t most = static_cast<size_t>(place.depth) + 1;  // the folders entered, then the entry
      out.push_back({staged_folder(game_dir, place), place.depth > 0, [most](const fsys::path& steps) {
                       return static_cast<size_t>(std::distance(steps.begin(), steps.end())) <= most;
                     }});
    }
    return out;
  };
  return {{.name = "staged-output", .named = is_staged_output_name, .shape = OwnKind::Shape::File, .places = places},
          {.name = "staged-folder", .named = atomic::is_temp_file_name, .shape = OwnKind::Shape::Folder, .places = places}};
}

size_t take_own_staged_outputs(OwnWork& own, const fsys::path& game_dir, const std::function<bool()>& stopping) {
  size_t removed = 0;
  for (const auto& kind : staged_output_kinds(game_dir)) {
    for (const auto& claim : own.claims(kind)) {
      // Returning here leaves the remaining records unsettled, so their entries can still be
      // claimed later.
      if (stopping && stopping()) return removed;
      // Through the folder it was checked in, by its name there.
      const HeldFolderRef folder = own.hold(claim);
      if (!folder) continue;  // kept for the next start
      if (kind.shape == OwnKind::Shape::Folder) {
        // The path goes through the held folder's descriptor, and the same folder is the limit, so
        // the removal works in the folder that was checked even if its name now leads elsewhere.
        const auto rm = remove_tree(folder->reached() / claim.entry.filename(), {.within = folder->reached(), .stopping = stopping});
        if (!rm.removed()) {
          if (rm.error) log_staged_failed(claim.entry, rm.error);
          continue;  // kept for the next start
        }
      } else {
        // A file already gone counts as removed, so its record is dropped too instead of staying
        // for good.
        const bool gone = ::unlinkat(folder->fd(), claim.entry.filename().c_str(), 0) == 0 || errno == ENOENT;
        // Taken right after the call, before logging can change errno; it means something only
        // when `gone` is false.
        const std::error_code failed(errno, std::generic_category());
        if (!gone) {
          log_staged_failed(claim.entry, failed);
          continue;
        }
      }
      ++removed;
      log_staged_removed(claim.entry);
      // Comes last: settling before the deletion would lose the record of an entry that is still
      // there if the run were cut off in between.
      own.settle(claim);
    }
  }
  return removed;
}

LeftoverCount clean_download_leftovers(const fsys::path& game_dir, uint64_t min_age_secs, bool remove,
                                       const Clock& clock) {
  // Passes no `keep` and no `stopping`, so no leftover is exempt and the walk cannot be ended
  // early.
  return walk_download_leftovers(game_dir, {.min_age_secs = min_age_secs,
                                            .remove = remove,
                                            .now_unix_secs = static_cast<int64_t>(clock.now_unix_ms() / 1000),
                                            .keep = {},
                                            .stopping = {}});
}

LeftoverCount orphan_segment_sweep(const fsys::path& game_dir, const std::function<bool(std::chrono::milliseconds)>& wait,
                                   const Clock& clock, const std::function<bool()>& stopping) {
  // A false answer from `wait` means the program is stopping, so nothing is touched; with no
  // `wait` given the sweep starts at once.
  if (wait && !wait(std::chrono::seconds(15))) return {};
  // A sweep that fails itself (it threw) ends silently; the launcher goes on.
  const LeftoverCount removed =
      barrier::step("orphan-sweep", log::Level::Debug, "launcher_core::fs", {}, [&] {
        // The age is 72 hours in seconds (72 * 3600), which spares segments of downloads that were
        // active recently.
        return walk_download_leftovers(game_dir, {.min_age_secs = 259200,
                                                  .remove = true,
                                                  .now_unix_secs = static_cast<int64_t>(clock.now_unix_ms() / 1000),
                                                  .keep = {},
                                                  .stopping = stopping});
      }).value_or(LeftoverCount{});
  if (removed.files > 0)
    log::info("launcher_core::fs", "启动后台清理孤儿分段碎片完成",
              {{"files", std::to_string(removed.files)}, {"bytes", std::to_string(removed.bytes)}});
  return removed;
}

}  // namespace launcher_core::fs
