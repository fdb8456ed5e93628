// The image scheme's serving rules: pictures (PNG and JPEG only) are served whole, or, when a
// width is asked for, as a smaller copy from the thumbnail cache .qorn-store/thumbs of the game
// directory, made on first use. The cache file is named by a SipHash-1-3 of the source's path,
// size and modification time plus the width, so a changed picture gets a new thumbnail. A
// thumbnail that cannot be made falls back to the whole picture; a picture that cannot be read
// (or is over 32 MiB) is a 404. A picture is read without following a symbolic link in its last
// step (a link is a 404) and is served only when its bytes are a PNG or JPEG whose header reads.
// Blocking; run it on the blocking pool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace launcher_core::image {

inline constexpr uint64_t kMaxServedBytes = 33554432;
inline constexpr size_t kThumbnailDecodeLimit = size_t(512) << 20;

struct ImageRequest {
  std::string token;
  std::optional<uint32_t> width;  // the effective width: 64..3840, a multiple of 64
};
// "<token>?w=300" (leading "/" removed): the token and the effective width of the first "w=".
ImageRequest parse_image_request(std::string_view path_and_query);
// A wanted width raised to 64, lowered to 3840 and rounded up to a multiple of 64.
uint32_t effective_width(uint32_t wanted);
// "image/png" or "image/jpeg" by extension (any case); none for anything else.
std::optional<std::string> image_content_type(const std::filesystem::path& path);

// The cache key "<16 hex>-<width>" of a picture.
std::string thumbnail_key(const std::filesystem::path& path, uint64_t size, int64_t modified_ms, uint32_t width);

struct ImageAnswer {
  unsigned status = 404;  // 200, 403 or 404
  std::string content_type;
  std::string body;
};

// Serves a registered picture (whole, or at `width` from the cache of `game_dir`).
ImageAnswer serve_image(const std::filesystem::path& registered, std::optional<uint32_t> width,
                        const std::filesystem::path& game_dir);

}  // namespace launcher_core::image
