// The bodies the sign-in chain posts (Xbox Live user authentication, XSTS, the Minecraft
// services login, the active cape). Keys are written in the order declared here, which is the
// order the services have always received.
#pragma once

#include <string>
#include <vector>

#include "core/json/json.h"

namespace launcher_core::auth {

struct XboxUserProperties {
  std::string auth_method = "RPS";
  std::string rps_ticket;  // "d=" and the Microsoft access token
  std::string site_name;
};
ORVI_JSON_RECORD(XboxUserProperties, "XboxUserProperties", ORVI_FIELD(auth_method, "AuthMethod"),
                 ORVI_FIELD(rps_ticket, "RpsTicket"), ORVI_FIELD(site_name, "SiteName"))

struct XboxUserRequest {
  XboxUserProperties properties;
  std::string relying_party;
  std::string token_type = "JWT";
};
ORVI_JSON_RECORD(XboxUserRequest, "XboxUserRequest", ORVI_FIELD(properties, "Properties"),
                 ORVI_FIELD(relying_party, "RelyingParty"), ORVI_FIELD(token_type, "TokenType"))

struct XstsProperties {
  std::string sandbox_id = "RETAIL";
  std::vector<std::string> user_tokens;
};
ORVI_JSON_RECORD(XstsProperties, "XstsProperties", ORVI_FIELD(sandbox_id, "SandboxId"),
                 ORVI_FIELD(user_tokens, "UserTokens"))

struct XstsRequest {
  XstsProperties properties;
  std::string relying_party;
  std::string token_type = "JWT";
};
ORVI_JSON_RECORD(XstsRequest, "XstsRequest", ORVI_FIELD(properties, "Properties"),
                 ORVI_FIELD(relying_party, "RelyingParty"), ORVI_FIELD(token_type, "TokenType"))

struct MinecraftLoginRequest {
  std::string identity_token;  // "XBL3.0 x=<user hash>;<XSTS token>"
};
ORVI_JSON_RECORD(MinecraftLoginRequest, "MinecraftLoginRequest", ORVI_FIELD(identity_token, "identityToken"))

struct ActiveCapeRequest {
  std::string cape_id;
};
ORVI_JSON_RECORD(ActiveCapeRequest, "ActiveCapeRequest", ORVI_FIELD(cape_id, "capeId"))

}  // namespace launcher_core::auth
