// The settings store: the path of settings.json and the current, normalised settings record behind
// one lock. Readers take a copy (snapshot); every change goes through update (or save for a
// whole record), which normalises, writes the file atomically and only then replaces the held
// record, all under the lock, so concurrent changes of different settings never lose each other.
// Loading never fails and never writes: a missing file gives the defaults, a damaged one is moved
// aside as settings.json.corrupt-<ms> and the defaults are used.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/config/settings.h"
#include "core/fs/atomic.h"
#include "base/clock.h"
#include "base/result.h"

namespace launcher_core::config {

inline constexpr const char* kSettingsFileName = "settings.json";
inline constexpr const char* kSettingsLogTarget = "launcher_core::config::settings";

struct SettingsError {
  enum class Kind { Read, Write };
  Kind kind;
  std::string cause;                                  // the source error's text
  std::optional<fs::atomic::JsonWriteError> write;    // Write: the writer's error

  // "读取设置失败" or "保存设置失败".
  std::string to_string() const;
};

// Reads settings.json: the normalised record, or the defaults when the file is missing,
// unreadable or damaged (a damaged file is moved aside first). Never writes the file.
Settings load_settings_file(const std::filesystem::path& path, const Clock& clock = system_clock());

// Moves a damaged settings file aside (file name + ".corrupt-" + Unix ms) and logs the outcome.
// Returns the backup path, or no value when the move failed.
std::optional<std::filesystem::path> backup_corrupt_settings(const std::filesystem::path& path,
                                                             std::string_view reason,
                                                             const Clock& clock = system_clock());

// The exact bytes of settings.json for a record: the indented document and one final line feed.
std::string settings_file_bytes(const Settings& settings);

class SettingsStore {
 public:
  // Holds `settings` (normalised here) for the file at `path`; reads nothing.
  SettingsStore(std::filesystem::path path, Settings settings);
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // A store over `path` with the record that load_settings_file reads.
  static SettingsStore load(const std::filesystem::path& path, const Clock& clock = system_clock());

  const std::filesystem::path& path() const { return path_; }

  // A copy of the held record.
  Settings snapshot() const;

  // Runs `change` on a copy of the held record under the store's lock, normalises the result,
  // writes the file and replaces the held record. Returns the record now held, or a Write error
  // (the held record and the file are then unchanged). Two updates never lose each other.
  // `change` runs under the lock: it must not call back into the store.
  Result<Settings, SettingsError> update(const std::function<void(Settings&)>& change);

  // Replaces the whole record (normalised), under the same lock as update.
  Result<Settings, SettingsError> save(Settings settings);

 private:
  const std::filesystem::path path_;
  mutable std::mutex mutex_;  // guards: held_ and the file (every write happens under it)
  Settings held_;
};

}  // namespace launcher_core::config
