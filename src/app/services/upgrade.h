// The version switch in the running application: the pre-check under a cancellable request id
// (the plan kept under a one-time token), and the switch job "instance-upgrade:<source id>",
// which holds the source instance's game-directory turn (taken without waiting) and a claim on
// the instance for its whole life. Core logic lives in core/upgrade.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/error.h"
#include "app/state.h"
#include "base/result.h"
#include "core/instance/records.h"
#include "core/json/json.h"
#include "core/upgrade/records.h"
#include "core/upgrade/requests.h"
#include "core/upgrade/switch.h"

namespace launcher_app::services {

struct UpgradeChoice {
  std::string token;
  launcher_core::upgrade::UpgradePreview preview;
};
ORVI_JSON_RECORD(UpgradeChoice, "UpgradeChoice", ORVI_FIELD(token, "token", launcher_core::json::doc(" 一次性令牌，确认执行升级时传回")),
                 ORVI_FIELD(preview, "preview"))
constexpr std::string_view orvi_registry_module(const UpgradeChoice*) { return "launcher_app_lib::instances"; }

struct UpgradeStarted {
  std::string job_id;
  std::string instance_id;
};
ORVI_JSON_RECORD(UpgradeStarted, "UpgradeStarted", ORVI_FIELD(job_id, "jobId"),
                 ORVI_FIELD(instance_id, "instanceId", launcher_core::json::doc(" 目标实例 ID（原地模式为原 ID，克隆模式为预分配的新 ID）")))
constexpr std::string_view orvi_registry_module(const UpgradeStarted*) { return "launcher_app_lib::instances"; }

// The writer of the switched instance's record, when a module put one in `module_services` (the
// test build's failing writer); none: the instance record is written as usual.
struct UpgradeRecordWriter {
  launcher_core::upgrade::RecordWriter write;
};

// The state's maps (made and kept on first use when the module did not put them).
std::shared_ptr<launcher_core::upgrade::PreviewRequests> upgrade_preview_requests(AppState& state);
std::shared_ptr<launcher_core::upgrade::UpgradePlans> upgrade_plans(AppState& state);

// The command error of an upgrade error.
AppError app_error_from_upgrade_error(const launcher_core::upgrade::UpgradeError& e);

// The pre-check (blocking): loads the instance, registers the request id, runs the check, keeps
// the plan.
launcher_core::Result<UpgradeChoice, AppError> run_upgrade_preview(
    AppState& state, const std::string& instance_id, const std::string& game_version,
    const std::optional<launcher_core::instance::LoaderRef>& loader, const std::optional<std::string>& request_id);

// Takes the plan out of its token ("upgrade.expired" when it is not held), checks the instance,
// takes its game-directory turn without waiting and starts the switch job.
launcher_core::Result<UpgradeStarted, AppError> start_upgrade(AppState& state, const std::string& token,
                                                             const launcher_core::upgrade::UpgradeOptions& options);

}  // namespace launcher_app::services
