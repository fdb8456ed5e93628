// The Minecraft services chain: one token request (authorization code or refresh token) turned
// into a checked, short-lived Minecraft session. The steps run strictly in order: Microsoft
// token, Xbox Live user authentication, XSTS for the Minecraft services, Minecraft services
// login, game ownership, profile. Every token received passes its shape test. The chain stores
// nothing; writing the rotated refresh token, caching the session and reporting health are its
// callers' business.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/auth/endpoints.h"
#include "core/auth/oauth.h"
#include "core/auth/profile.h"

namespace launcher_core::auth {

// The stages of the interactive sign-in as the interface shows them.
enum class AuthStage { WaitingBrowser, ExchangingToken, AuthenticatingXbox, AuthorizingXsts, VerifyingMinecraft, SyncingProfile };

// A usable Minecraft session: the profile, the game access token, the refresh token to store from
// now on, and the moment (monotonic) from which it is not used any more: at most 120 seconds
// after the chain started.
struct MinecraftSession {
  std::string name;
  std::vector<ProfileCape> capes;
  std::optional<std::string> skin_url;
  uuid::Bytes uuid{};
  bool slim = false;
  std::string access_token;
  std::string refresh_token;
  std::chrono::steady_clock::time_point expires_at{};
};

using StageSink = std::function<void(AuthStage)>;

struct ChainRequest {
  std::chrono::steady_clock::time_point start;  // taken just before the call; caps expires_at
  net::ClientHandle client;
  AuthEndpoints endpoints;
  TokenForm form;
  StageSink on_stage;  // ExchangingToken, AuthenticatingXbox, AuthorizingXsts, VerifyingMinecraft
  // The refresh token the form carries (refresh grant): kept when the reply brings no new one,
  // and it switches on the token request's retries of time-outs and transient statuses.
  std::optional<std::string> previous_refresh_token;
};

// The longest a session is used after the chain started.
inline constexpr std::chrono::seconds kSessionLifetime{120};

Result<MinecraftSession, AuthErrorKind> xbox_minecraft_login(const ChainRequest& request, const AuthTiming& timing,
                                                             const jobs::CancelToken& cancel);

// The refresh-token grant of a stored account.
TokenForm refresh_token_form(std::string_view client_id, std::string_view refresh_token);

}  // namespace launcher_core::auth
