/*
 * Builds file paths from names and relative texts by working on the text alone. Single names pass
 * through checked_child and longer relative texts through join_relative_safe; both rely on
 * push_safe_segment, so one set of name rules holds for both. Object hashes are the exception,
 * with a stricter hexadecimal check of their own. A refusal comes back as a SafePathError whose
 * kind and text to_string turns into a message. path_key is separate: it makes text for comparing
 * paths, not for opening them.
 */
#include "core/paths.h"

#include <array>

#include "core/text/unicode.h"

namespace launcher_core::paths {
namespace stdfs = std::filesystem;

namespace {

// Windows device names, reserved in any letter case and with any extension, so "nul.txt" is
// refused like "NUL".
constexpr std::array<std::string_view, 22> kReservedNames = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Works byte by byte: in UTF-8 the bytes of a multi-byte character are all 0x80 or above, so none
// can be mistaken for the ASCII characters refused here.
bool has_forbidden_char(std::string_view name) {
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // U+0080..U+009F are C2 80..C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < name.size()) {
      unsigned char d = static_cast<unsigned char>(name[i + 1]);
      if (d >= 0x80 && d <= 0x9F) return true;
    }
    switch (c) {
      case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
        return true;
      default: break;
    }
  }
  return false;
}

SafePathError invalid(std::string_view text) {
  return SafePathError{SafePathError::Kind::InvalidName, std::string(text)};
}

// The name is checked before the suffix is added: "a." is refused although "a..json" would no
// longer end in a dot.
PathResult checked_child(stdfs::path base, std::string_view name, std::string_view suffix = {}) {
  auto ok = push_safe_segment(name);
  if (!ok) return err(std::move(ok).error());
  base /= std::string(name) + std::string(suffix);
  return base;
}

}  // namespace

std::string SafePathError::to_string() const {
  switch (kind) {
    case Kind::Empty: return "路径为空";
    case Kind::Absolute: return "不允许绝对路径、盘符或网络路径：" + text;
    case Kind::ParentDir: return "不允许用 .. 跳出目录：" + text;
    case Kind::InvalidName: return "文件名不合法：" + text;
  }
  return {};
}

Result<std::string, SafePathError> push_safe_segment(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return err(invalid(name));
  // Names must be text; undecodable bytes would be renamed differently by each OS.
  if (!text::is_valid_utf8(name) || has_forbidden_char(name)) return err(invalid(name));
  // Windows drops trailing spaces and dots, so "a." and "a" would become the same file there.
  if (name.back() == ' ' || name.back() == '.') return err(invalid(name));
  // The device name ends at the first dot, and spaces before that dot do not count: "NUL .tar.gz"
  // gives "NUL ", then "NUL", and is refused. A name like ".cache" has an empty stem and matches
  // nothing.
  std::string_view stem = name.substr(0, name.find('.'));
  stem = text::trim_end(stem);
  for (auto reserved : kReservedNames) {
    if (ascii_iequals(stem, reserved)) return err(invalid(name));
  }
  return std::string(name);
}

PathResult join_relative_safe(const stdfs::path& base, std::string_view relative) {
  auto absolute = [&] { return SafePathError{SafePathError::Kind::Absolute, std::string(relative)}; };
  if (!relative.empty() && (relative.front() == '/' || relative.front() == '\\')) return err(absolute());
  // Catches drives without a leading separator, such as "C:x"; on Windows, appending one could
  // replace the base instead of extending it.
  if (relative.find(':') != std::string_view::npos) return err(absolute());

  stdfs::path out = base;
  size_t appended = 0;
  size_t pos = 0;
  // Each pass takes the text up to the next separator. After the last piece pos is size + 1, which
  // ends the loop. "a//./b" yields "a", "", "." and "b", of which only "a" and "b" are appended.
  while (pos <= relative.size()) {
    size_t sep = relative.find_first_of("/\\", pos);
    size_t end = sep == std::string_view::npos ? relative.size() : sep;
    std::string_view piece = relative.substr(pos, end - pos);
    pos = end + 1;
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") return err(SafePathError{SafePathError::Kind::ParentDir, std::string(relative)});
    // The error carries the whole relative text, not just the piece that failed.
    if (!push_safe_segment(piece)) return err(invalid(relative));
    out /= std::string(piece);
    ++appended;
  }
  // "", "." and "./" append nothing; they are an error, so a caller never gets the base folder
  // itself back as the result.
  if (appended == 0) return err(SafePathError{SafePathError::Kind::Empty, {}});
  return out;
}

PathResult push_numeric_segment(const stdfs::path& base, uint64_t number, std::string_view relative) {
  return join_relative_safe(base / std::to_string(number), relative);
}

