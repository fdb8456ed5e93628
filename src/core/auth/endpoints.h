// The URLs of the sign-in services. The built-in record names the public hosts; the whole record
// is passed by reference to every sign-in request, so nothing else spells a host.
#pragma once

#include <string>

namespace launcher_core::auth {

struct AuthEndpoints {
  std::string authorize = "https://login.microsoftonline.com/consumers/oauth2/v2.0/authorize";
  std::string token = "https://login.microsoftonline.com/consumers/oauth2/v2.0/token";
  std::string user_authenticate = "https://user.auth.xboxlive.com/user/authenticate";
  std::string xsts_authorize = "https://xsts.auth.xboxlive.com/xsts/authorize";
  std::string minecraft_login = "https://api.minecraftservices.com/authentication/login_with_xbox";
  std::string entitlements = "https://api.minecraftservices.com/entitlements/mcstore";
  std::string profile = "https://api.minecraftservices.com/minecraft/profile";
  std::string skins = "https://api.minecraftservices.com/minecraft/profile/skins";
  std::string active_skin = "https://api.minecraftservices.com/minecraft/profile/skins/active";
  std::string active_cape = "https://api.minecraftservices.com/minecraft/profile/capes/active";

  // The Xbox Live user-authentication body's site and relying party, and the XSTS relying party
  // of the Minecraft services.
  std::string xbox_site_name = "user.auth.xboxlive.com";
  std::string xbox_relying_party = "http://auth.xboxlive.com";
  std::string minecraft_relying_party = "rp://api.minecraftservices.com/";

  // Skin and cape pictures are fetched only from this host, over https, under "/texture/".
  std::string textures_host = "textures.minecraft.net";
};

// The built-in record.
const AuthEndpoints& built_in_endpoints();

}  // namespace launcher_core::auth
