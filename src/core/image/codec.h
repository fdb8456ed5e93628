// PNG and JPEG pictures: recognising the format from the first bytes, reading the size from the
// header, decoding within a memory allowance (the decoded pixels may not exceed it, so a small
// file cannot make the launcher allocate gigabytes), scaling with a triangle filter, and encoding
// JPEG and PNG. libpng and libjpeg(-turbo) underneath.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace launcher_core::image {

enum class Format { Png, Jpeg };

struct ImageError {
  enum class Kind { Unsupported, TooLarge, Decode, Encode };
  Kind kind = Kind::Decode;
  std::string message;  // the codec's message (Decode, Encode)
  std::string to_string() const;
};

// 8-bit pixels, row by row; 3 channels (RGB) or 4 (RGBA).
struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t channels = 4;
  std::vector<uint8_t> pixels;
  // Whether the source had an alpha channel (a PNG with transparency information).
  bool source_has_alpha = false;
};

// PNG (89 50 4E 47 0D 0A 1A 0A) or JPEG (FF D8 FF); none for anything else.
std::optional<Format> detect_format(std::string_view bytes);
// By extension, any case: "png"; "jpg", "jpeg".
std::optional<Format> format_from_extension(std::string_view extension);

struct Dimensions {
  uint32_t width = 0;
  uint32_t height = 0;
};
// The picture's size from its header only.
Result<Dimensions, ImageError> read_dimensions(std::string_view bytes, Format format);

// Decodes the whole picture: RGBA when it has (or may have) transparency, else RGB. TooLarge when
// the decoded pixels would need more than `memory_limit` bytes.
Result<Image, ImageError> decode(std::string_view bytes, Format format, size_t memory_limit);

// Whether some pixel's alpha is below `threshold` (always false without an alpha channel).
bool has_alpha_below(const Image& image, uint8_t threshold);

// Converts to `channels` (3 or 4) and scales to width x height with a triangle filter.
Image resize(const Image& image, uint32_t width, uint32_t height, uint32_t channels);

Result<std::string, ImageError> encode_jpeg(const Image& rgb, int quality);
Result<std::string, ImageError> encode_png(const Image& rgba);

}  // namespace launcher_core::image
