// The failures of the Microsoft sign-in. Every sign-in operation fails with exactly one
// AuthErrorKind and no text of its own; the command layer turns a kind into its code and its
// Chinese message. AuthError is what the account operations (refresh, storing a sign-in) return:
// a kind, or one of the account-level failures (no account, lost sign-in, the vault, the file).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace launcher_core::auth {

enum class AuthErrorKind {
  AppUnavailable,     // no usable client id
  Cancelled,          // stopped through a cancellation token
  Timeout,
  Declined,           // the identity platform or the browser reported "access_denied"
  Relogin,
  XboxProfile,
  XboxBanned,
  XboxRegion,
  XboxChild,
  AccountRestricted,
  AppDenied,
  NoEntitlement,      // the account does not own the game
  NoProfile,
  RateLimited,
  SkinInvalid,
  VerifyFailed,       // an unusable reply
  ServiceFailed,      // a network failure other than a time-out, or a server error
  CallbackUnavailable,
};

// "auth.timeout" and so on; Cancelled and Declined share "auth.cancelled", VerifyFailed and
// ServiceFailed share "auth.verify_failed".
std::string_view kind_code(AuthErrorKind kind);
std::string_view kind_message(AuthErrorKind kind);
// Whether a failed refresh of this kind means the player has to sign in again (else the account
// shows a network error).
bool kind_needs_relogin(AuthErrorKind kind);

// A failure of the credential vault; the text says what failed (never a token).
struct VaultError {
  std::string text;
};

// A failure of the account list: an unknown account, or accounts.json could not be written.
struct StoreError {
  enum class Kind { NotFound, SaveFailed };
  Kind kind = Kind::NotFound;
  std::string detail;  // SaveFailed: the write error's text
};

struct AuthError {
  enum class Variant { NoAccount, Relogin, AccountChanged, Failure, Vault, Store };
  Variant variant = Variant::Failure;
  AuthErrorKind kind = AuthErrorKind::VerifyFailed;  // Failure only
  std::optional<VaultError> vault;                  // Vault only
  std::optional<StoreError> store;                  // Store only

  static AuthError failure(AuthErrorKind k) { return AuthError{Variant::Failure, k, {}, {}}; }
  static AuthError relogin() { return AuthError{Variant::Relogin, AuthErrorKind::Relogin, {}, {}}; }
  static AuthError no_account() { return AuthError{Variant::NoAccount, AuthErrorKind::Relogin, {}, {}}; }
  static AuthError account_changed() { return AuthError{Variant::AccountChanged, AuthErrorKind::Relogin, {}, {}}; }
  static AuthError vault_error(VaultError e) { return AuthError{Variant::Vault, {}, std::move(e), {}}; }
  static AuthError store_error(StoreError e) { return AuthError{Variant::Store, {}, {}, std::move(e)}; }
};

// The text of the lost-sign-in variant.
inline constexpr std::string_view kReloginText = "登录信息已失效，请重新登录 Microsoft 账号";

}  // namespace launcher_core::auth
