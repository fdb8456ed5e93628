// The interface's own preferences (its language, its views, the sound switch, what the home page
// plays): names and text values that the page keeps with the launcher rather than in the
// browser, so they stay the same whatever address a run serves the page on. Kept in ui-prefs.json in the data folder (written private, 0600), one JSON object of
// names to texts.
//
// The file is input: it is read only as a regular file of at most kUiPrefsMaxBytes, and only the
// entries that pass `ui_pref_refusal` are kept (a damaged file gives an empty record and is
// replaced by the next change). A change that would take the record over its limits is refused
// and changes nothing. The store's lock guards the held record and the writing of the file, so
// changes made at the same time never lose each other.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace launcher_core::config {

inline constexpr const char* kUiPrefsFileName = "ui-prefs.json";
inline constexpr std::size_t kUiPrefsMaxBytes = 256u << 10;
inline constexpr std::size_t kUiPrefsMaxEntries = 32;
inline constexpr std::size_t kUiPrefMaxValueBytes = 64u << 10;

using UiPrefs = std::map<std::string, std::string>;

// Why a name and value cannot be kept, or none: the name is "qorn." followed by 1 to 58 letters,
// digits or dots; the value is UTF-8 text of at most kUiPrefMaxValueBytes.
std::optional<std::string> ui_pref_refusal(std::string_view name, std::string_view value);

// The record a file's bytes hold: the entries that pass, in name order, up to the limits.
UiPrefs ui_prefs_from_bytes(std::string_view bytes);

class UiPrefsStore {
 public:
  // Reads the file now (missing, unreadable or damaged: an empty record).
  explicit UiPrefsStore(std::filesystem::path file);

  UiPrefs snapshot() const;
  // Sets `name` to `value`, or removes it (none), and writes the file; on a refusal or a failed
  // write the record stays as it was. The error is the reason's text.
  Status<std::string> set(const std::string& name, const std::optional<std::string>& value);

 private:
  std::filesystem::path file_;
  mutable std::mutex mu_;  // guards prefs_ and the writes of file_
  UiPrefs prefs_;
};

}  // namespace launcher_core::config
