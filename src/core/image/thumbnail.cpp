#include "core/image/thumbnail.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <charconv>
#include <cmath>
#include <system_error>

#include "base/hex.h"
#include "base/log.h"
#include "base/result.h"
#include "core/fs/atomic.h"
#include "core/fs/json_read.h"
#include "core/image/codec.h"

namespace launcher_core::image {
namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "launcher_core::image";

struct ThumbnailError {
  enum class Kind { Read, Image, Save };
  Kind kind;
  std::string cause;
  std::string to_string() const {
    switch (kind) {
      case Kind::Read: return "读不了图片：" + cause;
      case Kind::Image: return "图片格式不对：" + cause;
      case Kind::Save: return "保存缩略图失败";
    }
    return cause;
  }
};

uint64_t siphash13(std::string_view data) {
  uint64_t out = 0;
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "SIPHASH", nullptr);
  if (mac == nullptr) return 0;
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
  unsigned char key[16] = {};
  unsigned int c_rounds = 1, d_rounds = 3;
  size_t size = 8;
  OSSL_PARAM params[] = {OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &size),
                         OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_C_ROUNDS, &c_rounds),
                         OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_D_ROUNDS, &d_rounds), OSSL_PARAM_construct_end()};
  unsigned char digest[8] = {};
  size_t len = 0;
  if (ctx != nullptr && EVP_MAC_init(ctx, key, sizeof key, params) == 1 &&
      EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1 &&
      EVP_MAC_final(ctx, digest, &len, sizeof digest) == 1 && len == 8) {
    for (int i = 7; i >= 0; --i) out = (out << 8) | digest[i];
  }
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(mac);
  return out;
}

void put_le(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(i < 8 ? (v >> (8 * i)) & 0xff : 0);
}

ImageAnswer not_found() { return ImageAnswer{404, "", ""}; }

struct ImageFile {
  std::string bytes;
  struct stat st {};
};

// Reads a regular file without following a link in its last step: a picture that is a symbolic
// link is refused, never served as whatever it points to. More than `limit` bytes is "图片太大".
Result<ImageFile, std::string> read_image_file(const stdfs::path& file, uint64_t limit) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ELOOP) return err(std::string("图片是符号链接"));
    return err(std::error_code(errno, std::generic_category()).message());
  }
  ImageFile out;
  auto done = [&](std::optional<std::string> failure) -> Result<ImageFile, std::string> {
    ::close(fd);
    if (failure) return err(std::move(*failure));
    return std::move(out);
  };
  if (::fstat(fd, &out.st) != 0) return done(std::error_code(errno, std::generic_category()).message());
  if (!S_ISREG(out.st.st_mode)) return done(std::string("不是普通文件"));
  if (static_cast<uint64_t>(out.st.st_size) > limit) return done(std::string("图片太大"));
  std::string buffer(1 << 16, '\0');
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return done(std::error_code(errno, std::generic_category()).message());
    if (n == 0) break;
    if (out.bytes.size() + static_cast<size_t>(n) > limit) return done(std::string("图片太大"));
    out.bytes.append(buffer.data(), static_cast<size_t>(n));
  }
  return done(std::nullopt);
}

// Why the bytes are no picture (a PNG or JPEG whose header reads), or none when they are one.
std::optional<std::string> not_an_image(std::string_view bytes) {
  const auto found = detect_format(bytes);
  if (!found) return std::string("文件内容不是图片");
  if (auto dims = read_dimensions(bytes, *found); !dims) return dims.error().to_string();
  return std::nullopt;
}

// Reads a picture to serve; 404 after the warning "读图片失败" when it cannot be served.
ImageAnswer serve_file(const stdfs::path& file, const std::string& content_type, const stdfs::path& registered) {
  auto fail = [&](const std::string& error) {
    log::warn(kTarget, "读图片失败", {{"error", error}, {"file", fs::display_path(registered)}});
    return not_found();
  };
  auto read = read_image_file(file, kMaxServedBytes);
  if (!read) return fail(read.error());
  if (auto refused = not_an_image(read.value().bytes)) return fail(*refused);
  return ImageAnswer{200, content_type, std::move(read.value().bytes)};
}

