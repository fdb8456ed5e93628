#include "core/image/codec.h"

#include <csetjmp>
#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace launcher_core::image {

std::string ImageError::to_string() const {
  switch (kind) {
    case Kind::Unsupported: return "不支持的图片格式";
    case Kind::TooLarge: return "图片太大";
    case Kind::Decode:
    case Kind::Encode: return message;
  }
  return message;
}

std::optional<Format> detect_format(std::string_view b) {
  if (b.size() >= 8 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) return Format::Png;
  if (b.size() >= 3 && b.substr(0, 3) == std::string_view("\xff\xd8\xff", 3)) return Format::Jpeg;
  return std::nullopt;
}

std::optional<Format> format_from_extension(std::string_view ext) {
  std::string lower(ext);
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "png") return Format::Png;
  if (lower == "jpg" || lower == "jpeg") return Format::Jpeg;
  return std::nullopt;
}

namespace {

ImageError decode_error(std::string message) { return ImageError{ImageError::Kind::Decode, std::move(message)}; }

bool too_large(uint64_t w, uint64_t h, uint64_t channels, size_t limit) {
  return w == 0 || h == 0 ? false : w * h * channels > limit || w > (1u << 24) || h > (1u << 24);
}

// libjpeg reports errors by calling error_exit, which must not return: it jumps back to the
// setjmp of the call in progress.
struct JpegErrors {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void jpeg_fail(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  (*info->err->format_message)(info, errors->message);
  std::longjmp(errors->jump, 1);
}

void jpeg_quiet(j_common_ptr, int) {}

struct JpegRead {
  jpeg_decompress_struct info{};
  JpegErrors errors{};
  bool created = false;
  bool too_large = false;
  Image image;
  ~JpegRead() {
    if (created) jpeg_destroy_decompress(&info);
  }
};

// Reads a JPEG; `header_only` stops after the header. Objects touched after setjmp live in the
// heap state, so the jump never skips a destructor.
Result<Image, ImageError> read_jpeg(std::string_view bytes, size_t limit, bool header_only) {
  const auto state = std::make_unique<JpegRead>();
  JpegRead* const s = state.get();
  s->info.err = jpeg_std_error(&s->errors.mgr);
  s->errors.mgr.error_exit = jpeg_fail;
  s->errors.mgr.emit_message = jpeg_quiet;
  if (setjmp(s->errors.jump) != 0) return err(decode_error(s->errors.message));
  jpeg_create_decompress(&s->info);
  s->created = true;
  jpeg_mem_src(&s->info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&s->info, TRUE);
  s->image.width = s->info.image_width;
  s->image.height = s->info.image_height;
  s->image.channels = 3;
  if (header_only) return std::move(s->image);
  if (too_large(s->info.image_width, s->info.image_height, 3, limit)) {
    return err(ImageError{ImageError::Kind::TooLarge, ""});
  }
  s->info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&s->info);
  const size_t stride = size_t(s->info.output_width) * 3;
  s->image.width = s->info.output_width;
  s->image.height = s->info.output_height;
  s->image.pixels.resize(stride * s->info.output_height);
  while (s->info.output_scanline < s->info.output_height) {
    JSAMPROW row = s->image.pixels.data() + stride * s->info.output_scanline;
    jpeg_read_scanlines(&s->info, &row, 1);
  }
  jpeg_finish_decompress(&s->info);
  return std::move(s->image);
}

struct PngRead {
  png_image image{};
  ~PngRead() { png_image_free(&image); }
};

Result<Image, ImageError> read_png(std::string_view bytes, size_t limit, bool header_only) {
  PngRead r;
  r.image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&r.image, bytes.data(), bytes.size())) {
    return err(decode_error(r.image.message));
  }
  Image out;
  out.width = r.image.width;
  out.height = r.image.height;
  out.source_has_alpha = (r.image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  out.channels = out.source_has_alpha ? 4 : 3;
  if (header_only) return out;
  if (too_large(out.width, out.height, out.channels, limit)) return err(ImageError{ImageError::Kind::TooLarge, ""});
  r.image.format = out.source_has_alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  out.pixels.resize(PNG_IMAGE_SIZE(r.image));
  if (!png_image_finish_read(&r.image, nullptr, out.pixels.data(), 0, nullptr)) {
    return err(decode_error(r.image.message));
  }
  return out;
}

}  // namespace

Result<Dimensions, ImageError> read_dimensions(std::string_view bytes, Format format) {
  auto header = format == Format::Png ? read_png(bytes, 0, true) : read_jpeg(bytes, 0, true);
  if (!header) return err(header.error());
  return Dimensions{header->width, header->height};
}

Result<Image, ImageError> decode(std::string_view bytes, Format format, size_t memory_limit) {
  return format == Format::Png ? read_png(bytes, memory_limit, false) : read_jpeg(bytes, memory_limit, false);
}

bool has_alpha_below(const Image& image, uint8_t threshold) {
  if (image.channels != 4) return false;
  for (size_t i = 3; i < image.pixels.size(); i += 4)
    if (image.pixels[i] < threshold) return true;
  return false;
}

