// Java preferences and the choice of a Java per major version. The player can add Java folders by
// hand and choose, for each major version, which installation the launcher uses; both live in
// `java.json` in the data directory, loaded once at start-up into a `JavaPrefsStore` and
// rewritten by every change (atomically, only when something changed, and adopted in memory only
// after the write succeeded). On top of a scan's list, `pick_java_for_major` decides which Java
// serves a required major: the player's choice while it is installed, else the automatic choice.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <vector>

#include "base/result.h"
#include "core/fs/atomic.h"
#include "core/java/java.h"

namespace launcher_core::java::prefs {

struct JavaPrefs {
  std::vector<std::filesystem::path> manual;              // hand-added folders, in the order added
  std::map<uint32_t, std::filesystem::path> defaults;     // major -> the chosen installation's folder
};

// The preferences in `path`: empty when the file is missing (silently) or unreadable or malformed
// (warning "读取 Java 设置失败，按没选过处理"). Never moves, repairs or rewrites the file.
JavaPrefs load_java_prefs(const std::filesystem::path& path);

// The preferences in the text of java.json, or the reader's error with its position.
Result<JavaPrefs, std::string> parse_java_prefs(std::string_view text);

// The written form: two-space indent, "manual" then "defaults" (majors ascending), one newline.
// A path that is not valid UTF-8 cannot be written (kind Json, nothing written).
Result<std::string, fs::atomic::JsonWriteError> serialize_java_prefs(const JavaPrefs& prefs);
Status<fs::atomic::JsonWriteError> write_java_prefs(const std::filesystem::path& path, const JavaPrefs& prefs);

// Same manual list (position by position) and same defaults; paths compared component by
// component (doubled or trailing separators do not matter), not by key.
bool java_prefs_eq(const JavaPrefs& a, const JavaPrefs& b);

// Removes every manual entry with the folder's key and every default that points to it.
void java_prefs_forget(JavaPrefs& prefs, const std::filesystem::path& home);

// The automatic choice for a required major: the best installation of that major; for a major
// above 16 without one, the best of the smallest newer major; none otherwise. Best: 64-bit
// first, then the newest version, the later one in the list among equals.
const JavaInstall* auto_pick_java(std::span<const JavaInstall> installs, uint32_t major);

// The player's default for the automatic choice's major when it is still installed (matched by
// key), else the automatic choice; none when the automatic choice is none.
const JavaInstall* pick_java_for_major(const std::map<uint32_t, std::filesystem::path>& defaults,
                                       std::span<const JavaInstall> installs, uint32_t major);

// The held preferences and their file. Readers copy; a change keeps the lock across the copy, the
// comparison, the write and the adoption, so changes never interleave.
class JavaPrefsStore {
 public:
  JavaPrefsStore(std::filesystem::path file, JavaPrefs loaded);

  const std::filesystem::path& file() const { return file_; }
  JavaPrefs snapshot() const;

  // Applies `change` to a copy; writes and adopts it when it differs from the held preferences.
  // True when something was written. A failed write leaves memory and file as they were.
  Result<bool, fs::atomic::JsonWriteError> update(const std::function<void(JavaPrefs&)>& change);

 private:
  const std::filesystem::path file_;
  mutable std::mutex mutex_;  // guards: prefs_ (held across the write of a change)
  JavaPrefs prefs_;
};

}  // namespace launcher_core::java::prefs
