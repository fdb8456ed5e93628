// Skins and capes: checking a skin picture before it is uploaded, fetching the profile's skin and
// cape pictures into the skins folder ("<sha-256>.png"), cleaning pictures no account uses, and
// the profile-service requests that upload or reset a skin and choose the active cape.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/auth/accounts_file.h"
#include "core/auth/chain.h"

namespace launcher_core::auth::skin {

struct PngSize {
  uint32_t width = 0;
  uint32_t height = 0;
};
// The size of a PNG that decodes completely and is at most `max_side` pixels on each side.
std::optional<PngSize> decode_png_size(std::string_view bytes, uint32_t max_side = 1024);
// A skin the profile service takes: a PNG of 64×64 or 64×32 pixels.
bool is_valid_skin_png(std::string_view bytes);

// The https URL of a texture on the textures host under "/texture/" (an http URL there is
// taken as https); nullopt for any other URL.
std::optional<std::string> texture_url(std::string_view url, std::string_view textures_host);

// The skin and capes of a profile as cached pictures.
struct TextureResult {
  std::optional<Skin> skin;                       // none: no active skin, or its picture failed
  std::optional<std::vector<AccountCape>> capes;  // none: a cape picture failed
};
// Fetches the active skin and every cape picture with the client and stores them in the folder.
// Never fails: a picture that cannot be fetched or is not a fitting PNG is left out as above.
TextureResult cache_profile_textures(const std::filesystem::path& skins_dir, const net::HttpClient& client,
                                     const MinecraftSession& session, const AuthEndpoints& endpoints,
                                     const AuthTiming& timing, const jobs::CancelToken& cancel);

// Whether a text can name a cached picture: 1 to 128 lower-case hexadecimal digits.
bool is_texture_hash(std::string_view hash);
// The cached picture "<hash>.png" of the folder as "data:image/png;base64,..."; nullopt when the
// hash is not one, or the file is missing, too large or not a PNG.
std::optional<std::string> cached_png_data_url(const std::filesystem::path& skins_dir, std::string_view hash);

// Deletes the "<hash>.png" files of the folder whose hash is not in the set (warning
// "清理孤儿皮肤或披风缓存失败" on a failure).
void clean_orphan_textures(const std::filesystem::path& skins_dir, const std::set<std::string>& keep);

// Profile-service changes with the session's access token. A refused picture (400) is SkinInvalid.
Status<AuthErrorKind> upload_skin(const net::HttpClient& client, const AuthEndpoints& endpoints,
                                  std::string_view access_token, SkinModel model, std::string_view png,
                                  const AuthTiming& timing, const jobs::CancelToken& cancel);
Status<AuthErrorKind> reset_skin(const net::HttpClient& client, const AuthEndpoints& endpoints,
                                 std::string_view access_token, const AuthTiming& timing,
                                 const jobs::CancelToken& cancel);
// Makes the cape active; nullopt takes the active cape off.
Status<AuthErrorKind> set_active_cape(const net::HttpClient& client, const AuthEndpoints& endpoints,
                                      std::string_view access_token, const std::optional<std::string>& cape_id,
                                      const AuthTiming& timing, const jobs::CancelToken& cancel);

}  // namespace launcher_core::auth::skin
