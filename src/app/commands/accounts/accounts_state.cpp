/*
 * Builds the account view that the commands answer with, and turns sign-in failures into AppError
 * codes and texts for the player. accounts_state starts from a snapshot of the accounts file and
 * adds the client id, vault and health facts read from the same service. The error functions form
 * a chain: login_app_error hands authentication failures to auth_app_error, which passes vault,
 * store and kind failures to the function for each, so a failure keeps its code whichever function
 * meets it first.
 */
#include "app/commands/accounts/accounts_state.h"

#include "app/logging.h"

namespace launcher_app::accounts {

namespace auth = launcher_core::auth;

AccountsState accounts_state(const auth::AccountsService& service) {
  AccountsState out;
  auth::AccountsFile file = service.snapshot();
  out.selected = file.selected;
  out.accounts = std::move(file.accounts);
  const auth::ClientIdChoice client_id = service.client_id_choice();
  out.microsoft_available = auth::microsoft_client_id(client_id.id).ok();
  out.client_id_source = client_id.source;
  out.client_id_environment_invalid = client_id.environment_invalid;
  out.onboarding = service.onboarding();
  // One test sets two fields: a SecretService vault gives secretService with remembered true, and
  // any other kind gives memory with remembered false.
  const bool system_store = service.vault().kind() == auth::CredentialVault::Kind::SecretService;
  out.security.credential_store = system_store ? CredentialStore::SecretService : CredentialStore::Memory;
  out.security.remembered = system_store;
  out.security.read_only = service.read_only();
  // Only accounts that are in the list.
  for (auto& [id, view] : service.health())
    for (const auto& a : out.accounts)
      if (a.id == id) out.health.emplace(id, view);
  return out;
}

AppError vault_app_error(const auth::VaultError& error) {
  // The cause goes to the log alone; the player gets a fixed text without it.
  log_warn("launcher_app_lib::accounts", "Microsoft 登录凭据读写失败", {debug_field("error", error.text)});
  return AppError::make("auth.vault", "无法保存或读取登录信息，请重启启动器后重试");
}

AppError accounts_app_error(const auth::StoreError& error) {
  if (error.kind == auth::StoreError::Kind::NotFound) return AppError::make("accounts.not_found", "找不到这个账户");
  return AppError::make("accounts.save_failed", "保存账户失败");
}

AppError auth_kind_error(auth::AuthErrorKind kind) {
  return AppError::make(std::string(auth::kind_code(kind)), std::string(auth::kind_message(kind)));
}

AppError auth_app_error(const auth::AuthError& error) {
  using V = auth::AuthError::Variant;
  switch (error.variant) {
    case V::NoAccount: return AppError::make("auth.no_account", "请先使用 Microsoft 账号登录");
    case V::Relogin: return AppError::make("auth.relogin", std::string(auth::kReloginText));
    case V::AccountChanged: return AppError::make("auth.account_changed", "启动账户已更改，请重新启动");
    case V::Failure: return auth_kind_error(error.kind);
    // A missing payload is replaced by a default one, so an incomplete error still maps to the
    // vault code.
    case V::Vault: return vault_app_error(error.vault.value_or(auth::VaultError{}));
    case V::Store: return accounts_app_error(error.store.value_or(auth::StoreError{}));
  }
  // Reached only when the variant matches none of the cases above.
  return auth_kind_error(auth::AuthErrorKind::VerifyFailed);
}

AppError login_app_error(const auth::LoginError& error) {
  switch (error.kind) {
    case auth::LoginError::Kind::InProgress:
      return AppError::make("auth.login_in_progress", "已有 Microsoft 登录正在进行");
    case auth::LoginError::Kind::OpenBrowser: return AppError::make("auth.open_browser", "无法打开 Microsoft 登录页面");
    case auth::LoginError::Kind::Auth: return auth_app_error(error.auth);
  }
  return auth_app_error(error.auth);
}

}  // namespace launcher_app::accounts
