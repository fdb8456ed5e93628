// The account list as the interface sees it (AccountsState) and the mapping of the sign-in's
// failures to the AppError the commands answer.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/error.h"
#include "core/auth/accounts.h"
#include "core/auth/session.h"

namespace launcher_app {
struct AppState;
}

namespace launcher_app::accounts {

enum class CredentialStore { SecretService, Memory };
ORVI_JSON_ENUM(CredentialStore, {CredentialStore::SecretService, "secretService"}, {CredentialStore::Memory, "memory"})
constexpr std::string_view orvi_registry_module(const CredentialStore*) { return "launcher_app_lib::accounts"; }

// Where sign-ins are kept: the system's credential store, or memory for this run only.
struct AccountSecurity {
  CredentialStore credential_store = CredentialStore::Memory;
  bool remembered = false;  // refresh tokens outlive this run
  bool read_only = false;   // accounts.json could not be read: nothing is saved this run
  bool operator==(const AccountSecurity&) const = default;
};
ORVI_JSON_RECORD(AccountSecurity, "AccountSecurity", ORVI_FIELD(credential_store, "credentialStore"),
                 ORVI_FIELD(remembered, "remembered"), ORVI_FIELD(read_only, "readOnly"))
constexpr std::string_view orvi_registry_module(const AccountSecurity*) { return "launcher_app_lib::accounts"; }

struct AccountsState {
  std::optional<std::string> selected;
  std::vector<launcher_core::auth::Account> accounts;
  bool microsoft_available = false;  // a client id is set: the launcher can sign in with Microsoft
  // Where the client id comes from (none: nowhere), and whether ORVI_MSA_CLIENT_ID held no id.
  launcher_core::auth::ClientIdSource client_id_source = launcher_core::auth::ClientIdSource::None;
  bool client_id_environment_invalid = false;
  bool onboarding = false;           // the first-run guide should show
  AccountSecurity security;
  std::map<std::string, launcher_core::auth::AccountHealthView> health;
};
ORVI_JSON_RECORD(AccountsState, "AccountsState", ORVI_FIELD(selected, "selected"), ORVI_FIELD(accounts, "accounts"),
                 ORVI_FIELD(microsoft_available, "microsoftAvailable"),
                 ORVI_FIELD(client_id_source, "clientIdSource"),
                 ORVI_FIELD(client_id_environment_invalid, "clientIdEnvironmentInvalid"), ORVI_FIELD(onboarding, "onboarding"),
                 ORVI_FIELD(security, "security"), ORVI_FIELD(health, "health"))
constexpr std::string_view orvi_registry_module(const AccountsState*) { return "launcher_app_lib::accounts"; }

AccountsState accounts_state(const launcher_core::auth::AccountsService& service);

// "auth.vault" / "无法保存或读取登录信息，请重启启动器后重试", after the warning "Microsoft 登录凭据读写失败".
AppError vault_app_error(const launcher_core::auth::VaultError& error);
// "accounts.not_found" / "找不到这个账户", or "accounts.save_failed" / "保存账户失败".
AppError accounts_app_error(const launcher_core::auth::StoreError& error);
// A kind: its code and message; the account-level variants their own; detail null.
AppError auth_app_error(const launcher_core::auth::AuthError& error);
AppError auth_kind_error(launcher_core::auth::AuthErrorKind kind);
AppError login_app_error(const launcher_core::auth::LoginError& error);

}  // namespace launcher_app::accounts
