// The reply records of the sign-in services (token endpoint, Xbox Live, XSTS, Minecraft services
// login and entitlements). Replies are read strictly: required keys present, no key twice, the
// exact value types, nothing but white space after the object; other keys are skipped. A reply
// that does not read is unusable (VerifyFailed); the parse error itself is shown to nobody.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/auth/errors.h"
#include "core/json/json.h"

namespace launcher_core::auth {

// The token endpoint's success reply.
struct OAuthToken {
  std::string access_token;
  std::optional<std::string> refresh_token;  // absent or null: none
  std::string token_type;
  uint64_t expires_in = 0;
};
ORVI_JSON_RECORD(OAuthToken, "OAuthToken", ORVI_FIELD(access_token, "access_token"),
                 ORVI_FIELD(refresh_token, "refresh_token"), ORVI_FIELD(token_type, "token_type"),
                 ORVI_FIELD(expires_in, "expires_in"))

// The token endpoint's error reply (400 and 401).
struct OAuthFailure {
  std::string error;
};
ORVI_JSON_RECORD(OAuthFailure, "OAuthFailure", ORVI_FIELD(error, "error"))

// Xbox Live user authentication.
struct XboxUserToken {
  std::string token;
};
ORVI_JSON_RECORD(XboxUserToken, "XboxUserToken", ORVI_FIELD(token, "Token"))

struct XboxUser {
  std::string uhs;
};
ORVI_JSON_RECORD(XboxUser, "XboxUser", ORVI_FIELD(uhs, "uhs"))

struct XboxClaims {
  std::vector<XboxUser> xui;
};
ORVI_JSON_RECORD(XboxClaims, "XboxClaims", ORVI_FIELD(xui, "xui"))

// The XSTS reply.
struct XboxToken {
  std::string token;
  XboxClaims display_claims;
};
ORVI_JSON_RECORD(XboxToken, "XboxToken", ORVI_FIELD(token, "Token"), ORVI_FIELD(display_claims, "DisplayClaims"))

// The refusal of Xbox Live and XSTS (401 and 403).
struct XboxFailure {
  uint64_t xerr = 0;
};
ORVI_JSON_RECORD(XboxFailure, "XboxFailure", ORVI_FIELD(xerr, "XErr"))

// The Minecraft services login reply.
struct GameToken {
  std::string access_token;
  uint64_t expires_in = 0;
  std::string token_type;
};
ORVI_JSON_RECORD(GameToken, "GameToken", ORVI_FIELD(access_token, "access_token"),
                 ORVI_FIELD(expires_in, "expires_in"), ORVI_FIELD(token_type, "token_type"))

// The game-ownership reply: the names of the products the account holds.
struct EntitlementItem {
  std::string name;
};
ORVI_JSON_RECORD(EntitlementItem, "EntitlementItem", ORVI_FIELD(name, "name"))
struct Entitlements {
  std::vector<EntitlementItem> items;
};
ORVI_JSON_RECORD(Entitlements, "Entitlements", ORVI_FIELD(items, "items"))

// Reads a whole reply body as the record; VerifyFailed when it does not read.
template <class T>
Result<T, AuthErrorKind> parse_reply(std::string_view body) {
  auto parsed = json::from_json<T>(body);
  if (!parsed) return err(AuthErrorKind::VerifyFailed);
  return std::move(parsed).value();
}

inline Result<GameToken, AuthErrorKind> parse_game_token(std::string_view body) {
  return parse_reply<GameToken>(body);
}
inline Result<XboxFailure, AuthErrorKind> parse_xbox_failure(std::string_view body) {
  return parse_reply<XboxFailure>(body);
}

// The token when it is non-empty and made of the bytes 0x21 to 0x7E only; else VerifyFailed.
Result<std::string, AuthErrorKind> check_token_text(std::string_view token);

struct XstsIdentity {
  std::string token;
  std::string user_hash;
};
// Exactly one user claim whose hash is 1 to 128 ASCII letters or digits, and a token that passes
// check_token_text; else VerifyFailed.
Result<XstsIdentity, AuthErrorKind> check_xsts_reply(const XboxToken& reply);

}  // namespace launcher_core::auth
