// Covers stored with an instance (`launcher_core::saves::cover`): the index Orvi/covers/custom.json
// of the instance folder (custom pictures of the worlds and of the instance, locked automatic
// covers), the check a picked picture must pass, clearing the instance's custom cover, and the
// automatic covers of each world (Orvi/covers/auto/<world key>/<taken-at>-<score>.jpg): their
// names, their listing newest first and the rule choosing the one shown. Every file name taken
// from the index is joined safely onto its folder. Blocking file work without shared state; the
// callers serialise the read-change-write of custom.json.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/fs/atomic.h"
#include "core/fs/json_read.h"
#include "core/json/json.h"

namespace launcher_core::saves::cover {

enum class ImageFit { Cover, Contain };
ORVI_JSON_ENUM(ImageFit, {ImageFit::Cover, "cover", " 铺满，多出来的部分裁掉（截图、横的壁纸）"},
               {ImageFit::Contain, "contain", " 整张显示、靠右，后面垫着它自己的颜色（立绘、竖图、透明底的图）"})
constexpr std::string_view orvi_registry_module(const ImageFit*) { return "launcher_core::saves::cover"; }
constexpr std::string_view orvi_registry_doc(const ImageFit*) { return " 背景图怎么显示。"; }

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

// The key of a world's covers: the first 16 lower-case hex digits of the SHA-1 of its folder name.
std::string world_cover_key(std::string_view folder);
// Orvi/covers/auto/<world key>: the world's automatic covers.
std::filesystem::path auto_cover_path(const std::filesystem::path& instance_dir, std::string_view folder);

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

// A picture the player picked, read and checked: a regular file (links followed) of at most 32 MiB,
// its size taken before it is read, then detect_cover_format. Read for what cannot be read.
struct PickedPicture {
  std::string bytes;
  CoverImageInfo info;
};
Result<PickedPicture, CoverError> read_picked_picture(const std::filesystem::path& file);

// Deletes a replaced picture; failures are only logged ("删旧背景图失败").
void remove_old_background(const std::filesystem::path& file);

// Stores a picked picture as `name` in the custom folder and names it in the index: `place` sets
// the entry (given, with the picture's fit) and answers the file it replaces, if any. The index
// is read first, then the copy written, then the index saved, then the replaced picture removed.
// A failure at any step leaves no copy behind. The fit stored.
Result<ImageFit, CoverError> store_custom_picture(
    const std::filesystem::path& instance_dir, const std::string& name, const PickedPicture& picture,
    const std::function<std::optional<std::string>(CustomIndex& index, const CustomEntry& entry)>& place);

// Removes the instance's custom cover (entry and picture); false when there was none.
Result<bool, CoverError> clear_instance_cover(const std::filesystem::path& instance_dir);

// What readers of covers work with: the covers folder and the index (the empty one after a WARN
// "读取背景图设置失败" when it cannot be read).
struct CoverStore {
  std::filesystem::path dir;
  CustomIndex index;
};
CoverStore load_cover_index_or_default(const std::filesystem::path& instance_dir);

// The world's locked automatic cover when the index names one that is a regular file.
std::optional<std::filesystem::path> locked_auto_cover_path(const CoverStore& store, std::string_view folder);

struct AutoCover {
  std::filesystem::path path;
  uint64_t taken_at = 0;  // Unix milliseconds, from the name
  uint32_t score = 0;
  bool operator==(const AutoCover&) const = default;
};
// "<taken-at>-<score>.jpg" (lower-case extension, unsigned decimals, an optional '+'); none else.
std::optional<AutoCover> parse_auto_cover_name(const std::filesystem::path& file);
// The covers of a folder, newest first (equal times in listing order); empty when unreadable.
std::vector<AutoCover> list_auto_covers(const std::filesystem::path& folder);
// Among the covers of the newest 15 minutes, the newest scoring at least 60 % of the best.
std::optional<AutoCover> pick_auto_cover(const std::vector<AutoCover>& newest_first);
inline constexpr uint64_t kAutoCoverBurstMs = 900000;

}  // namespace launcher_core::saves::cover
