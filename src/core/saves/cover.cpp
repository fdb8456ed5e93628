/*
 * Keeps the background pictures of an instance and its worlds on disk under Orvi/covers: chosen
 * pictures in "custom", automatic ones in "auto" with a folder per world, and custom.json as the
 * index. A chosen picture is read and checked first, then copied in, then named in the index, and
 * the one it replaces is deleted last. Automatic pictures carry their time and score in the file
 * name, so they are listed by parsing names, and one is picked from the newest burst unless the
 * index locks a certain file. Nothing is cached in memory, so each change loads the index, edits
 * it and writes it back whole.
 */
#include "core/saves/cover.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <system_error>

#include "base/log.h"
#include "core/fs/sha1.h"
#include "core/image/codec.h"
#include "core/paths.h"
#include "core/text/unicode.h"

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
  // Reached just for a kind outside the enumerators; without a default label the compiler can warn
  // when a new kind has no text.
  return cause;
}

stdfs::path covers_dir(const stdfs::path& instance_dir) { return instance_dir / "Orvi" / "covers"; }
stdfs::path cover_index_path(const stdfs::path& instance_dir) { return covers_dir(instance_dir) / "custom.json"; }
stdfs::path custom_dir(const stdfs::path& instance_dir) { return covers_dir(instance_dir) / "custom"; }

// The first 16 hex digits of the SHA-1 of the folder name's bytes, so that any world name gives a
// short, plain directory name. Changing this would cut worlds off from the automatic covers
// already stored under their old key.
std::string world_cover_key(std::string_view folder) {
  fs::Sha1 digest;
  digest.update(folder);
  return digest.finish_hex().substr(0, 16);
}

stdfs::path auto_cover_path(const stdfs::path& instance_dir, std::string_view folder) {
  return covers_dir(instance_dir) / "auto" / world_cover_key(folder);
}

// A missing file is an empty index, but an unreadable or malformed one is an error. The functions
// that change the index stop on that error, so they don't overwrite a damaged file with an empty
// index.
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

// The cheap checks come first: byte count, then format, and then the full decode, which also has
// its own limit. Both limits report TooLarge.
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
  // True when the picture is narrower than 5:4. With a width of 800, a height of 640 gives exactly
  // 800 and passes as landscape, while 641 gives 801.25 and makes the picture prefer Contain.
  const bool not_landscape = static_cast<float>(img.height) * 1.25f > static_cast<float>(img.width);
  return CoverImageInfo{*format == image::Format::Png ? "png" : "jpg", transparent || not_landscape};
}

Result<PickedPicture, CoverError> read_picked_picture(const stdfs::path& file) {
  struct stat st {};
  // stat follows links, so a link to a picture is accepted. Type and size are checked here before
  // any byte is read.
  if (::stat(file.c_str(), &st) != 0) {
    return err(CoverError{CoverError::Kind::Read, std::error_code(errno, std::generic_category()).message()});
  }
  if (!S_ISREG(st.st_mode)) return err(CoverError{CoverError::Kind::Read, "不是一个文件"});
  if (static_cast<uint64_t>(st.st_size) > kMaxCoverBytes) return err(CoverError{CoverError::Kind::TooLarge, ""});
  // One byte past the limit tells a file that grew since from one that did not.
  auto bytes = fs::read_file_if_exists(file, kMaxCoverBytes + 1);
  if (!bytes) return err(CoverError{CoverError::Kind::Read, bytes.error().message()});
  // The file was there for stat but gone by the time it was read.
  if (!bytes.value()) {
    return err(CoverError{CoverError::Kind::Read, std::make_error_code(std::errc::no_such_file_or_directory).message()});
  }
  // A file that grew past the limit arrives one byte too long and is refused here as TooLarge. The
  // bytes are moved out just after this check has finished with them.
  ORVI_TRY(info, detect_cover_format(*bytes.value()));
  return PickedPicture{std::move(*bytes.value()), std::move(info)};
}

// A failure is logged and not returned, because the index has been dealt with by then and a
// leftover picture does not change what it names.
void remove_old_background(const stdfs::path& file) {
  std::error_code ec;
  stdfs::remove(file, ec);
  if (ec && !fs::is_not_found_error(ec)) {
    log::warn("launcher_core::saves::cover", "删旧背景图失败", {{"file", fs::display_path(file)}, {"error", ec.message()}});
  }
}

// `place` puts the new entry where it belongs in the index, for the instance or for a world, and
// returns the file name it replaced, if any. The caller picks `name`.
Result<ImageFit, CoverError> store_custom_picture(
    const stdfs::path& instance_dir, const std::string& name, const PickedPicture& picture,
    const std::function<std::optional<std::string>(CustomIndex& index, const CustomEntry& entry)>& place) {
  auto index = load_cover_index(instance_dir);
  if (!index) return err(CoverError{CoverError::Kind::LoadIndex, ""});
  const stdfs::path copy = custom_dir(instance_dir) / name;
  // The picture is written before the index, so a stop between the two leaves an unnamed file and
  // not an index entry without its picture.
  if (!fs::atomic::atomic_write(copy, picture.bytes)) return err(CoverError{CoverError::Kind::Save, ""});
  const ImageFit fit = picture.info.prefers_contain ? ImageFit::Contain : ImageFit::Cover;
  std::optional<std::string> old = place(index.value(), CustomEntry{name, fit});
  if (!save_cover_index(cover_index_path(instance_dir), index.value())) {
    remove_old_background(copy);
    return err(CoverError{CoverError::Kind::Save, ""});
  }
  // When the old name equals the new one, the file was just overwritten and must stay. The old
  // name comes from the index file, so it is joined through join_relative_safe, and a refused name
  // deletes nothing.
  if (old && *old != name)
    if (auto path = paths::join_relative_safe(custom_dir(instance_dir), *old)) remove_old_background(path.value());
  return fit;
}

