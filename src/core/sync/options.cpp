/*
 * Parses option files into maps, picks keys from them by differing filters, and folds the chosen
 * ones back into a file line by line. The functions that push, seed and merge into the library
 * differ only in their filter: each builds a map and hands it to merge_options_into_file. Reading
 * for a map is lenient and yields an empty one on failure, while reading a file about to be
 * rewritten is strict, so an unreadable target is reported instead of being taken for an empty
 * one. Command history passes through one cleaning step on both reading and writing, which lets
 * the merge compare entries by plain equality.
 */
#include "core/sync/options.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "core/fs/read_file.h"
#include "core/sync/library.h"
#include "core/text/unicode.h"

namespace launcher_core::sync {

namespace stdfs = std::filesystem;

namespace {

// option_category tests this list before anything else, so a key named here has no category even
// if a list below also names it.
constexpr std::array<std::string_view, 9> kNeverSynced = {
    "version",       "lastServer",     "tutorialStep",         "resourcePacks",           "overrideWidth",
    "overrideHeight", "onboardAccessibility", "fullscreenResolution", "incompatibleResourcePacks"};

constexpr std::array<std::string_view, 3> kAudio = {"soundDevice", "showSubtitles", "directionalAudio"};
constexpr std::array<std::string_view, 24> kVideo = {
    "ao",           "fov",          "gamma",           "maxFps",          "bobView",
    "guiScale",     "particles",    "fullscreen",      "glintSpeed",      "enableVsync",
    "graphicsMode", "mipmapLevels", "renderClouds",    "entityShadows",   "glintStrength",
    "renderDistance", "fovEffectScale", "attackIndicator", "biomeBlendRadius", "screenEffectScale",
    "simulationDistance", "darknessEffectScale", "entityDistanceScaling", "prioritizeChunkUpdates"};
// Matching is exact and case-sensitive. A key that is in no list and has no known prefix gets no
// category, so seeding leaves it out. The array sizes are written by hand and must grow with each
// added name.
constexpr std::array<std::string_view, 28> kAccessibility = {
    "lang",          "mainHand",        "narrator",          "autoJump",           "chatLinks",
    "chatScale",     "chatWidth",       "chatColors",        "chatOpacity",        "toggleCrouch",
    "toggleSprint",  "highContrast",    "invertYMouse",      "rawMouseInput",      "chatVisibility",
    "chatLinksPrompt", "chatLineSpacing", "hideSplashTexts", "forceUnicodeFont",   "mouseSensitivity",
    "operatorItemsTab", "chatHeightFocused", "damageTiltStrength", "chatHeightUnfocused",
    "textBackgroundOpacity", "backgroundForChatOnly", "mouseWheelSensitivity", "darkMojangStudiosBackground"};

template <size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view key) {
  return std::find(list.begin(), list.end(), key) != list.end();
}

// Lines split at LF, one CR before each LF dropped; a final LF starts no line.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The returned views point into `text`, so the caller's string must outlive them. "a\r\nb\r"
  // gives "a" and "b\r": an unterminated last line keeps its CR. "a\n\n" gives "a" and one empty
  // line.
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const bool has_lf = end != std::string_view::npos;
    if (!has_lf) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (has_lf && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = has_lf ? end + 1 : end;
  }
  return lines;
}

// The target's text: missing is empty; anything else unreadable (not UTF-8 included) is Io.
Result<std::string, SyncError> read_target_text(const stdfs::path& target) {
  auto bytes = read_whole_file(target);
  if (!bytes) return err(sync_error_with_path(bytes.error(), target));
  // The outer result carries a read error, the inner optional a missing file. Only the latter
  // counts as empty text, which lets a merge create the file.
  if (!bytes->has_value()) return std::string();
  if (!text::is_valid_utf8(**bytes)) return err(sync_error_with_path(std::make_error_code(std::errc::illegal_byte_sequence), target));
  return std::move(**bytes);
}

// Each line gets an LF, the last one too, so rewriting a file turns its CRLF endings into LF.
std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) {
    out += l;
    out += '\n';
  }
  return out;
}

}  // namespace

OptionMap parse_options_text(std::string_view text) {
  OptionMap map;
  for (std::string_view line : split_lines(text)) {
    line = text::trim(line);
    if (line.empty()) continue;
    // The first colon splits the line, so later ones belong to the value: "a:b:1" gives key "a"
    // and value "b:1". Lines without a colon or with a blank key are skipped.
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = text::trim(line.substr(0, colon));
    if (key.empty()) continue;
    // For a repeated key the last line wins. Spaces right after the colon stay in the value,
    // because only the whole line and the key are trimmed.
    map.insert_or_assign(std::string(key), std::string(line.substr(colon + 1)));
  }
  return map;
}

