// Covers stored with an instance (`launcher_core::saves::cover`): the index Orvi/covers/custom.json
// of the instance folder (custom pictures of the worlds and of the instance, locked automatic
// covers), the check a picked picture must pass, and clearing the instance's custom cover. Every
// file name taken from the index is joined safely onto its folder.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/fs/atomic.h"
#include "core/fs/json_read.h"
#include "core/json/json.h"

namespace launcher_core::saves::cover {

enum class ImageFit { Cover, Contain };
ORVI_JSON_ENUM(ImageFit, {ImageFit::Cover, "cover"}, {ImageFit::Contain, "contain"})
constexpr std::string_view orvi_registry_module(const ImageFit*) { return "launcher_core::saves::cover"; }
constexpr std::string_view orvi_registry_doc(const ImageFit*) { return "背景图怎么显示。"; }

struct CustomEntry {
  std::string file;  // inside the covers' "custom" folder
  ImageFit fit = ImageFit::Cover;
  bool operator==(const CustomEntry&) const = default;
};
ORVI_JSON_RECORD(CustomEntry, "CustomEntry", ORVI_FIELD(file, "file"), ORVI_FIELD(fit, "fit"))

struct CustomIndex {
  std::map<std::string, CustomEntry> worlds;
  std::map<std::string, std::string> locked_auto;
  std::optional<CustomEntry> instance;
  bool operator==(const CustomIndex&) const = default;
};
ORVI_JSON_RECORD(CustomIndex, "CustomIndex", ORVI_FIELD(worlds, "worlds", json::kDefault),
                 ORVI_FIELD(locked_auto, "locked_auto", json::kDefault),
                 ORVI_FIELD(instance, "instance", json::kSkipIfEmpty))

struct CoverError {
  enum class Kind { Read, TooLarge, Unsupported, TooSmall, Image, Save, LoadIndex };
  Kind kind = Kind::Read;
  std::string cause;  // Read, Image: the reason

  // "读不了这张图片：…", "图片太大了（…）", "只支持 PNG 和 JPG 图片", "图片太小了（…）",
  // "这张图片打不开，可能已经损坏：…", "保存背景图失败", "读取背景图设置失败".
  std::string to_string() const;
};

// Orvi/covers of an instance folder, its custom.json and its custom folder.
std::filesystem::path covers_dir(const std::filesystem::path& instance_dir);
std::filesystem::path cover_index_path(const std::filesystem::path& instance_dir);
std::filesystem::path custom_dir(const std::filesystem::path& instance_dir);

// The index; a missing file is the empty index.
Result<CustomIndex, fs::JsonReadError> load_cover_index(const std::filesystem::path& instance_dir);
Status<fs::atomic::JsonWriteError> save_cover_index(const std::filesystem::path& index_path, const CustomIndex& index);

struct CoverImageInfo {
  std::string extension;  // "png" or "jpg"
  bool prefers_contain = false;
};
inline constexpr size_t kMaxCoverBytes = 33554432;
inline constexpr size_t kCoverDecodeLimit = 268435456;
// A picked picture: at most 32 MiB, PNG or JPEG by content, decodable within 256 MiB, at least
// 64 x 64; prefers "contain" when transparent or not clearly landscape.
Result<CoverImageInfo, CoverError> detect_cover_format(std::string_view bytes);

// Deletes a replaced picture; failures are only logged ("删旧背景图失败").
void remove_old_background(const std::filesystem::path& file);

// Removes the instance's custom cover (entry and picture); false when there was none.
Result<bool, CoverError> clear_instance_cover(const std::filesystem::path& instance_dir);

}  // namespace launcher_core::saves::cover
