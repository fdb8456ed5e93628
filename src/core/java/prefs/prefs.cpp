/*
 * Converts java.json to preferences and back, and picks the installation that serves a major.
 * Reading goes from bytes through a record of plain text to paths, and a failure on the way ends
 * in empty preferences with a warning; writing goes the other way and refuses paths that are not
 * UTF-8. The store edits a copy under its lock and adopts it after the write. The pick functions
 * keep no state and return pointers into the caller's list, so that list must outlive the result.
 */
#include "core/java/prefs/prefs.h"

#include <charconv>

#include "base/log.h"
#include "core/fs/json_read.h"
#include "core/json/json.h"
#include "core/text/unicode.h"

namespace launcher_core::java::prefs {

namespace stdfs = std::filesystem;
namespace json = launcher_core::json;
using launcher_core::fs::atomic::JsonWriteError;

namespace {

constexpr std::string_view kTarget = "launcher_core::java::prefs";

// "defaults": the major in decimal as the key, the folder as the value; a repeated major keeps
// the later member.
struct MajorPaths {
  std::map<uint32_t, std::string> entries;
};

bool orvi_json_read(json::Reader& r, MajorPaths& v) {
  v.entries.clear();
  return json::read_object(r, "a map", [&](std::string_view key) {
    uint32_t major = 0;
    auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), major);
    const bool digits = !key.empty() && key.find_first_not_of("0123456789") == std::string_view::npos;
    // The digit test refuses an empty key or a sign, and ec refuses a number beyond 32 bits such
    // as 4294967296. Leading zeros pass, so "08" and "8" are the same major and the later member
    // wins.
    if (!digits || ec != std::errc{} || end != key.data() + key.size()) {
      return r.fail_peek("invalid value: string \"" + std::string(key) + "\", expected a Java major version");
    }
    std::string folder;
    if (!json::read_value(r, folder)) return false;
    v.entries.insert_or_assign(major, std::move(folder));
    return true;
  });
}

void orvi_json_write(json::Writer& w, const MajorPaths& v) {
  w.begin_object();
  for (const auto& [major, folder] : v.entries) {
    w.key(std::to_string(major));
    w.string(folder);
  }
  w.end_object();
}

// The stored form of JavaPrefs, with folders as text. parse_java_prefs and serialize_java_prefs
// convert between the two, so the UTF-8 check is needed in one place only.
struct JavaPrefsFile {
  std::vector<std::string> manual;
  MajorPaths defaults;
};
ORVI_JSON_RECORD_DEFAULT(JavaPrefsFile, "JavaPrefs", ORVI_FIELD(manual, "manual"),
                         ORVI_FIELD(defaults, "defaults"))

// java.json holds a few paths; anything near this size is not one of ours.
constexpr size_t kJavaPrefsMaxBytes = size_t{4} << 20;

enum class Read { Ok, Missing, Failed };

Read read_file(const stdfs::path& path, std::string& out, std::string& error) {
  auto bytes = fs::read_file_if_exists(path, kJavaPrefsMaxBytes);
  // The outer result tells whether the read failed, the inner optional whether the file exists.
  // load_java_prefs warns about the first and stays silent about the second.
  if (!bytes) {
    error = bytes.error().message();
    return Read::Failed;
  }
  if (!bytes.value()) return Read::Missing;
  out = std::move(*bytes.value());
  return Read::Ok;
}

// The path's elements without empty ones, so "a//b/" and "a/b" compare equal.
std::vector<stdfs::path> components(const stdfs::path& p) {
  std::vector<stdfs::path> out;
  for (const auto& part : p) {
    if (!part.empty()) out.push_back(part);
  }
  return out;
}

bool same_components(const stdfs::path& a, const stdfs::path& b) { return components(a) == components(b); }

// Best of one major: 64-bit first, then the newest version; the later one wins among equals.
const JavaInstall* best_of_major(std::span<const JavaInstall> installs, uint32_t major) {
  const JavaInstall* best = nullptr;
  for (const auto& j : installs) {
    if (j.major != major) continue;
    // A 64-bit build beats a 32-bit one whatever the versions: 64-bit 17.0.1 wins over 32-bit
    // 17.0.9. The >= lets a later equal entry replace the earlier one.
    if (best == nullptr || j.is_64bit > best->is_64bit ||
        (j.is_64bit == best->is_64bit && compare_java_versions(j.version, best->version) >= 0)) {
      best = &j;
    }
  }
  return best;
}

}  // namespace

JavaPrefs load_java_prefs(const stdfs::path& path) {
  std::string text;
  std::string error;
  switch (read_file(path, text, error)) {
    case Read::Missing:
      return {};
    case Read::Failed:
      log::warn(kTarget, "读取 Java 设置失败，按没选过处理", {{"path", path.string()}, {"error", error}});
      return {};
    case Read::Ok:
      break;
  }
  auto prefs = parse_java_prefs(text);
  if (!prefs) {
    log::warn(kTarget, "读取 Java 设置失败，按没选过处理", {{"path", path.string()}, {"error", prefs.error()}});
    return {};
  }
  return std::move(prefs).value();
}

Result<JavaPrefs, std::string> parse_java_prefs(std::string_view text) {
  auto file = json::from_json<JavaPrefsFile>(text);
  if (!file) return err(file.error().to_string());
  JavaPrefs prefs;
  for (auto& m : file->manual) prefs.manual.emplace_back(std::move(m));
  for (auto& [major, folder] : file->defaults.entries) prefs.defaults.emplace(major, stdfs::path(std::move(folder)));
  return prefs;
}

