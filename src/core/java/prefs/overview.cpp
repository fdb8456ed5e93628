/*
 * Turns a scan into the rows of the settings list, and those rows into JSON. Each installation
 * gives one row, and both flags come from comparing path keys, not the paths themselves.
 */
#include "core/java/prefs/overview.h"

#include "core/text/unicode.h"

namespace launcher_core::java::prefs {

JavaOverview build_java_overview(std::span<const JavaInstall> scan, const JavaPrefs& prefs,
                                 bool system_ignored) {
  JavaOverview overview;
  overview.system_ignored = system_ignored;
  for (const auto& j : scan) {
    const std::string key = java_path_key(j.home);
    JavaEntry e;
    e.id = java_id(j.home);
    e.major = j.major;
    e.version = j.version;
    e.vendor = j.vendor;
    e.is_64bit = j.is_64bit;
    e.origin = j.origin;
    e.location = text::from_utf8_lossy(j.home.native());
    auto chosen = prefs.defaults.find(j.major);
    e.chosen = chosen != prefs.defaults.end() && java_path_key(chosen->second) == key;
    // This row's own major is in the scan, so the exact match always succeeds here and the
    // fallback to a newer major never sets the flag.
    const JavaInstall* automatic = auto_pick_java(scan, j.major);
    e.auto_ = automatic != nullptr && java_path_key(automatic->home) == key;
    overview.entries.push_back(std::move(e));
  }
  return overview;
}

std::string serialize_java_overview(const JavaOverview& overview) { return json::to_json(overview); }

}  // namespace launcher_core::java::prefs