OptionMap read_options_map(const stdfs::path& path) {
  auto bytes = read_whole_file(path);
  if (!bytes || !bytes->has_value() || !text::is_valid_utf8(**bytes)) return {};
  return parse_options_text(**bytes);
}

bool is_never_synced(std::string_view key) { return listed(kNeverSynced, key); }

// No category means either a key that is never synced or one that is unknown; callers that filter
// by category drop both alike.
std::optional<OptionCategory> option_category(std::string_view key) {
  if (is_never_synced(key)) return std::nullopt;
  if (key.starts_with("key_")) return OptionCategory::Keybinds;
  if (key.starts_with("soundCategory_")) return OptionCategory::Audio;
  if (listed(kAudio, key)) return OptionCategory::Audio;
  if (listed(kVideo, key)) return OptionCategory::Video;
  if (key.starts_with("modelPart_")) return OptionCategory::Accessibility;
  if (listed(kAccessibility, key)) return OptionCategory::Accessibility;
  return std::nullopt;
}

bool category_enabled(const config::OptionsSyncCategories& s, OptionCategory c) {
  switch (c) {
    case OptionCategory::Keybinds: return s.keybinds;
    case OptionCategory::Audio: return s.audio;
    case OptionCategory::Video: return s.video;
    case OptionCategory::Accessibility: return s.accessibility;
  }
  // Reached only by a value outside the enumerators, which counts as switched off.
  return false;
}

// Example: a file with "fov:0.5" and "lang:en_us", merged with fov=0.7 and gamma=1.0, becomes
// "fov:0.7", "lang:en_us", "gamma:1.0" and the result is 2.
Result<size_t, SyncError> merge_options_into_file(const stdfs::path& target, const OptionMap& chosen) {
  // Returns before the target is read, so with nothing chosen even an unreadable target is no
  // error.
  if (chosen.empty()) return size_t{0};
  auto text = read_target_text(target);
  if (!text) return err(std::move(text).error());
  std::vector<std::string> lines;
  std::vector<bool> seen_any;
  size_t count = 0;
  // Starts as every chosen key and loses each one found in the file; what remains is appended
  // after the loop.
  OptionMap unseen = chosen;
  for (std::string_view line : split_lines(*text)) {
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      const std::string_view key = text::trim(line.substr(0, colon));
      auto it = chosen.find(std::string(key));
      if (it != chosen.end()) {
        // Erased even when the value already matches, otherwise the key would be appended a second
        // time. The lookup goes to `chosen`, not `unseen`, so each repeat of a key in the file is
        // brought to the same value and counted.
        unseen.erase(it->first);
        if (line.substr(colon + 1) != it->second) {
          lines.push_back(it->first + ":" + it->second);
          ++count;
          continue;
        }
      }
    }
    lines.emplace_back(line);
  }
  for (const auto& [k, v] : unseen) {
    lines.push_back(k + ":" + v);
    ++count;
  }
  // Without a change the file is not rewritten, which also leaves its line endings alone.
  if (count == 0) return size_t{0};
  if (auto w = write_sync_file(target, join_lines(lines)); !w) return err(std::move(w).error());
  return count;
}

Result<size_t, SyncError> sync_push_options(const stdfs::path& library_options, const OptionMap& instance_map,
                                            const OptionMap& library_map) {
  OptionMap chosen;
  for (const auto& [k, v] : instance_map) {
    // Only the keys of library_map matter here, not its values. A key the library lacks is not
    // added, and the category switches play no part.
    if (!is_never_synced(k) && library_map.contains(k)) chosen.emplace(k, v);
  }
  return merge_options_into_file(library_options, chosen);
}

Result<size_t, SyncError> seed_library_options(const stdfs::path& library_options, const OptionMap& instance_map,
                                               const config::OptionsSyncCategories& categories) {
  OptionMap chosen;
  for (const auto& [k, v] : instance_map) {
    // Unlike the push, this can add keys to the library, so it needs a known category that is also
    // switched on.
    const auto c = option_category(k);
    if (c && category_enabled(categories, *c)) chosen.emplace(k, v);
  }
  return merge_options_into_file(library_options, chosen);
}

