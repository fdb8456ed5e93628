/*
 * Finds Java installations on disk and describes each from its files, without starting any of
 * them. A full scan gathers candidate folders in a fixed order (downloaded, manual, official
 * launcher, other system places), and the first candidate to claim a folder gives it its origin.
 * Each claimed folder is then probed, and one without an executable, a usable release file or a
 * readable major is dropped silently. The rest are sorted with the newest first. Errors from the
 * file system lead to fewer results rather than to a failure.
 */
#include "core/java/runtime/discovery.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

#include "base/host_profile.h"
#include "base/log.h"
#include "core/barrier.h"
#include "core/fs/json_read.h"
#include "core/text/unicode.h"

namespace launcher_core::java::runtime {

namespace stdfs = std::filesystem;

namespace {

// Keeps an unset variable apart from one set to empty text. The value is copied because a later
// change of the environment may invalidate the pointer from getenv.
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

bool is_separator(char c) { return c == '+' || c == '-' || c == '.' || c == '_'; }

std::optional<uint32_t> parse_u32_digits(std::string_view s) {
  if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  uint32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  // The size test must come first: std::equal reads as many characters of b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// A Java folder's `release` file: a few lines; a pipe, a device or anything large is not one.
std::optional<std::string> read_small_file(const stdfs::path& p) {
  auto bytes = fs::read_file_if_exists(p, size_t{1} << 20);
  if (!bytes || !bytes.value()) return std::nullopt;
  return std::move(*bytes.value());
}

struct Candidate {
  stdfs::path home;
  JavaOrigin origin;
};

// The folders of the runtimes folder that hold the marker as a file (links followed).
std::vector<stdfs::path> downloaded_runtime_dirs(const stdfs::path& runtimes_dir) {
  std::vector<stdfs::path> out;
  for (auto& dir : list_child_dirs(runtimes_dir)) {
    std::error_code ec;
    if (stdfs::is_regular_file(dir / kRuntimeMarker, ec)) out.push_back(std::move(dir));
  }
  return out;
}

// Each entry of the path list whose last component is "bin" (any ASCII case) gives its parent.
void add_path_entries(std::vector<Candidate>& out, std::string_view list) {
  const char sep = HostProfile::host().path_list_separator;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(sep, start);
    if (end == std::string_view::npos) end = list.size();
    std::string entry(list.substr(start, end - start));
    while (entry.size() > 1 && entry.back() == '/') entry.pop_back();
    // Trailing slashes had to go first, since the filename of "/opt/jdk/bin/" is empty. Without
    // them it is "bin", and the parent "/opt/jdk" becomes a candidate. "/usr/bin" gives "/usr" in
    // the same way, which the probe drops unless a release file lies there.
    const stdfs::path p(entry);
    if (!entry.empty() && ascii_iequals(p.filename().native(), "bin")) {
      out.push_back({p.parent_path(), JavaOrigin::System});
    }
    start = end + 1;
  }
}

void add_children(std::vector<Candidate>& out, const stdfs::path& folder, JavaOrigin origin,
                  bool (*keep)(std::string_view name) = nullptr) {
  for (auto& child : list_child_dirs(folder)) {
    if (keep != nullptr && !keep(child.filename().native())) continue;
    out.push_back({std::move(child), origin});
  }
}

bool looks_like_jdk(std::string_view name) {
  const std::string lower = ascii_lower(name);
  return lower.find("jdk") != std::string::npos || lower.find("jre") != std::string::npos;
}

// Lists places to try, which may be missing or appear twice; scan_java_installations sorts that
// out and keeps the earliest. The order of the blocks is therefore a ranking: moving one can
// change the origin and the path under which an installation is listed.
std::vector<Candidate> system_candidates(const SearchRoots& roots) {
  std::vector<Candidate> out;
  // The official launcher keeps runtime/<component>/<platform>/<component>.
  if (roots.home) {
    for (const auto& c : list_child_dirs(*roots.home / ".minecraft" / "runtime")) {
      out.push_back({c, JavaOrigin::Official});
      // Both the component folder and the nested one are tried, as in x and x/linux/x; the probe
      // drops whichever holds no Java.
      for (const auto& p : list_child_dirs(c)) out.push_back({p / c.filename(), JavaOrigin::Official});
    }
  }
  if (roots.java_home) out.push_back({stdfs::path(*roots.java_home), JavaOrigin::System});
  if (roots.path) add_path_entries(out, *roots.path);
  add_children(out, roots.usr_lib_jvm, JavaOrigin::System);
  add_children(out, roots.usr_java, JavaOrigin::System);
  // This folder may hold programs of many kinds, so only names containing jdk or jre in any ASCII
  // case, such as OpenJDK-21, are tried.
  add_children(out, roots.opt, JavaOrigin::System, looks_like_jdk);
  if (roots.home) {
    add_children(out, *roots.home / ".sdkman" / "candidates" / "java", JavaOrigin::System);
    add_children(out, *roots.home / ".jdks", JavaOrigin::System);
  }
  return out;
}

}  // namespace

SearchRoots SearchRoots::from_environment() {
  SearchRoots r;
  r.java_home = env("JAVA_HOME");
  r.path = env("PATH");
  // An empty HOME counts as unset; otherwise the folders built from it would be relative to the
  // working directory.
  if (auto home = env("HOME"); home && !home->empty()) r.home = stdfs::path(*home);
  return r;
}

// A missing or unreadable folder gives an empty list, and an error midway keeps the folders read
// so far. The order is the one the file system returns, which is not sorted.
std::vector<stdfs::path> list_child_dirs(const stdfs::path& folder) {
  std::vector<stdfs::path> out;
  std::error_code ec;
  stdfs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code sec;
    // symlink_status describes the entry itself. Following the link would let a linked folder pass
    // as a directory.
    const auto status = it->symlink_status(sec);
    if (sec || !stdfs::is_directory(status)) continue;  // files and links are skipped
    out.push_back(folder / it->path().filename());
  }
  return out;
}

