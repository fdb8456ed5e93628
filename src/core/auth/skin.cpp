/*
 * Moves skin and cape pictures between the profile service, a local folder and the interface. A
 * download passes through texture_url, fetch_texture and store_texture, so a URL is checked before
 * it is requested and a picture is decoded before it is written under the hash of its bytes. That
 * hash links the steps: cached_png_data_url turns it back into a picture, and
 * clean_orphan_textures deletes files whose hash its caller does not list. The requests that
 * change the profile share authorized, send_with_retry and judge_change, and leave the folder
 * untouched.
 */
#include "core/auth/skin.h"

#include <openssl/rand.h>
#include <openssl/sha.h>
#include <png.h>

#include <fstream>
#include <sstream>

#include "base/hex.h"
#include "core/auth/pkce.h"
#include "core/auth/request_bodies.h"
#include "base/log.h"
#include "core/fs/atomic.h"
#include "core/fs/read.h"

namespace launcher_core::auth::skin {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kLog = "launcher_core::auth::skin";

// The 32-byte digest becomes 64 hexadecimal digits, well within the 128 that is_texture_hash
// accepts.
std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  return to_hex(digest, sizeof digest);
}

// Fetches one texture picture; nullopt when it cannot be had or is not a PNG within `max_side`.
std::optional<std::string> fetch_texture(const net::HttpClient& client, const std::string& url,
                                         const AuthTiming& timing, const jobs::CancelToken& cancel) {
  auto response = send_with_retry(
      "texture", [&]() -> Result<net::HttpRequest, AuthErrorKind> {
        net::HttpRequest r;
        r.url = url;
        return r;
      },
      client, timing, cancel);
  // A picture needs a body, so only 200 counts here, while judge_change accepts the whole 2xx
  // range.
  if (!response || response->status != 200) return std::nullopt;
  auto body = read_auth_body(*response);
  // This applies the default limit of 1024 pixels a side. It is the only size check a cape gets; a
  // skin is checked again by the caller.
  if (!body || !decode_png_size(*body)) return std::nullopt;
  return std::move(body).value();
}

// Stores the picture as "<hash>.png" (kept when already there); the hash, or nullopt.
std::optional<std::string> store_texture(const stdfs::path& dir, std::string_view png) {
  // The name depends only on the content, so two accounts with the same picture share one file and
  // an existing file needs no rewrite.
  const std::string hash = sha256_hex(png);
  const stdfs::path file = dir / (hash + ".png");
  std::error_code ec;
  if (stdfs::exists(file, ec)) return hash;
  // The error code is not examined here; the write below decides the result.
  stdfs::create_directories(dir, ec);
  if (!launcher_core::fs::atomic::atomic_write(file, png)) return std::nullopt;
  return hash;
}

// Passes a transport error through unchanged and otherwise judges by status alone, without reading
// the body. 400 is picked out before auth_kind_for_status so that it gets its own kind.
Status<AuthErrorKind> judge_change(std::string_view stage, const Result<AuthResponse, AuthErrorKind>& response) {
  if (!response) return err(response.error());
  const uint16_t status = response->status;
  if (status >= 200 && status <= 299) return ok_unit();
  log::warn(kAuthLog, "Mojang 档案接口返回异常状态", {{"stage", std::string(stage)}, {"status", std::to_string(status)}});
  if (status == 400) return err(AuthErrorKind::SkinInvalid);
  return err(auth_kind_for_status(status));
}

// Sets only what the profile changes have in common. Callers add the content type and body
// afterwards, so they must append to the headers rather than replace them, or the token is lost.
net::HttpRequest authorized(std::string method, std::string url, std::string_view token) {
  net::HttpRequest r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.headers = {{"Accept", "application/json"}, {"Authorization", "Bearer " + std::string(token)}};
  return r;
}

}  // namespace

// Reads the header first, so the limit is applied before any pixel buffer is allocated: at
// 1024×1024 that buffer is 4 MiB. The pixels are decoded only to prove the data complete and are
// then dropped.
std::optional<PngSize> decode_png_size(std::string_view bytes, uint32_t max_side) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
  // The limit is inclusive: 1024 passes and 1025 fails. The begun read holds libpng state, which
  // has to be freed on this early exit.
  if (image.width == 0 || image.height == 0 || image.width > max_side || image.height > max_side) {
    png_image_free(&image);
    return std::nullopt;
  }
  // Asking for RGBA fixes four bytes a pixel whatever the file's own colour type, so a 64×64 skin
  // needs 16384 bytes.
  image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means tightly packed rows, matching the buffer size above.
  // png_image_finish_read cleans up the image itself, so the success path needs no free.
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return PngSize{image.width, image.height};
}

