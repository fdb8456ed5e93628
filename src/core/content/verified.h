// The two moments around a play that use the snapshot file: after a play that reached a world and
// ended normally, the content is recorded as the verified snapshot (and the timeline marked); after
// a crash, the offer lists what changed since the snapshot, or nothing. Blocking.
#pragma once

#include <optional>
#include <vector>

#include "core/content/differences.h"

namespace launcher_core::content::snapshot {

struct RollbackOffer {
  bool verified = false;
  double at = 0;
  std::vector<OfferChange> changes;
  bool operator==(const RollbackOffer&) const = default;
};
ORVI_JSON_RECORD(RollbackOffer, "RollbackOffer",
                 ORVI_FIELD(verified, "verified", json::doc(" 快照是「正常玩过」的状态；否则只是「第一次改动之前」")),
                 ORVI_FIELD(at, "at", json::doc(" 快照是什么时候记的")),
                 ORVI_FIELD(changes, "changes", json::doc(" 从那以后改了什么")))
constexpr std::string_view orvi_registry_module(const RollbackOffer*) { return "launcher_core::content::snapshot"; }
constexpr std::string_view orvi_registry_doc(const RollbackOffer*) { return " 崩溃后给用户的提议：回到快照那时的样子。"; }

// Captures the content as verified, makes it the snapshot file and then marks the timeline.
Status<ContentError> record_verified_snapshot(const ContentPaths& paths, FileHashes& hashes,
                                              const Clock& clock = system_clock());
// What changed since the snapshot file's state; none without a snapshot or when no file differs.
Result<std::optional<RollbackOffer>, ContentError> crash_rollback_offer(const ContentPaths& paths, FileHashes& hashes,
                                                                        const KnownIdentities& identities,
                                                                        const Clock& clock = system_clock());

}  // namespace launcher_core::content::snapshot
