/*
 * Works out from the files on disk whether a folder is a game root, which launcher it belongs to,
 * which versions it holds and where a version of another launcher keeps its game files. The
 * version listing feeds launcher detection and the count of installed versions. `foreign_game_dir`
 * takes the launcher it is given and applies that launcher's own settings, falling back on what
 * the version folder contains. Settings files that are missing or unreadable count as having no
 * settings, so these choices still end in a folder.
 */
#include "core/external/game_root.h"

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>

#include "core/external/mount_rules.h"
#include "core/fs/json_read.h"
#include "core/paths.h"
#include "core/text/unicode.h"

namespace launcher_core::external {
namespace stdfs = std::filesystem;

namespace {

bool dir_at(const stdfs::path& p) {
  std::error_code ec;
  return stdfs::is_directory(p, ec);
}
bool file_at(const stdfs::path& p) {
  std::error_code ec;
  return stdfs::is_regular_file(p, ec);
}
bool entry_at(const stdfs::path& p) {
  std::error_code ec;
  return stdfs::exists(p, ec);
}

// False for a bare root such as `/` and for a single relative name such as `games`, whose parent
// path is empty; true for `/games`.
bool has_parent_folder(const stdfs::path& p) { return p.has_relative_path() && p.has_parent_path() && p.parent_path() != p; }

std::string ascii_lower_root(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Strips every quote at both ends, matched or not: `"'true'"` and `"true` both give `true`.
std::string strip_quotes_root(std::string_view v) {
  while (!v.empty() && (v.front() == '"' || v.front() == '\'')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == '"' || v.back() == '\'')) v.remove_suffix(1);
  return std::string(v);
}

std::optional<long long> whole_number_root(const std::string& s) {
  if (s.empty()) return std::nullopt;
  std::size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
  // At most 18 digits pass after the sign, which fit in a long long, so `stoll` below cannot throw
  // for range; a 19-digit number may not fit.
  if (i == s.size() || i + 18 < s.size()) return std::nullopt;
  for (std::size_t j = i; j < s.size(); ++j)
    if (s[j] < '0' || s[j] > '9') return std::nullopt;
  return std::stoll(s);
}

#ifdef ORVI_TEST_SEAMS
std::mutex listing_fault_mutex;  // guards: listing_fault
std::optional<VersionListingFault> listing_fault;
#endif

// The error the test build's listing fault puts at this point of a listing (`entries` read,
// nullopt at the opening); none in every other build.
std::error_code injected_listing_error([[maybe_unused]] std::optional<std::size_t> entries) {
#ifdef ORVI_TEST_SEAMS
  std::lock_guard lock(listing_fault_mutex);
  if (listing_fault && (entries ? !listing_fault->at_open && *entries == listing_fault->after : listing_fault->at_open))
    return listing_fault->error;
#endif
  return {};
}

// The first entry of any kind decides. A missing or unreadable folder counts as empty.
bool folder_has_entry(const stdfs::path& dir) {
  std::error_code ec;
  stdfs::directory_iterator it(dir, ec), end;
  if (ec) return false;
  for (; it != end; it.increment(ec)) {
    if (ec) return false;
    return true;
  }
  return false;
}

// Inside `base` (or `base` itself), compared by the path keys of the lexically normal forms.
bool within_root(const stdfs::path& p, const stdfs::path& base) {
  const std::string a = paths::path_key(p.lexically_normal());
  const std::string b = paths::path_key(base.lexically_normal());
  // The separator after the prefix keeps siblings apart: a base key ending in `\games` covers
  // `\games\a` but not `\games2`. An empty base key covers nothing.
  return !b.empty() && (a == b || (a.size() > b.size() && a.compare(0, b.size(), b) == 0 && a[b.size()] == '\\'));
}

// Gives the folder named by `gameDir`, or none when it is absent, blank, refused or not an
// existing folder; the caller then decides by content. A relative value is taken from the game
// root.
std::optional<stdfs::path> hmcl_custom_dir(const GameDirInputs& in, const nlohmann::json& cfg) {
  auto it = cfg.find("gameDir");
  if (it == cfg.end() || !it->is_string()) return std::nullopt;
  const std::string trimmed(text::trim(text::from_utf8_lossy(it->get<std::string>())));
  if (trimmed.empty()) return std::nullopt;
  stdfs::path dir(trimmed);
  if (!dir.is_absolute()) dir = in.root / dir;
  // Normalised before the checks below, so a value with `..` is judged by where it leads in the
  // path's text.
  dir = dir.lexically_normal();
  // A trailing separator leaves an empty last part after normalising; it is dropped so the folder
  // has one spelling.
  if (dir.has_filename() == false && dir.has_parent_path()) dir = dir.parent_path();
  // A foreign file must not aim the game (and what is dropped into it) at any folder.
  if (!dir.has_relative_path()) return std::nullopt;
  // Refuses the home folder itself, not what lies below it; `refused_custom` refuses whole trees.
  if (in.home && paths::same_path(dir, in.home->lexically_normal())) return std::nullopt;
  for (const auto& refused : in.refused_custom)
    if (within_root(dir, refused)) return std::nullopt;
  if (!dir_at(dir)) return std::nullopt;
  return dir;
}

stdfs::path by_content(const GameDirInputs& in) { return has_isolated_content(in.version_dir) ? in.version_dir : in.root; }

stdfs::path hmcl_game_dir(const GameDirInputs& in) {
  auto bytes = fs::read_file_if_exists(in.version_dir / "hmclversion.cfg", 1 << 20);
  if (!bytes || !bytes.value()) return by_content(in);
  auto parsed = fs::parse_outside_json(*bytes.value());
  if (!parsed || !parsed->is_object()) return by_content(in);
  const nlohmann::json& cfg = parsed.value();
  // With the global settings in force, this version's own `gameDirType` is not consulted.
  if (auto g = cfg.find("usesGlobal"); g != cfg.end() && g->is_boolean() && g->get<bool>()) return by_content(in);
  auto t = cfg.find("gameDirType");
  if (t == cfg.end()) return by_content(in);
  // The type may be a number or a name: 1 and `VERSION_FOLDER` mean the same. Anything else stays
  // -1 and ends in `by_content`, as does a custom folder that was refused.
  int type = -1;
  if (t->is_number_integer() || t->is_number_unsigned()) {
    const auto v = t->get<long long>();
    if (v >= 0 && v <= 2) type = static_cast<int>(v);
  } else if (t->is_string()) {
    const auto s = t->get<std::string>();
    type = s == "ROOT_FOLDER" ? 0 : s == "VERSION_FOLDER" ? 1 : s == "CUSTOM" ? 2 : -1;
  }
  if (type == 0) return in.root;
  if (type == 1) return in.version_dir;
  if (type == 2) {
    if (auto custom = hmcl_custom_dir(in, cfg)) return *custom;
  }
  return by_content(in);
}

// Goes from the most specific source to the widest: the version's own settings, then content
// already in its folder, then the launcher-wide setting beside the root, then the version folder.
// The order matters, as the first source that decides wins.
stdfs::path pcl_game_dir(const GameDirInputs& in) {
  const auto own = read_pcl_settings(in.version_dir, {"VersionArgumentIndieV2", "VersionArgumentIndie"});
  // The key's presence decides: any value but `true`, in whatever letter case, means the root.
  if (auto v2 = own.find("VersionArgumentIndieV2"); v2 != own.end())
    return ascii_lower_root(v2->second) == "true" ? in.version_dir : in.root;
  if (auto v1 = own.find("VersionArgumentIndie"); v1 != own.end()) {
    // Only 1 and 2 decide here; another number or a text that is no number falls through to the
    // next source.
    const auto n = whole_number_root(v1->second);
    if (n == 1) return in.version_dir;
    if (n == 2) return in.root;
  }
  // Checked ahead of the launcher-wide value, so a version that already has mods or saves keeps
  // using its own folder.
  if (has_isolated_content(in.version_dir)) return in.version_dir;
  std::optional<long long> wide;
  if (has_parent_folder(in.root)) {
    const auto launcher_wide = read_pcl_settings(in.root.parent_path(), {"LaunchArgumentIndieV2"});
    if (auto it = launcher_wide.find("LaunchArgumentIndieV2"); it != launcher_wide.end())
      wide = whole_number_root(it->second);
  }
  // For a modded release, 0 and 2 give the root while 1 and 3 give the version folder. No value,
  // or one outside 0 to 3, reaches the last return.
  if (wide == 0) return in.root;
  if (wide == 1) return in.modded ? in.version_dir : in.root;
  if (wide == 2) return in.non_release ? in.version_dir : in.root;
  if (wide == 3) return (in.modded || in.non_release) ? in.version_dir : in.root;
  return in.version_dir;
}

}  // namespace

bool is_game_root(const stdfs::path& root) { return dir_at(root / "versions"); }

// The folder itself is tried first, so it wins over a `.minecraft` inside it when both hold
// `versions`.
std::optional<stdfs::path> resolve_game_root(const stdfs::path& folder) {
  if (is_game_root(folder)) return folder;
  if (is_game_root(folder / ".minecraft")) return folder / ".minecraft";
  return std::nullopt;
}

// Gives the whole listing or an error, not a partial list, so a caller can tell a failed read from
// an empty folder.
Result<std::vector<VersionDir>, std::error_code> read_version_dirs(const stdfs::path& root) {
  std::vector<VersionDir> out;
  std::error_code ec;
  stdfs::directory_iterator it(root / "versions", ec), end;
  if (!ec) ec = injected_listing_error(std::nullopt);
  if (ec) return err(ec);
  // A failed increment turns `it` into the end iterator, so the loop stops before the body
  // overwrites `ec`, and the check after the loop still sees the error.
  for (std::size_t entries = 0; it != end; it.increment(ec), ++entries) {
    ec = injected_listing_error(entries);
    if (ec) break;
    std::error_code sec;
    const auto status = it->symlink_status(sec);
    if (sec && !fs::is_not_found_error(sec)) return err(sec);  // gone meanwhile: really not there
    if (sec || !stdfs::is_directory(status)) continue;
    std::string name = it->path().filename().string();
    // A name that the UTF-8 conversion would alter is left out, so each reported `name` matches
    // the name on disk.
    if (text::from_utf8_lossy(name) != name) continue;
    out.push_back({std::move(name), it->path()});
  }
  if (ec) return err(ec);
  std::sort(out.begin(), out.end(), [](const VersionDir& a, const VersionDir& b) { return a.name < b.name; });
  return out;
}

#ifdef ORVI_TEST_SEAMS
void set_version_listing_fault(std::optional<VersionListingFault> fault) {
  std::lock_guard lock(listing_fault_mutex);
  listing_fault = fault;
}
#endif

// A failed listing looks like no versions here; use `read_version_dirs` where the difference
// matters.
std::vector<VersionDir> list_version_dirs(const stdfs::path& root) {
  auto dirs = read_version_dirs(root);
  return dirs ? std::move(dirs).value() : std::vector<VersionDir>{};
}

bool any_version_folder_has(const std::vector<VersionDir>& dirs, const std::string& entry) {
  return std::any_of(dirs.begin(), dirs.end(), [&](const VersionDir& d) { return entry_at(d.path / entry); });
}

// The first marker found wins, so a root with both a `PCL` folder and `hmcl.json` beside it is
// `Launcher::Pcl`. The official path is compared last: another launcher's marker overrides it.
Launcher detect_launcher(const stdfs::path& root, const std::optional<stdfs::path>& official_root) {
  const auto dirs = list_version_dirs(root);
  const bool parent = has_parent_folder(root);
  if (parent && dir_at(root.parent_path() / "PCL")) return Launcher::Pcl;
  if (any_version_folder_has(dirs, "PCL")) return Launcher::Pcl;
  if (parent && (dir_at(root.parent_path() / ".hmcl") || file_at(root.parent_path() / "hmcl.json")))
    return Launcher::Hmcl;
  if (any_version_folder_has(dirs, "hmclversion.cfg")) return Launcher::Hmcl;
  if (official_root && same_folder(*official_root, root)) return Launcher::Official;
  return Launcher::Other;
}

std::size_t count_installed_versions(const stdfs::path& root) {
  std::size_t n = 0;
  // A version counts when its folder holds a JSON file of the same name, as in
  // `versions/1.20.1/1.20.1.json`.
  for (const auto& d : list_version_dirs(root))
    if (file_at(d.path / (d.name + ".json"))) ++n;
  return n;
}

std::string root_display_name(const stdfs::path& root, Launcher launcher) {
  if (launcher == Launcher::Official) return std::string(launcher_label(Launcher::Official));
  stdfs::path p = root;
  while (!p.empty() && !p.has_filename() && p.has_relative_path()) p = p.parent_path();
  const std::string own = text::from_utf8_lossy(p.filename().string());
  // `/games/Pack` shows as `Pack` and `/games/Pack/.minecraft` too, by its parent; `/.minecraft`
  // has no named parent and gets the launcher's label.
  if (!own.empty() && ascii_lower_root(own) != ".minecraft") return own;
  if (has_parent_folder(p)) {
    const std::string up = text::from_utf8_lossy(p.parent_path().filename().string());
    if (!up.empty()) return up;
  }
  return std::string(launcher_label(launcher));
}

std::map<std::string, std::string> read_colon_settings(const stdfs::path& file, const std::vector<std::string>& keys) {
  std::map<std::string, std::string> out;
  auto bytes = fs::read_file_if_exists(file, 4 << 20);
  if (!bytes || !bytes.value()) return out;
  const std::string text = text::from_utf8_lossy(*bytes.value());
  std::size_t start = 0;
  // The last line needs no newline: `end` then becomes the text's size and `start` moves past it,
  // which ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;
    // Splits at the first colon, so a value may contain more of them: `Key:C:\x` gives `C:\x`.
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view key = text::trim(line.substr(0, colon));
    // A byte order mark at the start of the file would stick to the first key and keep it from
    // matching.
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    while (key.substr(0, kBom.size()) == kBom) key = text::trim(key.substr(kBom.size()));
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) continue;
    // Assignment lets the last line win when a key is repeated.
    out[std::string(key)] = strip_quotes_root(text::trim(line.substr(colon + 1)));
  }
  return out;
}

std::map<std::string, std::string> read_pcl_settings(const stdfs::path& folder, const std::vector<std::string>& keys) {
  auto values = read_colon_settings(folder / "PCL" / "Setup.ini", keys);
  // `emplace` does not overwrite, so a key found in `Setup.ini` keeps that value and the second
  // file just fills gaps.
  for (auto& [k, v] : read_colon_settings(folder / "PCL" / "config.v1.yml", keys)) values.emplace(k, v);
  return values;
}

// Empty `mods` and `saves` folders do not count.
bool has_isolated_content(const stdfs::path& version_dir) {
  return folder_has_entry(version_dir / "mods") || folder_has_entry(version_dir / "saves");
}

stdfs::path foreign_game_dir(const GameDirInputs& in) {
  switch (in.launcher) {
    case Launcher::Pcl: return pcl_game_dir(in);
    case Launcher::Hmcl: return hmcl_game_dir(in);
    default: return by_content(in);
  }
}

}  // namespace launcher_core::external
