// Getting a usable Minecraft session for a stored account without interaction (session refresh),
// storing the session of a finished browser sign-in as the selected account, and the browser
// sign-in itself. These own what the services chain leaves to its callers: the refresh lock, the
// vault entry, the check that the profile is still the account's, the account's name, skin and
// capes, the session cache and the health reports.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/auth/accounts.h"
#include "core/auth/callback.h"

namespace launcher_core::auth {

// A recent cached session, or a refresh-token grant run through the chain (under the refresh
// lock, at most 120 seconds, racing the token). Reports Verifying, then Ready, NeedsRelogin or
// NetworkError as the Parts of the health table say.
Result<MinecraftSession, AuthError> ensure_minecraft_session(AccountsService& service, const std::string& account_id,
                                                             const net::ClientHandle& client,
                                                             const jobs::CancelToken& cancel);

// The verification of one launch. A session a sign-in cached moments ago is taken out of the cache
// and used (no network); otherwise, under the refresh lock, the account's refresh token runs the
// chain online (at most 120 seconds, racing `cancel`), the rotated token is stored, the profile
// and a Ready health are recorded, and the session is not cached: the next launch verifies again.
// AccountChanged when the generation is no longer `generation` (before or after the chain) or
// another account is selected. Reports no health on a failure.
Result<MinecraftSession, AuthError> verify_for_launch(AccountsService& service, const std::string& account_id,
                                                      uint64_t generation, const net::ClientHandle& client,
                                                      const jobs::CancelToken& cancel);

// Stores a signed-in session: textures, vault entry, accounts.json with the account selected,
// the cached session and a Ready health. Returns the account's id. Cancellation is honoured until
// the refresh lock is taken.
Result<std::string, AuthError> store_signed_in_account(AccountsService& service, const MinecraftSession& session,
                                                       const net::ClientHandle& client,
                                                       const jobs::CancelToken& cancel);

// What the browser sign-in needs of the application.
struct SignInHost {
  std::function<net::ClientHandle()> client;            // the current sign-in client
  std::function<bool(const std::string& url)> open_url;  // the system browser; false when it failed
  std::function<void(AuthStage, std::optional<uint32_t> expires_in_secs)> progress;
  std::function<void()> raise_window;                  // show and focus the main window
  std::string ui_language = "zh-CN";
};

struct LoginError {
  enum class Kind { InProgress, OpenBrowser, Auth };
  Kind kind = Kind::Auth;
  AuthError auth;
};

// The browser sign-in (authorization code with PKCE and the loopback callback), then the chain and
// storing the account. One at a time; `accounts_microsoft_cancel` stops it through the slot.
Result<std::string, LoginError> microsoft_login(AccountsService& service, const SignInHost& host);

}  // namespace launcher_core::auth
