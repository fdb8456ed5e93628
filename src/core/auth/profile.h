// The Minecraft profile: the player's id, name, active skin and capes, read from the profile
// reply of the Minecraft services, and the fetch of it with an access token the caller holds.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/uuid.h"
#include "core/auth/request.h"

namespace launcher_core::auth {

struct ProfileCape {
  std::string id;
  std::string alias;
  std::string url;  // the texture URL
  bool active = false;
  bool operator==(const ProfileCape&) const = default;
};

struct MinecraftProfile {
  uuid::Bytes uuid{};
  std::string name;
  std::vector<ProfileCape> capes;
  std::optional<std::string> skin_url;  // the texture of the active skin, when there is one
  bool slim = false;                    // the active skin uses the slim model
};

// The profile of a reply body, or VerifyFailed when the bytes are not a profile (an id that is
// not a UUID, an empty name, a key of the wrong type).
Result<MinecraftProfile, AuthErrorKind> parse_minecraft_profile(std::string_view body);

// GET of the profile with "Authorization: Bearer <token>" through the retry layer. 404 is
// NoProfile (no warning); other statuses follow auth_kind_for_status after a warning. A token
// cancelled before or during the fetch ends it with Cancelled.
Result<MinecraftProfile, AuthErrorKind> fetch_minecraft_profile(const net::HttpClient& client, std::string_view url,
                                                                std::string_view access_token, const AuthTiming& timing,
                                                                const jobs::CancelToken& cancel);

}  // namespace launcher_core::auth