Result<size_t, SyncError> merge_options_from_instance(const stdfs::path& library_options, const OptionMap& instance_map) {
  OptionMap chosen;
  for (const auto& [k, v] : instance_map) {
    if (option_category(k)) chosen.emplace(k, v);
  }
  return merge_options_into_file(library_options, chosen);
}

Status<SyncError> append_missing_options(const stdfs::path& library_options, const OptionMap& chosen) {
  auto text = read_target_text(library_options);
  if (!text) return err(std::move(text).error());
  std::vector<std::string> lines;
  // Any line with the key counts as present, whatever its value. The map is written as given: keys
  // that are never synced are not filtered here.
  OptionMap missing = chosen;
  for (std::string_view line : split_lines(*text)) {
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos) missing.erase(std::string(text::trim(line.substr(0, colon))));
    lines.emplace_back(line);
  }
  if (missing.empty()) return Unit{};
  for (const auto& [k, v] : missing) lines.push_back(k + ":" + v);
  return write_sync_file(library_options, join_lines(lines));
}

// ---- command history ----------------------------------------------------------------------

std::string replace_line_breaks(std::string_view s, std::string_view replacement) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    // CR and LF are replaced one by one, so "a\r\nb" with "-" becomes "a--b".
    if (c == '\r' || c == '\n') out += replacement;
    else out.push_back(c);
  }
  return out;
}

std::vector<std::string> clean_command_lines(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& raw : lines) {
    std::string t = replace_line_breaks(text::trim(raw), "");
    if (t.empty()) continue;
    // A repeat drops the earlier entry and goes to the end, so the order reflects the latest use:
    // a, b, a becomes b, a.
    if (auto it = std::find(out.begin(), out.end(), t); it != out.end()) out.erase(it);
    out.push_back(std::move(t));
  }
  // The oldest entries sit at the front and go first: of 205 entries the first 5 are dropped. It
  // runs after repeats are removed, so they don't use up the limit.
  if (out.size() > kCommandHistoryLimit) out.erase(out.begin(), out.end() - kCommandHistoryLimit);
  return out;
}

namespace {
// Simpler than split_lines: CRs and an empty last piece stay in, because clean_command_lines
// removes both.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    pieces.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return pieces;
}
}  // namespace

std::vector<std::string> read_command_history(const stdfs::path& path) {
  auto bytes = read_whole_file(path);
  if (!bytes || !bytes->has_value() || !text::is_valid_utf8(**bytes)) return {};
  return clean_command_lines(lines_of(**bytes));
}

Status<SyncError> write_command_history(const stdfs::path& path, const std::vector<std::string>& lines) {
  // Cleaning is needed even for lists that were read clean, since merge_command_history passes two
  // of them joined, which may repeat entries or exceed the limit.
  const auto cleaned = clean_command_lines(lines);
  if (cleaned.empty()) {
    std::error_code ec;
    stdfs::remove(path, ec);
    return Unit{};
  }
  return write_sync_file(path, join_lines(cleaned));
}

// Source entries go after the target's and so rank as newer. Target a, b, c with source b, d gives
// a, c, b, d and a count of 1. When the limit is exceeded, the target's oldest entries are the
// ones dropped.
Result<size_t, SyncError> merge_command_history(const stdfs::path& source, const stdfs::path& target) {
  const auto from = read_command_history(source);
  if (from.empty()) return size_t{0};
  const auto to = read_command_history(target);
  size_t count = 0;
  for (const auto& line : from) {
    if (std::find(to.begin(), to.end(), line) == to.end()) ++count;
  }
  // If the target knows every source entry, its order stays as it is, even where the source used
  // them in another order.
  if (count == 0) return size_t{0};
  // A target we could not read is kept aside rather than replaced unseen.
  if (to.empty() && is_regular_following(target)) {
    auto bytes = read_whole_file(target);
    // An empty list can also come from a missing or blank file, so the target is read again to
    // tell these from one that can't be read.
    const bool unreadable = !bytes || (bytes->has_value() && !text::is_valid_utf8(**bytes));
    if (unreadable) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
      auto moved = fs::move_aside_as_corrupt(target, static_cast<uint64_t>(ms));
      // Stopping here keeps the unreadable file in place, because the write below would replace
      // it.
      if (!moved) return err(sync_error_with_path(std::make_error_code(std::errc::io_error), target));
    }
  }
  std::vector<std::string> all = to;
  all.insert(all.end(), from.begin(), from.end());
  if (auto w = write_command_history(target, all); !w) return err(std::move(w).error());
  return count;
}

}  // namespace launcher_core::sync
