// The accounts' events: how far a Microsoft sign-in has come, and the health of an account's
// online session.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/auth/accounts.h"
#include "core/auth/chain.h"
#include "core/json/event.h"

namespace launcher_core::auth {

// These strings are the JSON form of the stages, so changing one changes what receivers must
// match, while renaming an enumerator does not.
ORVI_JSON_ENUM(AuthStage, {AuthStage::WaitingBrowser, "waitingBrowser"},
               {AuthStage::ExchangingToken, "exchangingToken"}, {AuthStage::AuthenticatingXbox, "authenticatingXbox"},
               {AuthStage::AuthorizingXsts, "authorizingXsts"}, {AuthStage::VerifyingMinecraft, "verifyingMinecraft"},
               {AuthStage::SyncingProfile, "syncingProfile"})
constexpr std::string_view orvi_registry_module(const AuthStage*) { return "launcher_core::auth"; }

struct AuthProgressUpdated {
  AuthStage stage = AuthStage::WaitingBrowser;
  // In seconds; empty when the event carries no expiry.
  std::optional<uint32_t> expires_in_secs;
};
// Each pair ties a snake_case member to its camelCase JSON key, so a member can be renamed without
// changing the JSON.
ORVI_JSON_RECORD(AuthProgressUpdated, "AuthProgressUpdated", ORVI_FIELD(stage, "stage"),
                 ORVI_FIELD(expires_in_secs, "expiresInSecs"))
constexpr std::string_view orvi_registry_module(const AuthProgressUpdated*) { return "launcher_app_lib::events"; }
constexpr std::string_view orvi_registry_doc(const AuthProgressUpdated*) {
  // The text speaks of a bar with four steps while AuthStage has six values, so stages and steps
  // do not match one to one.
  return " 微软登录进行到了哪一步（界面的四步进度条用）";
}
ORVI_EVENT(AuthProgressUpdated, " 微软登录进行到了哪一步")

struct AccountHealthUpdated {
  std::string account_id;
  AccountHealthStatus status = AccountHealthStatus::Unknown;
  // Milliseconds in a double, which holds whole numbers exactly up to 2^53; a present-day Unix
  // time is about 1.7e12.
  std::optional<double> verified_at_ms;
  // Separate from status, so a receiver can show the state even when no code is given.
  std::optional<std::string> error_code;
};
ORVI_JSON_RECORD(AccountHealthUpdated, "AccountHealthUpdated", ORVI_FIELD(account_id, "accountId"),
                 ORVI_FIELD(status, "status"), ORVI_FIELD(verified_at_ms, "verifiedAtMs"),
                 ORVI_FIELD(error_code, "errorCode"))
constexpr std::string_view orvi_registry_module(const AccountHealthUpdated*) { return "launcher_app_lib::events"; }
constexpr std::string_view orvi_registry_doc(const AccountHealthUpdated*) {
  return " 账号在线会话的状态变了：正在准备和验证、就绪、要重新登录，或因网络没验证成";
}
ORVI_EVENT(AccountHealthUpdated, " 账号在线会话的状态变了")

}  // namespace launcher_core::auth
