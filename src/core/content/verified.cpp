#include "core/content/verified.h"

#include "base/log.h"
#include "core/content/timeline.h"

namespace launcher_core::content::snapshot {

Status<ContentError> record_verified_snapshot(const ContentPaths& paths, FileHashes& hashes, const Clock& clock) {
  ORVI_TRY(s, capture_snapshot(paths, hashes, true, clock));
  if (auto w = write_snapshot(snapshot_file_path(paths.home_dir()), s, clock); !w) return err(ContentError::write(w.error()));
  timeline::mark_verified_playable(paths.home_dir(), s, clock);
  log::info("launcher_core::content::snapshot", "已记下能玩的状态", {{"files", std::to_string(s.files.size())}});
  return ok_unit();
}

Result<std::optional<RollbackOffer>, ContentError> crash_rollback_offer(const ContentPaths& paths, FileHashes& hashes,
                                                                        const KnownIdentities& identities,
                                                                        const Clock& clock) {
  auto target = read_snapshot(paths.home_dir());
  if (!target) return std::optional<RollbackOffer>{};
  ORVI_TRY(current, capture_snapshot(paths, hashes, false, clock));
  if (diff_snap_files(target->files, current.files).empty()) return std::optional<RollbackOffer>{};
  auto changes = snapshot_changes(*target, current, identities);
  if (changes.empty()) return std::optional<RollbackOffer>{};
  return std::optional<RollbackOffer>(RollbackOffer{target->verified, target->at, std::move(changes)});
}

}  // namespace launcher_core::content::snapshot
