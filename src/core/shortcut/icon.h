// A world's picture as a shortcut icon: decoded within limits, cut to its centred square,
// resampled (Catmull-Rom) to 16, 32, 48, 64 and 256 pixels, given rounded corners through its
// alpha, and written either as a Windows icon (.ico: directory of five PNG frames) or, for the
// Linux desktop entry, as the 256-pixel PNG frame.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/image/codec.h"
#include "core/shortcut/error.h"

namespace launcher_core::shortcut {

inline constexpr std::array<uint32_t, 5> kIconSizes = {16, 32, 48, 64, 256};
// Pictures larger than this (either side), or whose decoded pixels need more, are refused
// before anything is allocated for them.
inline constexpr uint32_t kMaxIconSourceSide = 4096;
inline constexpr size_t kMaxIconDecodeBytes = 64u << 20;
inline constexpr size_t kMaxIconFileBytes = 16u << 20;

// The picture's bytes decoded (format by the path's extension) and converted to RGBA.
Result<image::Image, ShortcutError> decode_icon_source(const std::filesystem::path& path, std::string_view bytes);

// The centred square of an RGBA picture.
image::Image centre_square(const image::Image& rgba);
// An RGBA square resampled to n x n with the Catmull-Rom cubic, or copied when it has that size.
image::Image resample_square(const image::Image& square, uint32_t n);
// Scales alpha at the corners (radius max(0.18 n, 2)).
void round_corners(image::Image& frame);
// The five frames of a picture, in kIconSizes order.
std::vector<image::Image> icon_frames(const image::Image& rgba);

// The .ico bytes for PNG-encoded frames of kIconSizes.
std::string build_ico(const std::vector<std::string>& pngs);

// The .ico of a picture file, written atomically.
Status<ShortcutError> write_shortcut_icon(const std::filesystem::path& source, const std::filesystem::path& destination);
// The 256-pixel frame as a PNG file, written atomically (the icon of a desktop entry).
Status<ShortcutError> write_shortcut_png(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace launcher_core::shortcut