// The cached or newly made thumbnail's path, or the reason it cannot be had; none when the
// registered picture itself should be served (the width is not smaller than the picture's).
Result<std::optional<stdfs::path>, ThumbnailError> thumbnail_for(const stdfs::path& registered, uint32_t width,
                                                                 const stdfs::path& game_dir) {
  auto ext_format = format_from_extension(registered.extension().string().substr(
      registered.extension().empty() ? 0 : 1));
  auto read = read_image_file(registered, kThumbnailDecodeLimit);
  if (!read) return err(ThumbnailError{ThumbnailError::Kind::Read, read.error()});
  const std::string& data = read.value().bytes;
  auto dims = read_dimensions(data, *ext_format);
  if (!dims) return err(ThumbnailError{ThumbnailError::Kind::Image, dims.error().to_string()});
  if (width >= dims->width) return std::optional<stdfs::path>{};

  const struct stat& st = read.value().st;
  const int64_t modified_ms = st.st_mtim.tv_sec < 0 ? 0 : int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  const stdfs::path thumbs = game_dir / ".qorn-store" / "thumbs";
  const std::string key = thumbnail_key(registered, static_cast<uint64_t>(st.st_size), modified_ms, width);
  for (const char* ext : {".jpg", ".png"}) {
    const stdfs::path cached = thumbs / (key + ext);
    struct stat cs {};
    if (::stat(cached.c_str(), &cs) == 0 && !S_ISDIR(cs.st_mode)) return std::optional<stdfs::path>{cached};
  }

  const Format format = detect_format(data).value_or(*ext_format);
  auto decoded = decode(data, format, kThumbnailDecodeLimit);
  if (!decoded) return err(ThumbnailError{ThumbnailError::Kind::Image, decoded.error().to_string()});
  const Image& img = decoded.value();
  const uint32_t height =
      std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(double(img.height) * width / double(img.width))));
  const bool opaque = img.channels != 4 || !has_alpha_below(img, 250);
  Image small = resize(img, width, height, opaque ? 3 : 4);
  auto encoded = opaque ? encode_jpeg(small, 85) : encode_png(small);
  if (!encoded) return err(ThumbnailError{ThumbnailError::Kind::Image, encoded.error().to_string()});
  const stdfs::path target = thumbs / (key + (opaque ? ".jpg" : ".png"));
  if (!fs::atomic::atomic_write(target, encoded.value())) return err(ThumbnailError{ThumbnailError::Kind::Save, ""});
  return std::optional<stdfs::path>{target};
}

}  // namespace

uint32_t effective_width(uint32_t wanted) {
  const uint32_t w = std::clamp<uint32_t>(wanted, 64, 3840);
  return (w + 63) / 64 * 64;
}

ImageRequest parse_image_request(std::string_view target) {
  ImageRequest req;
  const auto q = target.find('?');
  std::string_view path = target.substr(0, q);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  req.token = std::string(path);
  if (q == std::string_view::npos) return req;
  std::string_view query = target.substr(q + 1);
  while (!query.empty()) {
    const auto amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    if (piece.starts_with("w=")) {
      std::string_view v = piece.substr(2);
      if (v.starts_with('+')) v.remove_prefix(1);
      uint32_t n = 0;
      if (!v.empty() && v.find_first_not_of("0123456789") == std::string_view::npos) {
        auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
        if (ec == std::errc{} && end == v.data() + v.size()) req.width = effective_width(n);
      }
      break;
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return req;
}

std::optional<std::string> image_content_type(const stdfs::path& path) {
  const std::string ext = path.extension().string();
  auto format = format_from_extension(ext.empty() ? ext : ext.substr(1));
  if (!format) return std::nullopt;
  return std::string(*format == Format::Png ? "image/png" : "image/jpeg");
}

std::string thumbnail_key(const stdfs::path& path, uint64_t size, int64_t modified_ms, uint32_t width) {
  std::string data = path.native();
  put_le(data, size, 8);
  put_le(data, modified_ms < 0 ? 0 : static_cast<uint64_t>(modified_ms), 16);
  uint64_t h = siphash13(data);
  uint8_t be[8];
  for (int i = 0; i < 8; ++i) be[i] = static_cast<uint8_t>(h >> (8 * (7 - i)));
  return to_hex(be, sizeof be) + "-" + std::to_string(width);
}

ImageAnswer serve_image(const stdfs::path& registered, std::optional<uint32_t> width, const stdfs::path& game_dir) {
  auto type = image_content_type(registered);
  if (!type) return ImageAnswer{403, "", ""};
  if (!width) return serve_file(registered, *type, registered);
  auto thumb = thumbnail_for(registered, *width, game_dir);
  if (!thumb) {
    log::warn(kTarget, "生成缩略图失败", {{"error", thumb.error().to_string()}, {"file", fs::display_path(registered)}});
    return serve_file(registered, *type, registered);
  }
  if (!thumb.value()) return serve_file(registered, *type, registered);
  const stdfs::path& cached = *thumb.value();
  return serve_file(cached, image_content_type(cached).value_or("image/jpeg"), registered);
}

}  // namespace launcher_core::image