std::optional<std::string> read_release_value(std::string_view text, std::string_view key) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The character right after the key must be '=', so JAVA_VERSION does not match a line that
    // starts with JAVA_VERSION_DATE. The size test keeps that index in range. The first matching
    // line wins.
    if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=') {
      std::string_view value = text::trim(line.substr(key.size() + 1));
      while (!value.empty() && value.front() == '"') value.remove_prefix(1);
      while (!value.empty() && value.back() == '"') value.remove_suffix(1);
      return std::string(value);
    }
    if (end == text.size()) break;
    start = end + 1;
  }
  return std::nullopt;
}

// The major is the first number, except that a leading 1 hands over to the second: 21.0.7 gives
// 21, 17-ea gives 17 and 1.8.0_392 gives 8. A lone 1, or a piece that is not all digits, gives no
// value.
std::optional<uint32_t> java_major_of(std::string_view version) {
  const auto first_end = std::find_if(version.begin(), version.end(), is_separator);
  const auto first = parse_u32_digits(version.substr(0, static_cast<size_t>(first_end - version.begin())));
  if (!first) return std::nullopt;
  if (*first != 1) return first;
  if (first_end == version.end()) return std::nullopt;
  const std::string_view rest = version.substr(static_cast<size_t>(first_end - version.begin()) + 1);
  const auto second_end = std::find_if(rest.begin(), rest.end(), is_separator);
  return parse_u32_digits(rest.substr(0, static_cast<size_t>(second_end - rest.begin())));
}

// Reads only the ELF header and answers false for one case, a 32-bit x86 executable. A file that
// cannot be read, is shorter than 20 bytes or is not ELF counts as 64-bit, so doubt never ranks an
// installation lower.
bool executable_is_64bit(const stdfs::path& exe) {
  std::ifstream in(exe, std::ios::binary);
  unsigned char h[20] = {};
  if (!in.read(reinterpret_cast<char*>(h), sizeof h)) return true;
  if (h[0] != 0x7f || h[1] != 'E' || h[2] != 'L' || h[3] != 'F') return true;
  const bool big_endian = h[5] == 2;
  // The machine field is two bytes in the file's own byte order: the bytes 03 00 in a
  // little-endian file give 0 << 8 | 3, which is 3.
  const unsigned machine = big_endian ? (h[18] << 8 | h[19]) : (h[19] << 8 | h[18]);
  constexpr unsigned char kClass32 = 1;
  constexpr unsigned kMachine386 = 3;
  return !(h[4] == kClass32 && machine == kMachine386);
}

