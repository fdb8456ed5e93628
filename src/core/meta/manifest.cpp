/*
 * Downloads the version manifest and derives from it what a version list shows. The manifest that
 * fetch_version_manifest returns can be handed to game_version_entries for the catalogue rows and
 * to release_version_ids for the release ids, two independent readings that keep no state between
 * calls. The rows get their category from classify_game_version, which leans on the shape checks
 * of the unnamed namespace. parse_release_version stands apart and shares just the digit check
 * with them.
 */
#include "core/meta/manifest.h"

#include <algorithm>
#include <array>

#include "core/net/fetch.h"
#include "core/text/unicode.h"

namespace launcher_core::meta::manifest {

Result<VersionManifest, MetaError> fetch_version_manifest(const net::HttpClient& client,
                                                          const jobs::CancelToken* cancel) {
  auto manifest =
      net::http_get_json_with_fallback<VersionManifest>(client, {std::string(kVersionManifestUrl)}, nullptr, cancel);
  if (!manifest) return err(MetaError::http_error(std::move(manifest).error()));
  return std::move(manifest).value();
}

namespace {

constexpr std::array<std::string_view, 10> kAprilFoolsIds = {
    "15w14a",        "26w14a",          "20w14\xE2\x88\x9E",  "1.rv-pre1",         "23w13a_or_b",
    "24w14potato",   "20w14infinite",   "25w14craftmine",     "3d shareware v1.34", "22w13oneblockatatime"};
constexpr std::array<std::string_view, 6> kAprilFoolsWords = {"april",     "shareware",        "potato",
                                                              "craftmine", "oneblockatatime",  "infinite"};

// A plain ASCII range test: it depends on no locale, and the bytes of a non-ASCII character never
// count as digits.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_digit); }

// Each part between dots needs at least one digit, so "1.20" passes while "1." and "1..2" fail on
// their empty part.
bool dotted_number(std::string_view s) {
  while (true) {
    const size_t dot = s.find('.');
    if (!all_digits(s.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    s.remove_prefix(dot + 1);
  }
}

// Expects lower-case text. Accepts "1.20.1", a weekly id such as "20w14a", and a dotted number
// followed by a suffix, such as "1.20-pre1" or "1.20-snapshot-2".
bool ordinary_shape(std::string_view t) {
  if (dotted_number(t)) return true;
  if (t.size() == 6 && is_digit(t[0]) && is_digit(t[1]) && t[2] == 'w' && is_digit(t[3]) && is_digit(t[4]) &&
      t[5] >= 'a' && t[5] <= 'z')
    return true;
  // The first hyphen splits the id, so the hyphen inside "snapshot-2" stays in the suffix.
  const size_t hyphen = t.find('-');
  if (hyphen == std::string_view::npos || !dotted_number(t.substr(0, hyphen))) return false;
  const std::string_view suffix = t.substr(hyphen + 1);
  if (suffix.empty()) return false;
  constexpr std::string_view kSnapshot = "snapshot-";
  return suffix.starts_with("pre") || suffix.starts_with("rc") || all_digits(suffix) ||
         (suffix.starts_with(kSnapshot) && all_digits(suffix.substr(kSnapshot.size())));
}

}  // namespace

GameVersionCategory classify_game_version(std::string_view id, std::string_view type,
                                          std::optional<std::string_view> release_time) {
  std::string test(text::trim(id));
  for (char& c : test)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // The exact list has to come before the shape check: "15w14a" looks like an ordinary weekly id
  // and would otherwise be classed by its type.
  for (auto known : kAprilFoolsIds)
    if (test == known) return GameVersionCategory::AprilFools;
  for (auto word : kAprilFoolsWords)
    if (test.find(word) != std::string::npos) return GameVersionCategory::AprilFools;
  const std::string_view time = release_time.value_or("");
  // The leading hyphen and the closing T tie the match to the month and day of a timestamp,
  // whatever the year. A missing time matches neither.
  const bool fools_day = time.find("-03-31T") != std::string_view::npos || time.find("-04-01T") != std::string_view::npos;
  if (fools_day && !ordinary_shape(test)) return GameVersionCategory::AprilFools;
  if (type == "old_alpha" || type == "old_beta") return GameVersionCategory::Ancient;
  if (type == "release") return GameVersionCategory::Release;
  return GameVersionCategory::Snapshot;
}

std::vector<GameVersionEntry> game_version_entries(const VersionManifest& manifest) {
  std::vector<GameVersionEntry> out;
  out.reserve(manifest.versions.size());
  for (const auto& e : manifest.versions) {
    out.push_back(GameVersionEntry{e.id, classify_game_version(e.id, e.type, e.release_time),
                                   e.release_time.value_or(""), e.id == manifest.latest.release,
                                   e.id == manifest.latest.snapshot});
  }
  return out;
}

// Selects by the raw type and not by category, so an April Fools id typed "release" would still be
// listed here.
std::vector<std::string> release_version_ids(const VersionManifest& manifest) {
  std::vector<std::string> ids;
  for (const auto& e : manifest.versions)
    if (e.type == "release") ids.push_back(e.id);
  auto latest = std::find(ids.begin(), ids.end(), manifest.latest.release);
  // Rotating keeps the order of the others: with C as latest, A, B, C becomes C, A, B. A latest id
  // missing from the list changes nothing.
  if (latest != ids.end() && latest != ids.begin()) std::rotate(ids.begin(), latest, latest + 1);
  return ids;
}

std::optional<ReleaseNumber> parse_release_version(std::string_view text) {
  uint32_t parts[3] = {0, 0, 0};
  size_t count = 0;
  while (true) {
    const size_t dot = text.find('.');
    std::string_view part = text.substr(0, dot);
    if (count == 3) return std::nullopt;
    if (!part.empty() && part.front() == '+') part.remove_prefix(1);
    if (!all_digits(part)) return std::nullopt;
    uint64_t value = 0;
    for (char c : part) {
      value = value * 10 + static_cast<uint64_t>(c - '0');
      // Tested after every digit, so the 64-bit value cannot overflow however long the part is;
      // 4294967296 is the first number refused.
      if (value > UINT32_MAX) return std::nullopt;
    }
    parts[count++] = static_cast<uint32_t>(value);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  if (count < 2) return std::nullopt;
  return ReleaseNumber{parts[0], parts[1], parts[2]};
}

}  // namespace launcher_core::meta::manifest