// The limit of 64 turns larger pictures away before their pixels are decoded. A 64×48 picture
// decodes but fails on its height.
bool is_valid_skin_png(std::string_view bytes) {
  auto size = decode_png_size(bytes, 64);
  return size && size->width == 64 && (size->height == 64 || size->height == 32);
}

// Builds a new URL from the checked parts instead of returning the input, which is how http
// becomes https. Only the URL's host is lowered, so textures_host must already be in lower case to
// match.
std::optional<std::string> texture_url(std::string_view url, std::string_view textures_host) {
  auto parts = net::parse_url(url);
  if (!parts || (parts->scheme != "https" && parts->scheme != "http")) return std::nullopt;
  if (!parts->user.empty() || !parts->password.empty() || !parts->port.empty()) return std::nullopt;
  std::string host = parts->host;
  for (char& c : host) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (host != textures_host) return std::nullopt;
  // The search starts two characters past the "//", at the authority, so the first slash found
  // begins the path. A URL that ends after its host has none and is refused.
  const size_t path_at = parts->text.find('/', parts->text.find("//") + 2);
  if (path_at == std::string::npos) return std::nullopt;
  const std::string path = parts->text.substr(path_at);
  // "/texture/" is 9 characters long, so a path of exactly 9 names no texture. Refusing ".." keeps
  // the path from climbing out of that prefix.
  if (!path.starts_with("/texture/") || path.size() == 9 || path.find("..") != std::string::npos) return std::nullopt;
  return "https://" + host + path;
}

// Skin and capes are handled independently: a skin that fails at any step leaves its field empty
// and the capes are still tried.
TextureResult cache_profile_textures(const stdfs::path& skins_dir, const net::HttpClient& client,
                                     const MinecraftSession& session, const AuthEndpoints& endpoints,
                                     const AuthTiming& timing, const jobs::CancelToken& cancel) {
  TextureResult out;
  if (session.skin_url) {
    if (auto url = texture_url(*session.skin_url, endpoints.textures_host)) {
      if (auto png = fetch_texture(client, *url, timing, cancel); png && is_valid_skin_png(*png)) {
        if (auto hash = store_texture(skins_dir, *png))
          out.skin = Skin{*hash, session.slim ? SkinModel::Slim : SkinModel::Classic};
      }
    }
  }
  // The capes are all or nothing, so they are gathered locally and handed over only after the last
  // one. If the second of three fails, the skin is still returned, the capes stay nullopt, and the
  // first cape's file remains in the folder. A profile without capes gives an empty list, which
  // differs from nullopt.
  std::vector<AccountCape> capes;
  for (const auto& cape : session.capes) {
    auto url = texture_url(cape.url, endpoints.textures_host);
    if (!url) return out;  // a cape picture that cannot be had: the capes stay as they were
    auto png = fetch_texture(client, *url, timing, cancel);
    if (!png) return out;
    auto hash = store_texture(skins_dir, *png);
    if (!hash) return out;
    capes.push_back(AccountCape{cape.id, cape.alias, *hash, cape.active});
  }
  out.capes = std::move(capes);
  return out;
}