std::optional<JavaInstall> probe_java_home(const stdfs::path& home, JavaOrigin origin) {
  const stdfs::path exe = home / HostProfile::host().java_executable;
  std::error_code ec;
  // Links are followed here, so a java executable that is itself a link is accepted. With the
  // error code, a missing or unreachable path gives false instead of throwing.
  if (!stdfs::is_regular_file(exe, ec)) return std::nullopt;
  auto release = read_small_file(home / "release");
  // The version and vendor taken from this text end up in the JSON of the settings list, so text
  // that is not UTF-8 is refused at the source.
  if (!release || !text::is_valid_utf8(*release)) return std::nullopt;
  auto version = read_release_value(*release, "JAVA_VERSION");
  if (!version) return std::nullopt;
  auto major = java_major_of(*version);
  if (!major) return std::nullopt;
  auto vendor = read_release_value(*release, "IMPLEMENTOR");
  if (vendor && vendor->empty()) vendor.reset();
  return JavaInstall{home, exe, *version, std::move(vendor), *major, executable_is_64bit(exe), origin};
}

std::vector<JavaInstall> scan_java_installations(const JavaScanConfig& config) {
  std::vector<JavaInstall> found;
  const auto downloaded = downloaded_runtime_dirs(config.runtimes_dir);
  // Leaving out the system leaves out the manual folders too: only marked folders inside
  // runtimes_dir are probed.
  if (!config.include_system) {
    for (const auto& dir : downloaded) {
      if (auto j = probe_java_home(dir, JavaOrigin::Downloaded)) found.push_back(std::move(*j));
    }
    return found;
  }

  std::vector<Candidate> candidates;
  for (const auto& dir : downloaded) candidates.push_back({dir, JavaOrigin::Downloaded});
  for (const auto& dir : config.manual) candidates.push_back({dir, JavaOrigin::Manual});
  auto system = system_candidates(config.roots);
  std::move(system.begin(), system.end(), std::back_inserter(candidates));

  // A folder is claimed by its key and, when it exists, by the key of its real path, so a link
  // to an installation (default-java, an alternatives link) does not list it twice. A candidate
  // claims its keys before it is probed.
  std::set<std::string> seen;
  for (const auto& c : candidates) {
    std::string key = java_path_key(c.home);
    std::error_code ec;
    const stdfs::path real = stdfs::canonical(c.home, ec);
    // A folder that cannot be resolved, for example because it is missing, has just its own key.
    // If JAVA_HOME is a link to a folder in usr_lib_jvm, it comes first and claims both keys, so
    // the real folder is skipped later and the installation is listed under the link's path.
    std::string real_key = ec ? key : java_path_key(real);
    if (seen.contains(key) || seen.contains(real_key)) continue;
    seen.insert(std::move(key));
    seen.insert(std::move(real_key));
    if (auto j = probe_java_home(c.home, c.origin)) found.push_back(std::move(*j));
  }

  // Sorts by descending major, then descending version. Stability matters because auto_pick_java
  // takes the later of two equal entries, so their candidate order decides which one it uses.
  std::stable_sort(found.begin(), found.end(), [](const JavaInstall& a, const JavaInstall& b) {
    if (a.major != b.major) return a.major > b.major;
    return compare_java_versions(a.version, b.version) > 0;
  });
  return found;
}

std::vector<JavaInstall> scan_java_step(const JavaScanConfig& config, std::string_view log_target) {
  const std::string_view message = log_target.empty() ? std::string_view{} : "扫描 Java 的任务异常结束";
  // An empty list can mean that nothing was found or that the step gave no value; the caller
  // cannot tell the two apart.
  return barrier::step("java-scan", log::Level::Warn, log_target, message, [&] { return scan_java_installations(config); })
      .value_or(std::vector<JavaInstall>{});
}

}  // namespace launcher_core::java::runtime
