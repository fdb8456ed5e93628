/*
 * Gathers the worlds of a game directory and fills in what a page shows about each: play time, a
 * note and one picture. The work runs in two stages: summaries are read folder by folder and
 * sorted, then the screenshots, covers and notes of the game directory are loaded once and shared
 * by the worlds, so those reads do not repeat per world. Directory walks take failures as error
 * codes and end with what was gathered so far. The remaining functions answer single questions,
 * such as which game versions can open a world at start, and keep no state between calls.
 */
#include "core/saves/world_list.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>

#include "core/fs/json_read.h"
#include "core/text/unicode.h"

namespace launcher_core::saves {

namespace {

namespace stdfs_wl = std::filesystem;

// The extension of a file name: the text after its last dot, none when that dot comes first.
std::string_view world_list_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  // With the dot == 0 case a file called just ".png" has no extension and does not count as a
  // picture.
  if (dot == std::string_view::npos || dot == 0) return {};
  // The view points into the caller's string, so both callers keep the file name in a local while
  // they use it.
  return name.substr(dot + 1);
}

bool world_list_iequals(std::string_view a, std::string_view b) {
  // The size test comes first because this form of std::equal reads as many characters from b as a
  // has. The casts to unsigned char are needed since tolower is undefined for negative char
  // values, which bytes above 127 can be.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

int64_t world_list_ms(std::filesystem::file_time_type t) {
  // The epoch of file_clock differs between standard libraries; going through system time makes
  // the result comparable with a world's last_played.
  const auto sys = std::chrono::file_clock::to_sys(t);
  return std::chrono::duration_cast<std::chrono::milliseconds>(sys.time_since_epoch()).count();
}

// A path that exists (links followed) and is not a folder.
bool world_list_regular(const stdfs_wl::path& p) {
  std::error_code ec;
  const auto st = stdfs_wl::status(p, ec);
  return !ec && stdfs_wl::exists(st) && !stdfs_wl::is_directory(st);
}

// Orders by the IEEE 754 total order, greatest first.
bool world_list_later(double a, double b) {
  const auto key = [](double d) {
    int64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    // As integers, negative doubles order backwards, so the bits below the sign are flipped for
    // them: -1.0 then ranks above -2.0, and +0.0 (key 0) above -0.0 (key -1). A plain > would give
    // no consistent order once a NaN appears, which stable_sort requires.
    return bits < 0 ? bits ^ std::numeric_limits<int64_t>::max() : bits;
  };
  return key(a) > key(b);
}

std::optional<uint64_t> world_list_ticks_of(const nlohmann::json& v) {
  // The unsigned test goes first because is_number_integer is true for unsigned values too, and
  // those above the int64_t range would not survive the signed branch. Negative and fractional
  // numbers give nothing.
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer()) {
    const auto n = v.get<int64_t>();
    if (n >= 0) return static_cast<uint64_t>(n);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> world_list_screenshot_in_window(const std::vector<ImageFile>& shots, double last_played) {
  // Converting a NaN, an infinity or an out-of-range double to int64_t is undefined, so these are
  // refused before the cast. The limit also leaves room for the window arithmetic below.
  if (!std::isfinite(last_played) || last_played > 9.0e15 || last_played < -9.0e15) return std::nullopt;
  const auto played = static_cast<int64_t>(last_played);
  // The window reaches from 12 hours before the last play to 5 minutes after it, in milliseconds:
  // 50'000'000 gives 6'800'000 to 50'300'000. The lower end stops at 0.
  const int64_t from = std::max<int64_t>(played - 43'200'000, 0);
  const int64_t to = played + 300'000;
  const ImageFile* best = nullptr;
  int64_t best_ms = 0;
  for (const auto& shot : shots) {
    const int64_t ms = world_list_ms(shot.modified);
    if (ms < from || ms > to) continue;
    // The newest picture in the window wins; >= lets the later one in the listing win between
    // equal times.
    if (!best || ms >= best_ms) {
      best = &shot;
      best_ms = ms;
    }
  }
  if (!best) return std::nullopt;
  return best->path;
}

// An unsigned 32-bit decimal number, one leading '+' allowed.
std::optional<uint32_t> world_list_u32(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars stops at the first character it cannot use, so the end check is what refuses "14a".
  // A value such as 4294967296 fails through ec, and "++5" fails because only one sign was
  // removed.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

bool listed_world_folder(const std::filesystem::path& world_dir) {
  // The error code is not looked at: a failed symlink_status reports a type that is no directory,
  // so the entry is refused.
  std::error_code ec;
  // A link or junction to a folder elsewhere is never a world here.
  return stdfs_wl::is_directory(stdfs_wl::symlink_status(world_dir, ec)) &&
         world_folder_wanted(text::from_utf8_lossy(world_dir.filename().string()));
}

std::vector<std::pair<std::filesystem::path, WorldSummary>> world_summaries(const std::filesystem::path& game_dir) {
  std::vector<std::pair<std::filesystem::path, WorldSummary>> out;
  std::error_code ec;
  stdfs_wl::directory_iterator it(game_dir / "saves", ec), end;
  // A missing saves folder gives an empty list, the same answer as a folder without worlds.
  if (ec) return out;
  size_t counted = 0;
  for (; it != end && counted < kMaxWorldFolders; it.increment(ec)) {
    if (ec) break;
    if (!listed_world_folder(it->path())) continue;
    // Counted before the summary is read, so a folder that turns out not to be a world also uses
    // up one of the kMaxWorldFolders places.
    ++counted;
    if (auto summary = read_world_summary(it->path())) out.emplace_back(it->path(), std::move(*summary));
  }
  return out;
}

WorldDetailSources detail_sources_of(const std::filesystem::path& game_dir) {
  WorldDetailSources sources;
  sources.screenshots = list_images(game_dir / "screenshots");
  sources.covers = cover::load_cover_index_or_default(game_dir);
  sources.notes = notes::load_world_notes(game_dir);
  return sources;
}

std::vector<WorldSummary> list_world_details(const std::filesystem::path& game_dir, std::string_view player_uuid) {
  auto found = world_summaries(game_dir);
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return world_list_later(a.second.last_played, b.second.last_played); });
  std::vector<WorldSummary> out;
  // Returning here spares the screenshot, cover and note reads when there is nothing to attach
  // them to.
  if (found.empty()) return out;
  const auto sources = detail_sources_of(game_dir);
  out.reserve(found.size());
  for (auto& [dir, summary] : found) out.push_back(read_world_details(std::move(summary), dir, player_uuid, sources));
  return out;
}

std::optional<std::pair<std::filesystem::path, WorldSummary>> most_recent_world(const std::filesystem::path& game_dir) {
  std::optional<std::pair<std::filesystem::path, WorldSummary>> held;
  for (auto& item : world_summaries(game_dir)) {
    // Uses the same comparison as the sort in list_world_details, and strictly, so the result is
    // the world that list would put first, found without sorting.
    if (!held || world_list_later(item.second.last_played, held->second.last_played)) held = std::move(item);
  }
  return held;
}

WorldSummary read_world_details(WorldSummary summary, const std::filesystem::path& world_dir,
                                std::string_view player_uuid, const WorldDetailSources& sources) {
  // Time played: the player's own statistics first, else the largest of the others.
  const auto stats = world_dir / "stats";
  std::optional<uint64_t> ticks;
  if (!player_uuid.empty()) ticks = play_ticks_from_stats(stats / (std::string(player_uuid) + ".json"));
  // A recorded count of 0 is still a value and ends the search; the other players' files are
  // opened only when the own file gives no count.
  if (!ticks) {
    std::error_code ec;
    stdfs_wl::directory_iterator it(stats, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (world_list_extension(name) != "json") continue;
      if (auto t = play_ticks_from_stats(it->path()); t && (!ticks || *t > *ticks)) ticks = t;
    }
  }
  // 72'000 ticks become 3'600 seconds. Without any count play_seconds keeps the value the summary
  // came with.
  if (ticks) summary.play_seconds = static_cast<double>(*ticks) / 20.0;
  if (auto n = sources.notes.find(summary.folder); n != sources.notes.end()) summary.note = notes::note_line(n->second);

  // Cleared first so that a picture already set in the incoming summary cannot outlive the choice
  // below. image_kind is written only together with a path, so it has meaning only when image_path
  // is set.
  summary.image_path.reset();
  summary.image_fit = cover::ImageFit::Cover;
  const auto& index = sources.covers.index;
  if (auto entry = index.worlds.find(summary.folder); entry != index.worlds.end()) {
    auto file = paths::join_relative_safe(sources.covers.dir / "custom", entry->second.file);
    // An index entry whose file is gone or whose path is refused falls through to the next source
    // instead of ending without a picture. Only this source brings its own fit; the others keep
    // Cover.
    if (file && world_list_regular(file.value())) {
      summary.image_path = file.value();
      summary.image_kind = ImageKind::Custom;
      summary.image_fit = entry->second.fit;
      return summary;
    }
  }
  if (auto locked = cover::locked_auto_cover_path(sources.covers, summary.folder)) {
    summary.image_path = *locked;
    summary.image_kind = ImageKind::Auto;
    return summary;
  }
  if (auto shot = world_list_screenshot_in_window(sources.screenshots, summary.last_played)) {
    summary.image_path = *shot;
    summary.image_kind = ImageKind::Screenshot;
    return summary;
  }
  // The folder of automatic covers is listed only at this point, after the sources above it have
  // given nothing.
  if (auto picked = cover::pick_auto_cover(
          cover::list_auto_covers(sources.covers.dir / "auto" / cover::world_cover_key(summary.folder)))) {
    summary.image_path = picked->path;
    summary.image_kind = ImageKind::Auto;
    return summary;
  }
  if (world_list_regular(world_dir / "icon.png")) {
    summary.image_path = world_dir / "icon.png";
    summary.image_kind = ImageKind::Icon;
  }
  return summary;
}

std::optional<uint64_t> play_ticks_from_stats(const std::filesystem::path& stats_file) {
  auto read = fs::read_file_if_exists(stats_file, 16u << 20);
  // Two different cases end here: the read failed, or it succeeded and there is no file.
  if (!read || !read.value()) return std::nullopt;
  const auto parsed = fs::parse_outside_json(*read.value());
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const nlohmann::json& doc = parsed.value();
  if (auto s = doc.find("stats"); s != doc.end() && s->is_object()) {
    if (auto c = s->find("minecraft:custom"); c != s->end() && c->is_object()) {
      // The first key present decides, even when its value is unusable: a play_time of -5 gives
      // nothing and play_one_minute is not tried. Both keys are taken as ticks, whatever their
      // names suggest.
      if (auto v = c->find("minecraft:play_time"); v != c->end()) return world_list_ticks_of(*v);
      if (auto v = c->find("minecraft:play_one_minute"); v != c->end()) return world_list_ticks_of(*v);
    }
  }
  // The flat layout keeps the count at the top of the document; it is reached whenever the nested
  // keys are absent.
  if (auto v = doc.find("stat.playOneMinute"); v != doc.end()) return world_list_ticks_of(*v);
  return std::nullopt;
}

std::vector<ImageFile> list_images(const std::filesystem::path& folder) {
  std::vector<ImageFile> out;
  std::error_code ec;
  stdfs_wl::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const auto ext = world_list_extension(name);
    if (!world_list_iequals(ext, "png") && !world_list_iequals(ext, "jpg")) continue;
    // A separate error code keeps one entry without a readable time from ending the loop, which
    // stops on ec.
    std::error_code t_ec;
    const auto modified = it->last_write_time(t_ec);
    if (t_ec) continue;
    out.push_back({it->path(), modified});
  }
  return out;
}

bool supports_quick_play(std::string_view version) {
  const auto is_sep = [](char c) { return c == ' ' || c == '-' || c == '.'; };
  const auto sep = std::find_if(version.begin(), version.end(), is_sep);
  const std::string_view head = version.substr(0, static_cast<size_t>(sep - version.begin()));
  // A "w" in the first part marks a snapshot: "23w14a" splits into year 23 and week 14 and passes,
  // "23w13a" does not. The letters after the week digits are ignored.
  if (const auto w = head.find('w'); w != std::string_view::npos) {
    const auto year = world_list_u32(head.substr(0, w));
    size_t digits = w + 1;
    while (digits < head.size() && head[digits] >= '0' && head[digits] <= '9') ++digits;
    const auto week = world_list_u32(head.substr(w + 1, digits - w - 1));
    if (!year || !week) return false;
    return *year > 23 || (*year == 23 && *week >= 14);
  }
  const auto first = world_list_u32(head);
  if (!first) return false;
  if (*first >= 2) return true;
  // This check guarantees a separator after the head, which the substr below relies on to skip one
  // character.
  if (*first == 0 || sep == version.end()) return false;
  const std::string_view rest = version.substr(head.size() + 1);
  const auto next = std::find_if(rest.begin(), rest.end(), is_sep);
  const auto second = world_list_u32(rest.substr(0, static_cast<size_t>(next - rest.begin())));
  // "1.20.4" arrives here with 20 and passes, "1.19.4" with 19 does not. A text that is no number
  // gives false.
  return second && *second >= 20;
}

paths::PathResult world_folder_path(const std::filesystem::path& game_dir, std::string_view folder) {
  // One folder name: a name with separators would reach into another world or folder.
  auto name = paths::push_safe_segment(folder);
  // Only the verdict of the segment check is used; the path itself is built from `folder` by the
  // join, whose own refusal is passed on as well.
  if (!name) return err(name.error());
  return paths::join_relative_safe(game_dir / "saves", folder);
}

}  // namespace launcher_core::saves
