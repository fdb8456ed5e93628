/*
 * Reads a player's Minecraft profile from the services and reduces it to what the launcher keeps.
 * The fetch sends the request through the shared retry layer and hands the body of a 200 to
 * parse_minecraft_profile, which can also be used on its own. The body is first read into private
 * records that mirror the JSON, then checked and copied into MinecraftProfile.
 */
#include "core/auth/profile.h"
#include "core/text/rules.h"

#include "base/log.h"
#include "core/auth/records.h"
#include "core/json/json.h"

namespace launcher_core::auth {

namespace {

struct SkinEntry {
  std::string state;
  std::string url;
  std::string variant;
};
// All three keys may be absent and then stay empty; an entry without a state or url is never taken
// as the active skin.
ORVI_JSON_RECORD(SkinEntry, "ProfileSkin", ORVI_FIELD(state, "state", json::kDefault),
                 ORVI_FIELD(url, "url", json::kDefault), ORVI_FIELD(variant, "variant", json::kDefault))

struct CapeEntry {
  std::string id;
  std::string state;
  std::string url;
  std::string alias;
};
// Unlike the other keys, id has no default, so one cape without it fails the whole profile.
ORVI_JSON_RECORD(CapeEntry, "ProfileCapeEntry", ORVI_FIELD(id, "id"), ORVI_FIELD(state, "state", json::kDefault),
                 ORVI_FIELD(url, "url", json::kDefault), ORVI_FIELD(alias, "alias", json::kDefault))

struct ProfileReply {
  std::string id;
  std::string name;
  std::vector<SkinEntry> skins;
  std::vector<CapeEntry> capes;
};
ORVI_JSON_RECORD(ProfileReply, "ProfileReply", ORVI_FIELD(id, "id"), ORVI_FIELD(name, "name"),
                 ORVI_FIELD(skins, "skins", json::kDefault), ORVI_FIELD(capes, "capes", json::kDefault))

}  // namespace

Result<MinecraftProfile, AuthErrorKind> parse_minecraft_profile(std::string_view body) {
  ORVI_TRY(reply, parse_reply<ProfileReply>(body));
  auto id = uuid::parse(reply.id);
  // Skins and capes may be missing, but a profile without a valid id and a name is refused.
  if (!id || reply.name.empty()) return err(AuthErrorKind::VerifyFailed);
  MinecraftProfile p;
  p.uuid = *id;
  p.name = std::move(reply.name);
  for (const auto& s : reply.skins) {
    // The first active entry with a url wins, and an active one without a url is passed over. With
    // an INACTIVE entry followed by an ACTIVE one of variant "slim", the second gives skin_url and
    // slim becomes true.
    if (text::rules::iequals_ascii(s.state, "ACTIVE") && !s.url.empty()) {
      p.skin_url = s.url;
      p.slim = text::rules::iequals_ascii(s.variant, "SLIM");
      break;
    }
  }
  // Inactive capes are kept too, in reply order. The braces follow ProfileCape's member order (id,
  // alias, url, active); swapping two of the strings would still compile.
  for (auto& c : reply.capes) p.capes.push_back({c.id, c.alias, c.url, text::rules::iequals_ascii(c.state, "ACTIVE")});
  return p;
}

Result<MinecraftProfile, AuthErrorKind> fetch_minecraft_profile(const net::HttpClient& client, std::string_view url,
                                                                std::string_view access_token, const AuthTiming& timing,
                                                                const jobs::CancelToken& cancel) {
  constexpr std::string_view kStage = "profile";
  if (cancel.is_cancelled()) return err(AuthErrorKind::Cancelled);
  // The views are copied into strings that the request builder below captures by reference, so
  // both must live until send_with_retry returns.
  const std::string target(url);
  const std::string bearer = "Bearer " + std::string(access_token);
  ORVI_TRY(response, send_with_retry(
                         kStage,
                         [&]() -> Result<net::HttpRequest, AuthErrorKind> {
                           // Each call builds a new request, so nothing done to one attempt's
                           // request carries over to the next.
                           net::HttpRequest r;
                           r.url = target;
                           r.headers = {{"Accept", "application/json"}, {"Authorization", bearer}};
                           return r;
                         },
                         client, timing, cancel));
  if (response.status == 200) {
    ORVI_TRY(text, read_auth_body(response));
    return parse_minecraft_profile(text);
  }
  // Handled before the warning because it is an ordinary answer for an account that has not set up
  // a Java profile.
  if (response.status == 404) return err(AuthErrorKind::NoProfile);
  log::warn(kAuthLog, "Mojang 档案接口返回异常状态",
            {{"stage", std::string(kStage)}, {"status", std::to_string(response.status)}});
  return err(auth_kind_for_status(response.status));
}

}  // namespace launcher_core::auth