// The accepted characters include no slash or dot, so a file name built from the hash cannot lead
// out of the folder.
bool is_texture_hash(std::string_view hash) {
  if (hash.empty() || hash.size() > 128) return false;
  for (char c : hash)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::optional<std::string> cached_png_data_url(const stdfs::path& skins_dir, std::string_view hash) {
  // This must come before the path is built, because the hash becomes part of it.
  if (!is_texture_hash(hash)) return std::nullopt;
  const stdfs::path file = skins_dir / (std::string(hash) + ".png");
  auto bytes = launcher_core::fs::read_whole_file(file, kAuthBodyLimit);
  // The file is decoded again on each read, so one damaged on disk gives nullopt instead of a
  // broken picture.
  if (!bytes || !decode_png_size(bytes.value())) return std::nullopt;
  return "data:image/png;base64," + base64(bytes.value());
}

// The set holds bare hashes without ".png", since they are compared with the file's stem. An empty
// set removes every .png file in the folder; other extensions are left alone.
void clean_orphan_textures(const stdfs::path& skins_dir, const std::set<std::string>& keep) {
  std::error_code ec;
  if (!stdfs::exists(skins_dir, ec)) return;
  // Advancing with increment(ec) reports an error instead of throwing, and that error ends the
  // loop. Deletions use their own error code, so one file that cannot be removed does not stop the
  // rest.
  for (stdfs::directory_iterator it(skins_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const stdfs::path& file = it->path();
    if (file.extension() != ".png") continue;
    if (keep.count(file.stem().string()) != 0) continue;
    std::error_code remove_ec;
    stdfs::remove(file, remove_ec);
    if (remove_ec)
      log::warn(kLog, "清理孤儿皮肤或披风缓存失败", {{"path", file.string()}, {"error", remove_ec.message()}});
  }
  if (ec) log::warn(kLog, "清理孤儿皮肤或披风缓存失败", {{"path", skins_dir.string()}, {"error", ec.message()}});
}

Status<AuthErrorKind> upload_skin(const net::HttpClient& client, const AuthEndpoints& endpoints,
                                  std::string_view access_token, SkinModel model, std::string_view png,
                                  const AuthTiming& timing, const jobs::CancelToken& cancel) {
  // An unfit picture is refused before anything is sent.
  if (!is_valid_skin_png(png)) return err(AuthErrorKind::SkinInvalid);
  unsigned char random[12];
  // The boundary must not occur inside the picture's bytes. Twelve random bytes, written as 24
  // digits, make a clash practically impossible.
  if (RAND_bytes(random, sizeof random) != 1) return err(AuthErrorKind::VerifyFailed);
  const std::string boundary = "orvi-" + to_hex(random, sizeof random);
  std::string body;
  body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"variant\"\r\n\r\n";
  body += model == SkinModel::Slim ? "slim" : "classic";
  body += "\r\n--" + boundary +
          "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"skin.png\"\r\nContent-Type: image/png\r\n\r\n";
  body.append(png);
  // The line break before a delimiter belongs to the delimiter, not to the picture, and the
  // trailing "--" marks the end of the form.
  body += "\r\n--" + boundary + "--\r\n";
  auto response = send_with_retry(
      "skin_upload",
      [&]() -> Result<net::HttpRequest, AuthErrorKind> {
        net::HttpRequest r = authorized("POST", endpoints.skins, access_token);
        r.headers.push_back({"Content-Type", "multipart/form-data; boundary=" + boundary});
        // The body is copied, not moved, so that a repeated attempt sends the same bytes with the
        // boundary named in its header.
        r.body = body;
        return r;
      },
      client, timing, cancel);
  return judge_change("skin_upload", response);
}

Status<AuthErrorKind> reset_skin(const net::HttpClient& client, const AuthEndpoints& endpoints,
                                 std::string_view access_token, const AuthTiming& timing,
                                 const jobs::CancelToken& cancel) {
  auto response = send_with_retry(
      "skin_reset",
      [&]() -> Result<net::HttpRequest, AuthErrorKind> { return authorized("DELETE", endpoints.active_skin, access_token); },
      client, timing, cancel);
  return judge_change("skin_reset", response);
}

Status<AuthErrorKind> set_active_cape(const net::HttpClient& client, const AuthEndpoints& endpoints,
                                      std::string_view access_token, const std::optional<std::string>& cape_id,
                                      const AuthTiming& timing, const jobs::CancelToken& cancel) {
  auto response = send_with_retry(
      "cape",
      [&]() -> Result<net::HttpRequest, AuthErrorKind> {
        // Taking the cape off is a DELETE without a body; choosing one is a PUT with the cape's id
        // as JSON.
        if (!cape_id) return authorized("DELETE", endpoints.active_cape, access_token);
        return json_body_request(authorized("PUT", endpoints.active_cape, access_token), ActiveCapeRequest{*cape_id});
      },
      client, timing, cancel);
  return judge_change("cape", response);
}

}  // namespace launcher_core::auth::skin
