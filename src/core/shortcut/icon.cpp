/*
 * Converts a picture into rounded square icons of fixed sizes and writes them all as one ICO file,
 * or the last one as a PNG. The picture is read under a size limit, checked, decoded to four
 * channels, cut to its centre square, and resampled, rounded and encoded once per size. The stages
 * after decoding count on four bytes per pixel, and the frames stay in the order of kIconSizes,
 * which the ICO directory relies on. The destination is written last, so a failed read or
 * conversion leaves it untouched.
 */
#include "core/shortcut/icon.h"

#include <algorithm>
#include <cmath>

#include "core/fs/atomic.h"
#include "core/fs/read_file.h"

namespace launcher_core::shortcut {

namespace {

ShortcutError icon_error(std::string cause) { return ShortcutError{ShortcutError::Kind::Icon, std::move(cause)}; }

// The weight is 1 at distance 0, 0 at distances 1 and 2, and negative in between: 1.5 gives
// -0.0625. Sums can therefore fall below 0 or rise above 255, which to_byte has to catch.
float catmull_rom(float t) {
  const float x = std::fabs(t);
  if (x < 1.0f) return 1.5f * x * x * x - 2.5f * x * x + 1.0f;
  if (x < 2.0f) return -0.5f * x * x * x + 2.5f * x * x - 4.0f * x + 2.0f;
  return 0.0f;
}

// Weights of the source pixels for each output pixel along one axis.
struct Tap {
  // weights[k] belongs to source pixel first + k.
  int64_t first = 0;
  std::vector<float> weights;
};
std::vector<Tap> taps(uint32_t src, uint32_t dst) {
  const double ratio = double(src) / double(dst);
  // When shrinking, the kernel is widened by the ratio so that the source pixels between two
  // output pixels still count; when enlarging it keeps its own width.
  const double w = std::max(ratio, 1.0);
  std::vector<Tap> out(dst);
  for (uint32_t i = 0; i < dst; ++i) {
    const double c = (i + 0.5) * ratio;
    // The range is cut at the picture's edges. From 64 to 16 pixels, output 0 has its centre at 2
    // and a reach of 8, so it would cover -6 to 9 and uses 0 to 9.
    const int64_t lo = std::max<int64_t>(0, int64_t(std::floor(c - 2 * w)));
    const int64_t hi = std::min<int64_t>(int64_t(src) - 1, int64_t(std::ceil(c + 2 * w)) - 1);
    Tap& t = out[i];
    t.first = lo;
    float sum = 0;
    for (int64_t k = lo; k <= hi; ++k) {
      const float wk = catmull_rom(float((k + 0.5 - c) / w));
      t.weights.push_back(wk);
      sum += wk;
    }
    // Weights lost at an edge, and rounding, move the sum away from 1; dividing by it keeps the
    // border as bright as the rest.
    if (sum != 0) for (float& wk : t.weights) wk /= sum;
  }
  return out;
}

// Rounds to the nearest value and clamps before the cast, which is undefined for floats outside
// the byte range.
uint8_t to_byte(float v) { return static_cast<uint8_t>(std::clamp(std::floor(v + 0.5f), 0.0f, 255.0f)); }

Result<std::string, ShortcutError> read_source(const std::filesystem::path& path) {
  auto bytes = fs::read_regular_file(path, kMaxIconFileBytes);
  if (!bytes) return err(icon_error(bytes.error().to_string()));
  return std::move(bytes).value();
}

Result<std::vector<std::string>, ShortcutError> encoded_frames(const std::filesystem::path& source) {
  auto bytes = read_source(source);
  if (!bytes) return err(bytes.error());
  auto rgba = decode_icon_source(source, *bytes);
  if (!rgba) return err(rgba.error());
  std::vector<std::string> pngs;
  for (const auto& frame : icon_frames(*rgba)) {
    auto png = image::encode_png(frame);
    // One size that cannot be encoded fails the whole set, so the result has one entry per icon
    // size or is an error.
    if (!png) return err(icon_error(png.error().to_string()));
    pngs.push_back(std::move(png).value());
  }
  return pngs;
}

Status<ShortcutError> write_atomic(const std::filesystem::path& destination, std::string_view bytes) {
  if (auto w = fs::atomic::atomic_write(destination, bytes); !w) {
    return err(ShortcutError{ShortcutError::Kind::Write, w.error().to_string() + ": " + w.error().source_text()});
  }
  return ok_unit();
}

void put_u16(std::string& out, uint32_t v) {
  // The low byte goes first, as ICO requires: 0x0120 is written as 20 01.
  out.push_back(char(v & 0xFF));
  out.push_back(char((v >> 8) & 0xFF));
}
void put_u32(std::string& out, uint32_t v) {
  put_u16(out, v & 0xFFFF);
  put_u16(out, v >> 16);
}

}  // namespace

Result<image::Image, ShortcutError> decode_icon_source(const std::filesystem::path& path, std::string_view bytes) {
  std::string ext = path.extension().string();
  // extension() includes the dot, which is removed before the format lookup. The format follows
  // from the file name, not from the bytes.
  if (!ext.empty()) ext.erase(0, 1);
  const auto format = image::format_from_extension(ext);
  if (!format) return err(icon_error("unsupported picture format"));
  auto size = image::read_dimensions(bytes, *format);
  if (!size) return err(icon_error(size.error().to_string()));
  // The dimensions are checked before decoding, so an oversized picture is refused before its
  // pixels are unpacked.
  if (size->width == 0 || size->height == 0 || size->width > kMaxIconSourceSide || size->height > kMaxIconSourceSide) {
    return err(icon_error("picture too large"));
  }
  auto decoded = image::decode(bytes, *format, kMaxIconDecodeBytes);
  if (!decoded) return err(icon_error(decoded.error().to_string()));
  image::Image img = std::move(decoded).value();
  if (img.channels == 4) return img;
  image::Image rgba{img.width, img.height, 4, {}, img.source_has_alpha};
  rgba.pixels.resize(size_t(img.width) * img.height * 4);
  for (size_t p = 0, n = size_t(img.width) * img.height; p < n; ++p) {
    // A one-channel picture repeats its grey value in red, green and blue; the added alpha is
    // fully opaque.
    for (int ch = 0; ch < 3; ++ch) rgba.pixels[p * 4 + ch] = img.pixels[p * img.channels + (img.channels == 1 ? 0 : ch)];
    rgba.pixels[p * 4 + 3] = 255;
  }
  return rgba;
}

image::Image centre_square(const image::Image& rgba) {
  const uint32_t s = std::min(rgba.width, rgba.height);
  // An odd remainder goes to the right or bottom: a 5 by 2 picture keeps columns 1 and 2, dropping
  // one on the left and two on the right.
  const uint32_t left = (rgba.width - s) / 2, top = (rgba.height - s) / 2;
  image::Image out{s, s, 4, {}, rgba.source_has_alpha};
  out.pixels.resize(size_t(s) * s * 4);
  for (uint32_t y = 0; y < s; ++y) {
    const uint8_t* row = rgba.pixels.data() + (size_t(top + y) * rgba.width + left) * 4;
    std::copy(row, row + size_t(s) * 4, out.pixels.begin() + size_t(y) * s * 4);
  }
  return out;
}

image::Image resample_square(const image::Image& square, uint32_t n) {
  const uint32_t s = square.width;
  // At equal size the pixels are passed on unfiltered.
  if (s == n) return square;
  // Horizontal pass into floats, then the vertical pass into bytes.
  const auto hx = taps(s, n);
  // The intermediate picture is n wide and still s tall. Floats keep the overshoot and fractions
  // of the first pass, so rounding happens once, at the end.
  std::vector<float> mid(size_t(n) * s * 4);
  for (uint32_t y = 0; y < s; ++y) {
    for (uint32_t x = 0; x < n; ++x) {
      const Tap& t = hx[x];
      for (int ch = 0; ch < 4; ++ch) {
        float v = 0;
        for (size_t k = 0; k < t.weights.size(); ++k) {
          v += t.weights[k] * square.pixels[(size_t(y) * s + t.first + k) * 4 + ch];
        }
        mid[(size_t(y) * n + x) * 4 + ch] = v;
      }
    }
  }
  const auto vy = taps(s, n);
  image::Image out{n, n, 4, {}, square.source_has_alpha};
  out.pixels.resize(size_t(n) * n * 4);
  for (uint32_t y = 0; y < n; ++y) {
    const Tap& t = vy[y];
    for (uint32_t x = 0; x < n; ++x) {
      for (int ch = 0; ch < 4; ++ch) {
        float v = 0;
        for (size_t k = 0; k < t.weights.size(); ++k) v += t.weights[k] * mid[((t.first + k) * n + x) * 4 + ch];
        out.pixels[(size_t(y) * n + x) * 4 + ch] = to_byte(v);
      }
    }
  }
  return out;
}

void round_corners(image::Image& frame) {
  const uint32_t n = frame.width;
  // A 16-pixel frame gets a radius of 2.88. The minimum of 2 means a frame must be at least 4
  // pixels wide, since clamp needs its lower bound not to exceed the upper one.
  const float r = std::max(0.18f * float(n), 2.0f);
  for (uint32_t y = 0; y < n; ++y) {
    for (uint32_t x = 0; x < n; ++x) {
      const float cx = x + 0.5f, cy = y + 0.5f;
      const float dx = cx - std::clamp(cx, r, float(n) - r);
      const float dy = cy - std::clamp(cy, r, float(n) - r);
      // dx and dy are both non-zero only in the corner areas, and the half pixel gives a soft
      // edge. In a 16-pixel frame the corner pixel lies about 3.366 from the arc's centre, so its
      // coverage is about 0.014 and an alpha of 255 drops to 4.
      const float coverage = std::clamp(r + 0.5f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
      if (coverage >= 1.0f) continue;
      uint8_t& a = frame.pixels[(size_t(y) * n + x) * 4 + 3];
      a = to_byte(coverage * float(a));
    }
  }
}

std::vector<image::Image> icon_frames(const image::Image& rgba) {
  const image::Image square = centre_square(rgba);
  std::vector<image::Image> frames;
  for (uint32_t n : kIconSizes) {
    // Each size is made from the full square, not from the previous frame, so losses do not add
    // up. Rounding comes after resampling, which keeps the corner edge sharp at each size.
    frames.push_back(resample_square(square, n));
    round_corners(frames.back());
  }
  return frames;
}

std::string build_ico(const std::vector<std::string>& pngs) {
  std::string out;
  put_u16(out, 0);
  put_u16(out, 1);
  put_u16(out, static_cast<uint32_t>(pngs.size()));
  // The images start after the 6-byte header and one 16-byte entry each: with two images the first
  // is at 38, and if it has 1000 bytes the second is at 1038.
  uint32_t offset = static_cast<uint32_t>(6 + 16 * pngs.size());
  for (size_t i = 0; i < pngs.size(); ++i) {
    // The side is looked up by position, so the images must come in the order of kIconSizes.
    const uint32_t n = i < kIconSizes.size() ? kIconSizes[i] : 0;
    // A side of 256 does not fit in one byte; ICO writes it as 0.
    out.push_back(char(n >= 256 ? 0 : n));
    out.push_back(char(n >= 256 ? 0 : n));
    out.push_back(0);  // colour count
    out.push_back(0);  // reserved
    put_u16(out, 0);   // colour planes
    put_u16(out, 32);  // bits per pixel
    put_u32(out, static_cast<uint32_t>(pngs[i].size()));
    put_u32(out, offset);
    offset += static_cast<uint32_t>(pngs[i].size());
  }
  // The data must follow in the same order as the entries, because the offsets were added up that
  // way.
  for (const auto& p : pngs) out += p;
  return out;
}

Status<ShortcutError> write_shortcut_icon(const std::filesystem::path& source, const std::filesystem::path& destination) {
  auto pngs = encoded_frames(source);
  if (!pngs) return err(pngs.error());
  return write_atomic(destination, build_ico(*pngs));
}

Status<ShortcutError> write_shortcut_png(const std::filesystem::path& source, const std::filesystem::path& destination) {
  auto pngs = encoded_frames(source);
  if (!pngs) return err(pngs.error());
  // Takes the frame of the last entry in kIconSizes, which therefore must not be empty. The other
  // sizes are encoded too, so a failure in one of them also fails the PNG.
  return write_atomic(destination, pngs->back());
}

}  // namespace launcher_core::shortcut
