/*
 * Decides by pure text rules whether a game version and a loader build belong together.
 * check_loader_for_game is the full check: it tests the form of both versions, then the support
 * rule of the loader kind, then, for NeoForge, the game version derived from the build number. Two
 * number readers serve these rules: parse_release_version for game versions of two or three parts,
 * and base_numbers for builds with any count of parts and an optional suffix.
 */
#include "core/loaders/rules.h"

#include <charconv>
#include <vector>

namespace launcher_core::loaders {

namespace {

bool ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Keeps empty pieces, so "1..2" gives "1", "" and "2", and parse_u32 then refuses the empty one.
// Empty text gives one empty piece.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t at = text.find(sep, start);
    out.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

// A plain decimal number, an optional leading '+', fitting 32 bits.
std::optional<uint32_t> parse_u32(std::string_view piece, bool allow_plus) {
  if (allow_plus && piece.starts_with('+')) piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  for (char c : piece)
    if (c < '0' || c > '9') return std::nullopt;
  uint32_t v = 0;
  auto [p, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
  // from_chars reports overflow through ec, so 4294967295 passes and 4294967296 gives none.
  if (ec != std::errc() || p != piece.data() + piece.size()) return std::nullopt;
  return v;
}

// The numbers of the text before the first '-', each a plain 32-bit number; none otherwise.
std::optional<std::vector<uint32_t>> base_numbers(std::string_view text) {
  // Without a '-', find returns npos and substr takes the whole text; "21.1.5-beta" is read as 21,
  // 1, 5.
  std::string_view base = text.substr(0, text.find('-'));
  std::vector<uint32_t> numbers;
  for (auto piece : split(base, '.')) {
    auto n = parse_u32(piece, false);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  return numbers;
}

// Tries three forms in turn: a plain release from 1.14 on, a weekly snapshot from 18w43 on, and a
// release with a suffix after '-' or '_', judged by the part before it.
bool fabric_like_supports(std::string_view g) {
  if (auto p = parse_release_version(g)) return p->major > 25 || (p->major == 1 && p->minor >= 14);
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // Looks at the first five characters and ignores the rest, so "18w43b" is read as year 18, week
  // 43 and passes, while "18w42a" fails.
  if (g.size() >= 5 && digit(g[0]) && digit(g[1]) && g[2] == 'w' && digit(g[3]) && digit(g[4])) {
    int yy = (g[0] - '0') * 10 + (g[1] - '0');
    int ww = (g[3] - '0') * 10 + (g[4] - '0');
    return yy > 18 || (yy == 18 && ww >= 43);
  }
  // "1.14-pre1" is cut to "1.14" and passes; a text with no separator has no form left to try.
  size_t cut = g.find_first_of("-_");
  if (cut == std::string_view::npos) return false;
  auto p = parse_release_version(g.substr(0, cut));
  return p && (p->major >= 26 || (p->major == 1 && p->minor >= 14));
}

}  // namespace

bool is_version_token(std::string_view text) {
  if (text.empty() || text.size() > 96 || !ascii_alnum(text[0])) return false;
  for (char c : text)
    if (!ascii_alnum(c) && c != '+' && c != '-' && c != '.' && c != '_') return false;
  return true;
}

std::optional<ReleaseVersion> parse_release_version(std::string_view text) {
  auto pieces = split(text, '.');
  if (pieces.size() < 2 || pieces.size() > 3) return std::nullopt;
  ReleaseVersion v;
  // The slots follow the order of the pieces; with two pieces patch keeps its 0, so "1.21" and
  // "1.21.0" give equal numbers.
  uint32_t* slots[] = {&v.major, &v.minor, &v.patch};
  for (size_t i = 0; i < pieces.size(); ++i) {
    auto n = parse_u32(pieces[i], true);
    if (!n) return std::nullopt;
    *slots[i] = *n;
  }
  return v;
}

// Babric compares the text itself because "b1.7.3" does not parse as a release; the two
// Fabric-like kinds also take snapshots, which leave p empty.
bool loader_supports_game_version(LoaderKind kind, std::string_view g) {
  auto p = parse_release_version(g);
  switch (kind) {
    case LoaderKind::NeoForge:
      return p && (p->major > 25 || (p->major == 1 && p->minor == 20 && p->patch >= 1) || (p->major == 1 && p->minor >= 21));
    case LoaderKind::Forge:
      return p && (p->major > 25 || (p->major == 1 && p->minor == 5 && p->patch >= 2) || (p->major == 1 && p->minor >= 6));
    case LoaderKind::LegacyFabric:
      return p && p->major == 1 && ((p->minor == 3 && p->patch >= 2) || (p->minor >= 4 && p->minor <= 13));
    case LoaderKind::Babric: return g == "b1.7.3";
    case LoaderKind::Fabric:
    case LoaderKind::Quilt: return fabric_like_supports(g);
  }
  return false;
}

Status<install::InstallError> check_loader_for_game(std::string_view game_version, const LoaderRef& loader) {
  // The form is tested on both texts before the support rule, and all three failures share one
  // error.
  if (!is_version_token(game_version) || !is_version_token(loader.version) ||
      !loader_supports_game_version(loader.kind, game_version)) {
    return err(install::InstallError::unsupported_loader("Minecraft " + std::string(game_version) + " 的 " +
                                                         std::string(instance::loader_display_name(loader.kind)) + " " +
                                                         loader.version));
  }
  if (loader.kind != LoaderKind::NeoForge) return ok_unit();
  auto g = neoforge_game_version(loader.version);
  // Compares text, not numbers: build 21.0.167 belongs to "1.21", so a request for "1.21.0" is
  // refused here although the support rule accepts it.
  if (!g || *g != game_version) {
    return err(install::InstallError::installer(
        "NeoForge " + loader.version + " 与 Minecraft " + std::string(game_version) + " 不兼容", ""));
  }
  return ok_unit();
}

std::optional<std::string> legacy_neoforge_version(std::string_view version) {
  if (version.find('+') != std::string_view::npos) return std::nullopt;
  std::string_view t = version;
  // The prefix must go before the numbers are read, because base_numbers stops at the first '-'
  // and would see 1, 20, 1 instead of 47, 1, 106.
  if (t.starts_with("1.20.1-")) t.remove_prefix(7);
  auto numbers = base_numbers(t);
  if (!numbers || numbers->size() != 3 || (*numbers)[0] != 47 || (*numbers)[1] != 1) return std::nullopt;
  return std::string(t);
}

std::optional<std::string> neoforge_game_version(std::string_view version) {
  // Must come first: 47.1.106 has three numbers and would otherwise be turned down below for
  // exceeding 25.
  if (legacy_neoforge_version(version)) return "1.20.1";
  if (version.find('+') != std::string_view::npos) return std::nullopt;
  auto n = base_numbers(version);
  if (!n) return std::nullopt;
  auto s = [](uint32_t v) { return std::to_string(v); };
  if (n->size() == 3) {
    auto [a, b, c] = std::tuple((*n)[0], (*n)[1], (*n)[2]);
    (void)c;
    if (a > 25) return std::nullopt;
    // Three numbers drop the leading "1." of the game version: 20.2.88 gives "1.20.2", and
    // 21.0.167 gives "1.21" since a zero patch is not written.
    return b != 0 ? "1." + s(a) + "." + s(b) : "1." + s(a);
  }
  if (n->size() == 4) {
    uint32_t a = (*n)[0], b = (*n)[1], c = (*n)[2];
    if (a <= 25) return std::nullopt;
    return c != 0 ? s(a) + "." + s(b) + "." + s(c) : s(a) + "." + s(b);
  }
  return std::nullopt;
}

// Both spellings of a legacy build share one id: "1.20.1-47.1.106" and "47.1.106" give
// "neoforge-47.1.106".
std::string neoforge_profile_id(std::string_view version) {
  auto legacy = legacy_neoforge_version(version);
  return "neoforge-" + (legacy ? *legacy : std::string(version));
}

}  // namespace launcher_core::loaders
