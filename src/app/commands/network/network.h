// The network commands: the live transfer status, the proxy test and the one-click fixes of a
// failure diagnosis.
#pragma once

#include <optional>
#include <string>

#include "app/error.h"
#include "app/state.h"
#include "core/json/json.h"
#include "core/net_diagnosis/diagnosis.h"
#include "base/result.h"

namespace launcher_app::commands::network {

// The answer of net_apply_quick_fix: every key written, null for what is absent.
struct QuickFixResult {
  bool applied = true;
  std::string message;
  std::optional<launcher_core::LocalText> message_text;  // the message as the interface words it
  std::optional<std::string> open_settings_section;
  std::optional<std::string> focus_setting_id;
  std::optional<std::string> retried_job_id;
  bool operator==(const QuickFixResult&) const = default;
};
ORVI_JSON_RECORD(QuickFixResult, "QuickFixResult", ORVI_FIELD(applied, "applied"), ORVI_FIELD(message, "message"),
                 ORVI_FIELD(message_text, "messageText", launcher_core::json::kDefault | launcher_core::json::kSkipIfEmpty),
                 ORVI_FIELD(open_settings_section, "openSettingsSection"),
                 ORVI_FIELD(focus_setting_id, "focusSettingId"), ORVI_FIELD(retried_job_id, "retriedJobId"))
constexpr std::string_view orvi_registry_module(const QuickFixResult*) { return "launcher_app_lib::downloads"; }

// Carries out one fix of a failure diagnosis (the plan comes from core): changes and saves the
// download settings through the store's update, so a concurrent save is never lost (a switch to
// direct builds the new clients first and puts them in use after the save), clears the active
// diagnosis, retries the failed job when one is named and the fix ends in "AndRetry", and sends a
// fresh telemetry picture. A failed save ("settings.save_failed") or an unusable proxy
// ("network.invalid_proxy") changes nothing.
launcher_core::Result<QuickFixResult, AppError> apply_quick_fix(AppState& state,
                                                               launcher_core::net::diagnosis::QuickFixAction action,
                                                               std::optional<std::string> job_id);

}  // namespace launcher_app::commands::network
