#include "core/auth/chain.h"

#include <algorithm>

#include "base/log.h"
#include "core/auth/xbox.h"

namespace launcher_core::auth {

namespace {

using namespace std::chrono_literals;

// The reply rule of the Minecraft services requests: the body of a 200, NoProfile for a 404 of the
// profile, otherwise a warning and the kind of the status.
Result<std::string, AuthErrorKind> judge_services_reply(std::string_view stage, const AuthResponse& response,
                                                        bool not_found_is_no_profile) {
  if (response.status == 200) return read_auth_body(response);
  if (response.status == 404 && not_found_is_no_profile) return err(AuthErrorKind::NoProfile);
  log::warn(kAuthLog, "Mojang/Xbox 官方接口返回错误状态",
            {{"stage", std::string(stage)}, {"status", std::to_string(response.status)}});
  return err(auth_kind_for_status(response.status));
}

bool is_bearer(std::string_view type) {
  if (type.size() != 6) return false;
  static constexpr std::string_view kBearer = "bearer";
  for (size_t i = 0; i < 6; ++i) {
    char c = type[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != kBearer[i]) return false;
  }
  return true;
}

net::HttpRequest bearer_get(std::string url, std::string_view token) {
  net::HttpRequest r;
  r.url = std::move(url);
  r.headers = {{"Accept", "application/json"}, {"Authorization", "Bearer " + std::string(token)}};
  return r;
}

}  // namespace

TokenForm refresh_token_form(std::string_view client_id, std::string_view refresh_token) {
  return {{"client_id", std::string(client_id)},
          {"scope", std::string(kOAuthScope)},
          {"grant_type", "refresh_token"},
          {"refresh_token", std::string(refresh_token)}};
}

Result<MinecraftSession, AuthErrorKind> xbox_minecraft_login(const ChainRequest& in, const AuthTiming& timing,
                                                             const jobs::CancelToken& cancel) {
  const net::HttpClient& client = *in.client;
  const AuthEndpoints& ep = in.endpoints;
  auto report = [&](AuthStage s) {
    if (in.on_stage) in.on_stage(s);
  };

  // 1-2. Microsoft token; the refresh token to keep, then the access token.
  report(AuthStage::ExchangingToken);
  ORVI_TRY(oauth, request_oauth_token(client, ep.token, in.form, in.previous_refresh_token.has_value(), timing, cancel));
  std::string refresh_token;
  if (oauth.refresh_token) {
    ORVI_TRY(checked, check_token_text(*oauth.refresh_token));
    refresh_token = std::move(checked);
  } else if (in.previous_refresh_token) {
    refresh_token = *in.previous_refresh_token;
  } else {
    return err(AuthErrorKind::VerifyFailed);
  }
  ORVI_TRY(ms_access, check_token_text(oauth.access_token));

  // 3. Xbox Live user authentication.
  report(AuthStage::AuthenticatingXbox);
  XboxUserRequest user_body;
  user_body.properties.rps_ticket = "d=" + ms_access;
  user_body.properties.site_name = ep.xbox_site_name;
  user_body.relying_party = ep.xbox_relying_party;
  ORVI_TRY(user, xbox_user_authenticate(client, ep.user_authenticate, "xbox_user", user_body, timing, cancel));
  ORVI_TRY(user_token, check_token_text(user.token));

  // 4. XSTS for the Minecraft services.
  report(AuthStage::AuthorizingXsts);
  XstsRequest xsts_body;
  xsts_body.properties.user_tokens = {user_token};
  xsts_body.relying_party = ep.minecraft_relying_party;
  ORVI_TRY(xsts, xsts_authorize(client, ep.xsts_authorize, "xsts", xsts_body, timing, cancel));
  ORVI_TRY(identity, check_xsts_reply(xsts));

  // 5-6. Minecraft services login.
  report(AuthStage::VerifyingMinecraft);
  const auto login_started_at = timing.clock->now_steady();
  net::HttpRequest login_base;
  login_base.method = "POST";
  login_base.url = ep.minecraft_login;
  login_base.headers = {{"Accept", "application/json"}};
  ORVI_TRY(login_request,
           json_body_request(std::move(login_base),
                             MinecraftLoginRequest{"XBL3.0 x=" + identity.user_hash + ";" + identity.token}));
  ORVI_TRY(login_response, send_with_retry(
                               "minecraft_login",
                               [&]() -> Result<net::HttpRequest, AuthErrorKind> { return login_request; }, client,
                               timing, cancel));
  ORVI_TRY(login_text, judge_services_reply("minecraft_login", login_response, false));
  ORVI_TRY(game, parse_game_token(login_text));
  if (!is_bearer(game.token_type)) return err(AuthErrorKind::VerifyFailed);
  ORVI_TRY(access_token, check_token_text(game.access_token));
  if (game.expires_in < 10) return err(AuthErrorKind::VerifyFailed);
  const auto usable = std::chrono::seconds(std::min<uint64_t>(game.expires_in - 10, 120));
  const auto expires_at = std::min(in.start + kSessionLifetime, login_started_at + usable);

  // Game ownership: the account must hold the game.
  ORVI_TRY(owned_response, send_with_retry(
                               "entitlements",
                               [&]() -> Result<net::HttpRequest, AuthErrorKind> {
                                 return bearer_get(ep.entitlements, access_token);
                               },
                               client, timing, cancel));
  ORVI_TRY(owned_text, judge_services_reply("entitlements", owned_response, false));
  ORVI_TRY(owned, parse_reply<Entitlements>(owned_text));
  const bool owns_game = std::any_of(owned.items.begin(), owned.items.end(), [](const EntitlementItem& item) {
    return item.name == "product_minecraft" || item.name == "game_minecraft";
  });
  if (!owns_game) return err(AuthErrorKind::NoEntitlement);

  // 7. Profile.
  ORVI_TRY(profile_response, send_with_retry(
                                 "profile",
                                 [&]() -> Result<net::HttpRequest, AuthErrorKind> {
                                   return bearer_get(ep.profile, access_token);
                                 },
                                 client, timing, cancel));
  ORVI_TRY(profile_text, judge_services_reply("profile", profile_response, true));
  ORVI_TRY(profile, parse_minecraft_profile(profile_text));

  // 8. Freshness.
  if (timing.clock->now_steady() >= expires_at) return err(AuthErrorKind::Relogin);
  MinecraftSession s;
  s.name = std::move(profile.name);
  s.capes = std::move(profile.capes);
  s.skin_url = std::move(profile.skin_url);
  s.uuid = profile.uuid;
  s.slim = profile.slim;
  s.access_token = std::move(access_token);
  s.refresh_token = std::move(refresh_token);
  s.expires_at = expires_at;
  return s;
}

}  // namespace launcher_core::auth