// Returns false, without writing, when the instance has no picture of its own, and true once one
// was removed.
Result<bool, CoverError> clear_instance_cover(const stdfs::path& instance_dir) {
  auto index = load_cover_index(instance_dir);
  if (!index) return err(CoverError{CoverError::Kind::LoadIndex, ""});
  if (!index->instance) return false;
  // Copied out because reset() destroys the entry that holds the name.
  const std::string file = index->instance->file;
  index->instance.reset();
  // The index is saved before the file goes, so a failed save leaves both the entry and its
  // picture in place.
  if (!save_cover_index(cover_index_path(instance_dir), index.value())) return err(CoverError{CoverError::Kind::Save, ""});
  if (auto path = paths::join_relative_safe(custom_dir(instance_dir), file)) remove_old_background(path.value());
  return true;
}

// For readers that can do without the index: a failed load is logged and gives an empty one. Don't
// save this result back, as that would replace an unreadable index.
CoverStore load_cover_index_or_default(const stdfs::path& instance_dir) {
  CoverStore store{covers_dir(instance_dir), {}};
  auto index = load_cover_index(instance_dir);
  if (index) {
    store.index = std::move(index).value();
  } else {
    log::warn("launcher_core::saves::cover", "读取背景图设置失败", {{"error", index.error().to_string()}});
  }
  return store;
}

std::optional<stdfs::path> locked_auto_cover_path(const CoverStore& store, std::string_view folder) {
  auto locked = store.index.locked_auto.find(std::string(folder));
  if (locked == store.index.locked_auto.end()) return std::nullopt;
  // The lock is looked up by the world's folder name, while the directory is named by its key. A
  // locked file that no longer exists gives nullopt, as if nothing were locked.
  auto file = paths::join_relative_safe(store.dir / "auto" / world_cover_key(folder), locked->second);
  if (!file) return std::nullopt;
  std::error_code ec;
  if (!stdfs::is_regular_file(file.value(), ec)) return std::nullopt;
  return file.value();
}

namespace {

// An unsigned decimal with an optional leading '+', digits only, within T.
template <typename T>
std::optional<T> cover_decimal(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  T v{};
  // from_chars takes no '+' itself, so "+12" gives 12 but "++12" fails. Checking `end` refuses
  // trailing characters such as "12a", and a value too large for T gives an error instead of
  // wrapping.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

// Reads "<time>-<score>.jpg": "1700000000000-532.jpg" gives time 1700000000000 and score 532. The
// split is at the first dash, so "5-6-7.jpg" is refused because "6-7" is no number; "JPG" in
// capitals is refused too.
std::optional<AutoCover> parse_auto_cover_name(const stdfs::path& file) {
  const std::string name = file.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "jpg") return std::nullopt;
  const std::string_view stem(name.data(), dot);
  if (!text::is_valid_utf8(stem)) return std::nullopt;
  const auto dash = stem.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto taken = cover_decimal<uint64_t>(stem.substr(0, dash));
  auto score = cover_decimal<uint32_t>(stem.substr(dash + 1));
  if (!taken || !score) return std::nullopt;
  return AutoCover{file, *taken, *score};
}

// Newest first, as pick_auto_cover requires. A missing folder gives an empty list, and an error
// midway keeps what was read up to then.
std::vector<AutoCover> list_auto_covers(const stdfs::path& folder) {
  std::vector<AutoCover> out;
  std::error_code ec;
  stdfs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (auto cover = parse_auto_cover_name(it->path())) out.push_back(std::move(*cover));
  }
  std::stable_sort(out.begin(), out.end(), [](const AutoCover& a, const AutoCover& b) { return a.taken_at > b.taken_at; });
  return out;
}

std::optional<AutoCover> pick_auto_cover(const std::vector<AutoCover>& newest_first) {
  if (newest_first.empty()) return std::nullopt;
  const uint64_t newest = newest_first.front().taken_at;
  size_t candidates = 0;
  uint64_t best = 0;
  for (const auto& c : newest_first) {
    // Unsigned, so a time at or past `newest` counts as 0 and does not wrap round. The break
    // relies on the newest-first order.
    const uint64_t before = c.taken_at >= newest ? 0 : newest - c.taken_at;
    if (before > kAutoCoverBurstMs) break;
    ++candidates;
    best = std::max<uint64_t>(best, c.score);
  }
  for (size_t i = 0; i < candidates; ++i) {
    // Takes the newest picture of the burst with at least 60% of its best score. Scores 50, 90,
    // 100, newest first, need 600: 500 fails and 900 passes, so the second is taken although the
    // third scores higher. The 64-bit product keeps a large score from overflowing.
    if (uint64_t{newest_first[i].score} * 10 >= best * 6) return newest_first[i];
  }
  return newest_first.front();
}

}  // namespace launcher_core::saves::cover
