#include "core/modpack/rollback_summary.h"

#include "core/fs/json_read.h"

namespace launcher_core::modpack::update {

namespace {

// The three keys of the rollback record the summary needs; its other keys are skipped.
struct RollbackTimes {
  std::string from_pack_version;
  std::string to_pack_version;
  double created_at = 0;
};
ORVI_JSON_RECORD(RollbackTimes, "PackRollbackRecord", ORVI_FIELD(from_pack_version, "fromPackVersion"),
                 ORVI_FIELD(to_pack_version, "toPackVersion"), ORVI_FIELD(created_at, "createdAt"))

}  // namespace

std::optional<PackRollbackSummary> read_pack_rollback_summary(const std::filesystem::path& instance_dir) {
  auto bytes = fs::read_file_if_exists(instance_dir / "Orvi" / "pack-rollback.json");
  if (!bytes || !bytes.value()) return std::nullopt;
  auto record = json::from_json<RollbackTimes>(*bytes.value());
  if (!record) return std::nullopt;
  return PackRollbackSummary{record->from_pack_version, record->to_pack_version, record->created_at};
}

}  // namespace launcher_core::modpack::update
