/*
 * Photographs the running game's window and stores the picture as an automatic cover of the world
 * being played. capture_auto_cover drives the work: played_world picks the world from its lock
 * file's time, the grab callback delivers the frame, and frame_score turns flat pictures away and
 * rates the rest. The crosshair and the bottom strip are then removed, and the picture is shrunk
 * if too wide and written as a JPEG. Scoring comes before these changes, and painting before
 * cropping, because the crosshair is located from the full height. Nothing is kept in memory
 * between calls.
 */
#include "core/saves/auto_capture.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "base/log.h"
#include "core/fs/atomic.h"
#include "core/fs/json_read.h"
#include "core/image/codec.h"
#include "core/saves/cover.h"
#include "core/text/unicode.h"

namespace launcher_core::saves::cover {

namespace stdfs = std::filesystem;
namespace wc = launcher_platform::window_capture;

namespace {

constexpr std::string_view kCaptureLog = "launcher_core::saves::cover";
constexpr uint32_t kThumbWidth = 160;

// from_chars takes no leading "+", so it is removed first. The whole text must be a number that
// fits: "2x", "-1" and overflowing values give nullopt.
std::optional<uint32_t> capture_u32(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// The "guiScale:" value of options.txt (the first such line); 0 (automatic) when there is none.
uint32_t gui_scale_setting(const stdfs::path& instance_dir) {
  auto text = fs::read_file_if_exists(instance_dir / "options.txt", 4u << 20);
  // A file that cannot be read counts like a missing one: automatic scale.
  if (!text || !text.value()) return 0;
  std::string_view rest(*text.value());
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (!line.starts_with("guiScale:")) continue;
    return capture_u32(text::trim(line.substr(9))).value_or(0);
  }
  return 0;
}

// Times before 1970 become 0, since the unsigned cast would turn them into huge values.
uint64_t mtime_ms(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return 0;
  return static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000 + static_cast<uint64_t>(st.st_mtim.tv_nsec) / 1000000;
}

uint8_t clamp_channel(float v) {
  const long r = std::lround(v);
  return static_cast<uint8_t>(std::clamp<long>(r, 0, 255));
}

// Paints the crosshair out: the square around the screen's centre where the game draws it,
// blended from the four lines just outside it.
void paint_out_crosshair(wc::Picture& f, uint32_t scale) {
  // Sizes are first counted in GUI pixels, rounded up, to find the 15-pixel crosshair; the square
  // adds one GUI pixel on each side, hence 17. At 1920x1080 and scale 4: cw 480, ch 270, left 928,
  // top 508, so the square starts at 924,504 and is 68 pixels wide. The scale must not be 0.
  const int64_t W = f.width, H = f.height, S = scale;
  const int64_t cw = (W + S - 1) / S, ch = (H + S - 1) / S;
  const int64_t left = S * (std::max<int64_t>(cw - 15, 0) / 2);
  const int64_t top = S * (std::max<int64_t>(ch - 15, 0) / 2);
  const int64_t D = 17 * S, x0 = left - S, y0 = top - S;
  // The blend reads one line of pixels beyond each side, so a picture too small to have them is
  // left as it is.
  if (!(left > S && top > S && x0 + D < W && y0 + D < H)) return;
  auto px = [&](int64_t x, int64_t y) { return &f.rgb[static_cast<size_t>((y * W + x) * 3)]; };
  std::vector<uint8_t> lcol(D * 3), rcol(D * 3), trow(D * 3), brow(D * 3);
  for (int64_t i = 0; i < D; ++i) {
    std::copy_n(px(x0 - 1, y0 + i), 3, &lcol[i * 3]);
    std::copy_n(px(x0 + D, y0 + i), 3, &rcol[i * 3]);
    std::copy_n(px(x0 + i, y0 - 1), 3, &trow[i * 3]);
    std::copy_n(px(x0 + i, y0 + D), 3, &brow[i * 3]);
  }
  // Dividing by D + 1 keeps the weights strictly between 0 and 1: with D 68 the first row takes
  // 68/69 from the top line and 1/69 from the bottom one. The vertical and horizontal blends are
  // then averaged.
  const float span = static_cast<float>(D + 1);
  for (int64_t p = 0; p < D; ++p) {
    const float fy = static_cast<float>(p + 1) / span;
    for (int64_t c = 0; c < D; ++c) {
      const float fx = static_cast<float>(c + 1) / span;
      uint8_t* out = px(x0 + c, y0 + p);
      for (int k = 0; k < 3; ++k) {
        const float vertical = brow[c * 3 + k] * fy + trow[c * 3 + k] * (1.0f - fy);
        const float horizontal = rcol[p * 3 + k] * fx + lcol[p * 3 + k] * (1.0f - fx);
        out[k] = clamp_channel(0.5f * (vertical + horizontal));
      }
    }
  }
}

image::Image as_image(const wc::Picture& f) {
  image::Image img;
  img.width = f.width;
  img.height = f.height;
  img.channels = 3;
  img.pixels = f.rgb;
  return img;
}

}  // namespace

// The world is the one whose session.lock changed last, provided that was no earlier than
// kWorldRecentMs before in_world_ms; the threshold stops at 0 instead of wrapping. A missing saves
// folder sets ec, so the loop never runs and no world is returned.
std::optional<std::string> played_world(const stdfs::path& instance_dir, uint64_t in_world_ms) {
  const uint64_t threshold = in_world_ms > kWorldRecentMs ? in_world_ms - kWorldRecentMs : 0;
  std::optional<std::string> world;
  uint64_t latest = 0;
  std::error_code ec;
  stdfs::directory_iterator it(instance_dir / "saves", ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    struct stat st {};
    if (::stat((it->path() / "session.lock").c_str(), &st) != 0) continue;
    const uint64_t at = mtime_ms(st);
    const std::string name = it->path().filename().string();
    if (at < threshold || !text::is_valid_utf8(name)) continue;
    // Equal times: the one listed later.
    if (!world || at >= latest) {
      world = name;
      latest = at;
    }
  }
  return world;
}

// Grows the scale while the next step still leaves 320x240 GUI pixels. 1920x1080 stops at 4,
// because 1080 / 5 is 216. A setting of 2 stops at 2, one of 9 still gives 4, and 0 never equals
// s, so it yields the largest scale that fits.
uint32_t effective_gui_scale(uint32_t width, uint32_t height, uint32_t setting) {
  uint32_t s = 1;
  while (s < height && s != setting && s < width && width / (s + 1) >= 320 && height / (s + 1) >= 240) ++s;
  return s;
}

// Rates detail as the average brightness step between neighbouring pixels of a small copy. The
// caller must have made sure that rgb holds width * height * 3 bytes.
std::optional<uint32_t> frame_score(const wc::Picture& frame) {
  if (frame.width < 64 || frame.height < 64) return std::nullopt;
  const uint32_t th = std::clamp<uint64_t>(uint64_t{frame.height} * kThumbWidth / frame.width, 8, 640);
  const image::Image thumb = image::resize(as_image(frame), kThumbWidth, th, 3);
  std::vector<float> luma(size_t{kThumbWidth} * th);
  for (size_t i = 0; i < luma.size(); ++i) {
    const uint8_t* p = &thumb.pixels[i * 3];
    luma[i] = 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
  }
  float mean = 0;
  for (float l : luma) mean += l;
  mean /= static_cast<float>(luma.size());
  float squares = 0;
  for (float l : luma) squares += (l - mean) * (l - mean);
  // A standard deviation of brightness below 6 means a black or nearly uniform picture.
  if (std::sqrt(squares / static_cast<float>(luma.size())) < 6.0f) return std::nullopt;

  auto at = [&](uint32_t x, uint32_t y) { return luma[size_t{y} * kThumbWidth + x]; };
  // Leaves out the bottom part and keeps y + 1 inside the thumbnail: 90 rows give 79 - 1 = 78.
  const uint32_t rows = std::max<int64_t>(int64_t{th} * 88 / 100 - 1, 1);
  float sum = 0;
  uint32_t count = 0;
  for (uint32_t y = 0; y < rows; ++y) {
    for (uint32_t x = 0; x < 159; ++x) {
      // The middle half of the width is skipped, so the crosshair, still in the frame here, does
      // not affect the score.
      if (x >= 40 && x < 120) continue;
      sum += std::fabs(at(x + 1, y) - at(x, y)) + std::fabs(at(x, y + 1) - at(x, y));
      ++count;
    }
  }
  const float score = std::round(sum / static_cast<float>(count) * 100.0f);
  // Written as a negation so that NaN is caught too; converting NaN or a value beyond the range to
  // uint32_t would be undefined.
  if (!(score < static_cast<float>(std::numeric_limits<uint32_t>::max()))) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(std::max(score, 0.0f));
}

CaptureOutcome capture_auto_cover(const stdfs::path& instance_dir, uint32_t pid, uint64_t in_world_ms,
                                  const GrabWindow& grab, const Clock& clock) {
  // Looked up before grabbing, so no picture is taken when there is no world to file it under.
  const auto world = played_world(instance_dir, in_world_ms);
  if (!world) return CaptureOutcome::NotNow;

  auto grabbed = grab(pid);
  if (!grabbed) {
    const auto& e = grabbed.error();
    switch (e.kind) {
      case wc::CaptureError::Kind::NoWindowList:
        log::debug(kCaptureLog, "现在读不到系统窗口列表（可能已锁屏或处于非交互桌面）", {{"error", e.text}});
        return CaptureOutcome::NotNow;
      case wc::CaptureError::Kind::Unavailable:
      case wc::CaptureError::Kind::NoWindow:
      // A missing or minimised window is an ordinary state and ends quietly; only Failed leaves
      // the switch and reaches the warning.
      case wc::CaptureError::Kind::Minimised: return CaptureOutcome::NotNow;
      case wc::CaptureError::Kind::Failed: break;
    }
    log::warn(kCaptureLog, "截游戏画面失败", {{"error", "截游戏画面失败：" + e.text}});
    return CaptureOutcome::Failed;
  }
  wc::Picture frame = std::move(grabbed).value();
  // Later steps index rgb by width and height, so too little data is refused and any surplus is
  // cut off.
  if (frame.rgb.size() < size_t{frame.width} * frame.height * 3) {
    log::warn(kCaptureLog, "截游戏画面失败", {{"error", "截游戏画面失败：画面数据和尺寸对不上"}});
    return CaptureOutcome::Failed;
  }
  frame.rgb.resize(size_t{frame.width} * frame.height * 3);
  const uint64_t taken_at = clock.now_unix_ms();

  if (locked_auto_cover_path(load_cover_index_or_default(instance_dir), *world)) return CaptureOutcome::Refused;
  const auto score = frame_score(frame);
  if (!score) {
    log::info(kCaptureLog, "截到的是黑屏或纯色画面，不要（全屏时可能截不到）", {{"world", *world}});
    return CaptureOutcome::Refused;
  }

  const uint32_t scale = effective_gui_scale(frame.width, frame.height, gui_scale_setting(instance_dir));
  paint_out_crosshair(frame, scale);
  // Cuts 52 GUI pixels off the bottom: 1080 rows at scale 4 leave 872. Rows run from top to
  // bottom, so shortening the buffer is enough. If less than half the height would remain, the
  // frame stays whole.
  const int64_t keep = std::max<int64_t>(int64_t{frame.height} - 52 * int64_t{scale}, 0);
  if (keep >= frame.height / 2) {
    frame.height = static_cast<uint32_t>(keep);
    frame.rgb.resize(size_t{frame.width} * frame.height * 3);
  }
  image::Image out = as_image(frame);
  if (out.width > kAutoCoverMaxWidth) {
    const uint32_t h = std::max<uint64_t>(uint64_t{out.height} * kAutoCoverMaxWidth / out.width, 1);
    out = image::resize(out, kAutoCoverMaxWidth, h, 3);
  }
  const stdfs::path folder = auto_cover_path(instance_dir, *world);
  const stdfs::path file = folder / (std::to_string(taken_at) + "-" + std::to_string(*score) + ".jpg");
  auto jpeg = image::encode_jpeg(out, 85);
  if (!jpeg) {
    log::warn(kCaptureLog, "保存自动封面失败",
              {{"error", CoverError{CoverError::Kind::Image, jpeg.error().to_string()}.to_string()}});
    return CaptureOutcome::Failed;
  }
  if (!fs::atomic::atomic_write(file, *jpeg)) {
    log::warn(kCaptureLog, "保存自动封面失败", {{"error", CoverError{CoverError::Kind::Save, ""}.to_string()}});
    return CaptureOutcome::Failed;
  }
  // Listed after the write, so the new picture is counted too; the list's order decides which
  // files fall beyond the limit.
  const auto covers = list_auto_covers(folder);
  for (size_t i = kAutoCoversKept; i < covers.size(); ++i) remove_old_background(covers[i].path);
  log::info(kCaptureLog, "存了一张自动封面", {{"world", *world}, {"file", fs::display_path(file)}});
  return CaptureOutcome::Saved;
}

}  // namespace launcher_core::saves::cover