stdfs::path assets_dir(const stdfs::path& game_dir) { return game_dir / "assets"; }

PathResult asset_index_path(const stdfs::path& game_dir, std::string_view id) {
  return checked_child(game_dir / "assets" / "indexes", id, ".json");
}

// Exactly 40 hexadecimal digits leave no room for separators or dots, so no further name check is
// needed. The first two digits name the subfolder: "ab12..." lands in objects/ab/ab12..., with the
// letter case kept as given.
PathResult asset_object_path(const stdfs::path& game_dir, std::string_view hash) {
  bool ok = hash.size() == 40;
  for (char c : hash) {
    ok = ok && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
  }
  if (!ok) return err(invalid(hash));
  return game_dir / "assets" / "objects" / std::string(hash.substr(0, 2)) / std::string(hash);
}

PathResult log_config_path(const stdfs::path& game_dir, std::string_view file_name) {
  return checked_child(game_dir / "assets" / "log_configs", file_name);
}

PathResult version_dir(const stdfs::path& game_dir, std::string_view id) {
  return checked_child(game_dir / "versions", id);
}

// version_dir has already checked the id, so it can be used again as the file name: "1.20" gives
// versions/1.20/1.20.json.
PathResult version_json_path(const stdfs::path& game_dir, std::string_view id) {
  ORVI_TRY(dir, version_dir(game_dir, id));
  return dir / (std::string(id) + ".json");
}

PathResult version_jar_path(const stdfs::path& game_dir, std::string_view id) {
  ORVI_TRY(dir, version_dir(game_dir, id));
  return dir / (std::string(id) + ".jar");
}

PathResult natives_dir(const stdfs::path& game_dir, std::string_view id, std::string_view os_part,
                       std::string_view arch_part) {
  ORVI_TRY(dir, version_dir(game_dir, id));
  return dir / ("natives-" + std::string(os_part) + "-" + std::string(arch_part));
}

PathResult library_path(const stdfs::path& game_dir, std::string_view relative) {
  return join_relative_safe(game_dir / "libraries", relative);
}

PathResult instance_dir(const stdfs::path& root, std::string_view id) {
  return checked_child(root / "instances", id);
}

std::optional<MavenCoord> MavenCoord::parse(std::string_view text) {
  MavenCoord c;
  std::string_view coord = text;
  // Everything after the first "@" is the extension, cut off before the colons are counted; an "@"
  // with nothing behind it is refused.
  if (size_t at = text.find('@'); at != std::string_view::npos) {
    if (at + 1 == text.size()) return std::nullopt;
    c.extension = std::string(text.substr(at + 1));
    coord = text.substr(0, at);
  }
  std::string_view pieces[5];
  size_t count = 0;
  size_t pos = 0;
  while (true) {
    size_t colon = coord.find(':', pos);
    // Tested before the write, so a sixth piece cannot run past the array; a fifth is stored but
    // then refused by the count below.
    if (count == 5) return std::nullopt;
    pieces[count++] = coord.substr(pos, colon == std::string_view::npos ? std::string_view::npos : colon - pos);
    if (colon == std::string_view::npos) break;
    pos = colon + 1;
  }
  if (count != 3 && count != 4) return std::nullopt;
  if (pieces[0].empty() || pieces[1].empty() || pieces[2].empty()) return std::nullopt;
  c.group = std::string(pieces[0]);
  c.artifact = std::string(pieces[1]);
  c.version = std::string(pieces[2]);
  // An empty fourth piece, as in "g:a:1:", counts as no classifier.
  if (count == 4 && !pieces[3].empty()) c.classifier = std::string(pieces[3]);
  return c;
}

// Dots become folders in the group only; those in the artifact and version stay. The pieces are
// not checked here, so the text still has to go through a checked join such as library_path.
std::string MavenCoord::relative_path() const {
  std::string out = group;
  for (char& ch : out) {
    if (ch == '.') ch = '/';
  }
  out += "/" + artifact + "/" + version + "/" + artifact + "-" + version;
  if (classifier) out += "-" + *classifier;
  out += "." + extension;
  return out;
}

// "Saves/World/" becomes "saves\world". Links and ".." are not resolved, and "/" ends up with the
// same empty key as an empty path.
std::string path_key(const stdfs::path& path) {
  std::string s = text::from_utf8_lossy(path.native());
  for (char& ch : s) {
    if (ch == '/') ch = '\\';
  }
  while (!s.empty() && s.back() == '\\') s.pop_back();
  return text::to_lower_full(s);
}

bool same_path(const stdfs::path& a, const stdfs::path& b) { return path_key(a) == path_key(b); }

}  // namespace launcher_core::paths
