/*
 * Reduces the stored rollback record to its two pack versions and its time.
 */
#include "core/modpack/rollback_summary.h"

#include "core/modpack/update/rollback_record.h"

namespace launcher_core::modpack::update {

std::optional<PackRollbackSummary> read_pack_rollback_summary(const std::filesystem::path& instance_dir) {
  auto record = read_pack_rollback(instance_dir);
  // A failed read and an absent record both end as none.
  if (!record || !record.value()) return std::nullopt;
  const auto& r = *record.value();
  return PackRollbackSummary{r.from_pack_version, r.to_pack_version, r.created_at};
}

}  // namespace launcher_core::modpack::update
