// What the instance list shows of an instance's last modpack update that can be rolled back: the
// pack versions before and after it and when it was made, read from Orvi/pack-rollback.json.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.h"

namespace launcher_core::modpack::update {

struct PackRollbackSummary {
  std::string from_version;
  std::string to_version;
  double created_at = 0;
  bool operator==(const PackRollbackSummary&) const = default;
};
ORVI_JSON_RECORD(PackRollbackSummary, "PackRollbackSummary", ORVI_FIELD(from_version, "fromVersion"),
                 ORVI_FIELD(to_version, "toVersion"), ORVI_FIELD(created_at, "createdAt"))
constexpr std::string_view orvi_registry_module(const PackRollbackSummary*) { return "launcher_core::modpack::update"; }
constexpr std::string_view orvi_registry_doc(const PackRollbackSummary*) { return " 供界面展示的回滚摘要信息。"; }

// The summary of Orvi/pack-rollback.json in an instance folder; none when there is no record or
// it cannot be read.
std::optional<PackRollbackSummary> read_pack_rollback_summary(const std::filesystem::path& instance_dir);

}  // namespace launcher_core::modpack::update
