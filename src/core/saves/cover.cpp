#include "core/saves/cover.h"

#include <system_error>

#include "base/log.h"
#include "core/image/codec.h"
#include "core/paths.h"

namespace launcher_core::saves::cover {
namespace stdfs = std::filesystem;

std::string CoverError::to_string() const {
  switch (kind) {
    case Kind::Read: return "读不了这张图片：" + cause;
    case Kind::TooLarge: return "图片太大了（最大 32 MB，边长不超过 8000 像素左右）";
    case Kind::Unsupported: return "只支持 PNG 和 JPG 图片";
    case Kind::TooSmall: return "图片太小了（至少 64 × 64 像素）";
    case Kind::Image: return "这张图片打不开，可能已经损坏：" + cause;
    case Kind::Save: return "保存背景图失败";
    case Kind::LoadIndex: return "读取背景图设置失败";
  }
  return cause;
}

stdfs::path covers_dir(const stdfs::path& instance_dir) { return instance_dir / "Orvi" / "covers"; }
stdfs::path cover_index_path(const stdfs::path& instance_dir) { return covers_dir(instance_dir) / "custom.json"; }
stdfs::path custom_dir(const stdfs::path& instance_dir) { return covers_dir(instance_dir) / "custom"; }

Result<CustomIndex, fs::JsonReadError> load_cover_index(const stdfs::path& instance_dir) {
  const stdfs::path path = cover_index_path(instance_dir);
  auto bytes = fs::read_file_if_exists(path);
  if (!bytes) return err(fs::JsonReadError::io(path, bytes.error()));
  if (!bytes.value()) return CustomIndex{};
  auto index = json::from_json<CustomIndex>(*bytes.value());
  if (!index) return err(fs::JsonReadError::parse_error(path, index.error()));
  return std::move(index).value();
}

Status<fs::atomic::JsonWriteError> save_cover_index(const stdfs::path& index_path, const CustomIndex& index) {
  return fs::atomic::atomic_write(index_path, json::to_json_pretty(index) + "\n");
}

Result<CoverImageInfo, CoverError> detect_cover_format(std::string_view bytes) {
  if (bytes.size() > kMaxCoverBytes) return err(CoverError{CoverError::Kind::TooLarge, ""});
  auto format = image::detect_format(bytes);
  if (!format) return err(CoverError{CoverError::Kind::Unsupported, ""});
  auto decoded = image::decode(bytes, *format, kCoverDecodeLimit);
  if (!decoded) {
    if (decoded.error().kind == image::ImageError::Kind::TooLarge) return err(CoverError{CoverError::Kind::TooLarge, ""});
    return err(CoverError{CoverError::Kind::Image, decoded.error().to_string()});
  }
  const image::Image& img = decoded.value();
  if (img.width < 64 || img.height < 64) return err(CoverError{CoverError::Kind::TooSmall, ""});
  const bool transparent = image::has_alpha_below(img, 250);
  const bool not_landscape = static_cast<float>(img.height) * 1.25f > static_cast<float>(img.width);
  return CoverImageInfo{*format == image::Format::Png ? "png" : "jpg", transparent || not_landscape};
}

void remove_old_background(const stdfs::path& file) {
  std::error_code ec;
  stdfs::remove(file, ec);
  if (ec && !fs::is_not_found_error(ec)) {
    log::warn("launcher_core::saves::cover", "删旧背景图失败", {{"file", fs::display_path(file)}, {"error", ec.message()}});
  }
}

Result<bool, CoverError> clear_instance_cover(const stdfs::path& instance_dir) {
  auto index = load_cover_index(instance_dir);
  if (!index) return err(CoverError{CoverError::Kind::LoadIndex, ""});
  if (!index->instance) return false;
  const std::string file = index->instance->file;
  index->instance.reset();
  if (!save_cover_index(cover_index_path(instance_dir), index.value())) return err(CoverError{CoverError::Kind::Save, ""});
  if (auto path = paths::join_relative_safe(custom_dir(instance_dir), file)) remove_old_background(path.value());
  return true;
}

}  // namespace launcher_core::saves::cover