Result<std::string, JsonWriteError> serialize_java_prefs(const JavaPrefs& prefs) {
  JavaPrefsFile file;
  auto text_of = [](const stdfs::path& p) -> std::optional<std::string> {
    // JSON text must be UTF-8, while a native path may hold other bytes. Replacing those bytes
    // would store the name of a different folder, so the whole write is refused instead.
    if (!text::is_valid_utf8(p.native())) return std::nullopt;
    return p.native();
  };
  for (const auto& m : prefs.manual) {
    auto t = text_of(m);
    if (!t) return err(JsonWriteError::json("path contains invalid UTF-8 characters"));
    file.manual.push_back(std::move(*t));
  }
  for (const auto& [major, folder] : prefs.defaults) {
    auto t = text_of(folder);
    if (!t) return err(JsonWriteError::json("path contains invalid UTF-8 characters"));
    file.defaults.entries.emplace(major, std::move(*t));
  }
  std::string bytes = json::to_json_pretty(file);
  bytes += '\n';
  return bytes;
}

Status<JsonWriteError> write_java_prefs(const stdfs::path& path, const JavaPrefs& prefs) {
  auto bytes = serialize_java_prefs(prefs);
  // The full text is built before the file is touched, so a path that cannot be stored leaves the
  // existing file as it was.
  if (!bytes) return err(std::move(bytes).error());
  return launcher_core::fs::atomic::atomic_write(path, *bytes);
}

bool java_prefs_eq(const JavaPrefs& a, const JavaPrefs& b) {
  if (a.manual.size() != b.manual.size() || a.defaults.size() != b.defaults.size()) return false;
  for (size_t i = 0; i < a.manual.size(); ++i) {
    if (!same_components(a.manual[i], b.manual[i])) return false;
  }
  // The sizes are known to be equal, so y cannot run past its end, and both maps iterate by
  // ascending major, so the pairs line up.
  for (auto x = a.defaults.begin(), y = b.defaults.begin(); x != a.defaults.end(); ++x, ++y) {
    if (x->first != y->first || !same_components(x->second, y->second)) return false;
  }
  return true;
}

// Matching by key is wider than the comparison in java_prefs_eq: an entry that differs from home
// only in letter case goes too. When nothing matches, prefs stays unchanged, and an update that
// does only this writes nothing.
void java_prefs_forget(JavaPrefs& prefs, const stdfs::path& home) {
  const std::string key = java_path_key(home);
  std::erase_if(prefs.manual, [&](const stdfs::path& p) { return java_path_key(p) == key; });
  std::erase_if(prefs.defaults, [&](const auto& entry) { return java_path_key(entry.second) == key; });
}

const JavaInstall* auto_pick_java(std::span<const JavaInstall> installs, uint32_t major) {
  if (const JavaInstall* exact = best_of_major(installs, major)) return exact;
  // Up to 16 only an exact match will do. Above that a newer major may stand in, but never an
  // older one: a request for 17 gets 21 when 21 and 25 are installed, and null when only 11 is.
  if (major <= 16) return nullptr;
  std::optional<uint32_t> newer;
  for (const auto& j : installs) {
    if (j.major > major && (!newer || j.major < *newer)) newer = j.major;
  }
  return newer ? best_of_major(installs, *newer) : nullptr;
}

const JavaInstall* pick_java_for_major(const std::map<uint32_t, stdfs::path>& defaults,
                                       std::span<const JavaInstall> installs, uint32_t major) {
  const JavaInstall* automatic = auto_pick_java(installs, major);
  if (automatic == nullptr) return nullptr;
  // The default is looked up under the major that was found, not the one asked for: a request for
  // 17 that falls back to 21 follows the player's choice for 21.
  auto chosen = defaults.find(automatic->major);
  if (chosen == defaults.end()) return automatic;
  const std::string key = java_path_key(chosen->second);
  for (const auto& j : installs) {
    // The major is checked as well as the key, because the chosen folder may by now hold a Java of
    // another major. The default is then passed over for the automatic choice.
    if (j.major == automatic->major && java_path_key(j.home) == key) return &j;
  }
  return automatic;
}

JavaPrefsStore::JavaPrefsStore(stdfs::path file, JavaPrefs loaded)
    : file_(std::move(file)), prefs_(std::move(loaded)) {}

JavaPrefs JavaPrefsStore::snapshot() const {
  std::lock_guard lock(mutex_);
  return prefs_;
}

// The callback runs while the lock is held, and the mutex is not recursive, so change must not
// call snapshot or update on the same store. If it throws, only the copy is lost.
Result<bool, JsonWriteError> JavaPrefsStore::update(const std::function<void(JavaPrefs&)>& change) {
  std::lock_guard lock(mutex_);
  JavaPrefs copy = prefs_;
  change(copy);
  // An edit that merely adds a trailing separator counts as no change, so neither the file nor
  // prefs_ takes it over.
  if (java_prefs_eq(copy, prefs_)) return false;
  auto written = write_java_prefs(file_, copy);
  if (!written) return err(std::move(written).error());
  prefs_ = std::move(copy);
  return true;
}

}  // namespace launcher_core::java::prefs