namespace {

struct Contribution {
  int first = 0;
  std::vector<float> weights;
};

// The triangle filter's weights of every output position along one axis.
std::vector<Contribution> contributions(uint32_t src, uint32_t dst) {
  std::vector<Contribution> out(dst);
  const double ratio = double(src) / double(dst);
  const double scale = std::max(1.0, ratio);
  for (uint32_t x = 0; x < dst; ++x) {
    const double center = (x + 0.5) * ratio;
    int left = static_cast<int>(std::floor(center - scale));
    int right = static_cast<int>(std::ceil(center + scale));
    left = std::max(left, 0);
    right = std::min<int>(right, static_cast<int>(src));
    Contribution& c = out[x];
    c.first = left;
    double sum = 0;
    for (int i = left; i < right; ++i) {
      const double t = std::abs((i + 0.5 - center) / scale);
      const double w = t < 1.0 ? 1.0 - t : 0.0;
      c.weights.push_back(static_cast<float>(w));
      sum += w;
    }
    if (sum <= 0) {
      c.weights.assign(1, 1.0f);
      c.first = std::clamp(static_cast<int>(center), 0, static_cast<int>(src) - 1);
      sum = 1;
    }
    for (auto& w : c.weights) w = static_cast<float>(w / sum);
  }
  return out;
}

uint8_t to_byte(float v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

Image resize(const Image& src, uint32_t width, uint32_t height, uint32_t channels) {
  const uint32_t sc = src.channels;
  // Horizontal pass into floats (src.height rows of `width` pixels), then the vertical pass.
  const auto hc = contributions(src.width, width);
  std::vector<float> mid(size_t(src.height) * width * 4);
  for (uint32_t y = 0; y < src.height; ++y) {
    const uint8_t* row = src.pixels.data() + size_t(y) * src.width * sc;
    for (uint32_t x = 0; x < width; ++x) {
      float acc[4] = {0, 0, 0, 0};
      const auto& c = hc[x];
      for (size_t k = 0; k < c.weights.size(); ++k) {
        const uint8_t* p = row + size_t(c.first + k) * sc;
        const float w = c.weights[k];
        acc[0] += p[0] * w;
        acc[1] += p[1] * w;
        acc[2] += p[2] * w;
        acc[3] += (sc == 4 ? p[3] : 255) * w;
      }
      std::copy(acc, acc + 4, mid.begin() + (size_t(y) * width + x) * 4);
    }
  }
  const auto vc = contributions(src.height, height);
  Image out;
  out.width = width;
  out.height = height;
  out.channels = channels;
  out.source_has_alpha = src.source_has_alpha;
  out.pixels.resize(size_t(width) * height * channels);
  for (uint32_t y = 0; y < height; ++y) {
    const auto& c = vc[y];
    for (uint32_t x = 0; x < width; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (size_t k = 0; k < c.weights.size(); ++k) {
        const float* p = mid.data() + (size_t(c.first + k) * width + x) * 4;
        for (int ch = 0; ch < 4; ++ch) acc[ch] += p[ch] * c.weights[k];
      }
      uint8_t* o = out.pixels.data() + (size_t(y) * width + x) * channels;
      for (uint32_t ch = 0; ch < channels; ++ch) o[ch] = to_byte(acc[ch]);
    }
  }
  return out;
}

namespace {

struct JpegWrite {
  jpeg_compress_struct info{};
  JpegErrors errors{};
  bool created = false;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  ~JpegWrite() {
    if (created) jpeg_destroy_compress(&info);
    std::free(buffer);
  }
};

}  // namespace

Result<std::string, ImageError> encode_jpeg(const Image& rgb, int quality) {
  const auto state = std::make_unique<JpegWrite>();
  JpegWrite* const s = state.get();
  s->info.err = jpeg_std_error(&s->errors.mgr);
  s->errors.mgr.error_exit = jpeg_fail;
  s->errors.mgr.emit_message = jpeg_quiet;
  if (setjmp(s->errors.jump) != 0) return err(ImageError{ImageError::Kind::Encode, s->errors.message});
  jpeg_create_compress(&s->info);
  s->created = true;
  jpeg_mem_dest(&s->info, &s->buffer, &s->size);
  s->info.image_width = rgb.width;
  s->info.image_height = rgb.height;
  s->info.input_components = 3;
  s->info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&s->info);
  jpeg_set_quality(&s->info, quality, TRUE);
  jpeg_start_compress(&s->info, TRUE);
  const size_t stride = size_t(rgb.width) * 3;
  while (s->info.next_scanline < s->info.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(rgb.pixels.data()) + stride * s->info.next_scanline;
    jpeg_write_scanlines(&s->info, &row, 1);
  }
  jpeg_finish_compress(&s->info);
  return std::string(reinterpret_cast<const char*>(s->buffer), s->size);
}

Result<std::string, ImageError> encode_png(const Image& rgba) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = rgba.width;
  img.height = rgba.height;
  img.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&img, nullptr, &size, 0, rgba.pixels.data(), 0, nullptr)) {
    return err(ImageError{ImageError::Kind::Encode, img.message});
  }
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&img, out.data(), &size, 0, rgba.pixels.data(), 0, nullptr)) {
    return err(ImageError{ImageError::Kind::Encode, img.message});
  }
  out.resize(size);
  return out;
}

}  // namespace launcher_core::image
