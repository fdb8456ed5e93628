// The settings store: the path of settings.json and the current, normalised settings record behind
// one lock. Readers take a copy (snapshot); every change goes through update (or save for a
// whole record), which normalises, writes the file atomically and only then replaces the held
// record, all under the lock, so concurrent changes of different settings never lose each other.
// Loading never fails and never writes: a missing file gives the defaults; a damaged or
// unreadable one (also a folder, a FIFO, a device, a link or a file over 8 MiB in its place) is
// moved aside as settings.json.corrupt-<ms> and the defaults are used. When it cannot be moved
// aside, the store refuses every save for this run rather than overwrite it. settings.json is
// written private (0600).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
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
// A settings file (settings.json or an imported one) larger than this is not read.
inline constexpr std::size_t kSettingsMaxBytes = 8u << 20;

struct SettingsError {
  enum class Kind { Read, Write };
  Kind kind;
  std::string cause;                                  // the source error's text
  std::optional<fs::atomic::JsonWriteError> write;    // Write: the writer's error

  // "读取设置失败" or "保存设置失败".
  std::string to_string() const;
};

// What reading settings.json gave.
struct LoadedSettings {
  Settings settings;
  // Set when the file is there but could neither be read nor moved aside: the reason why saving
  // is refused (a save would replace what could not be read).
  std::optional<std::string> save_refused;
};

// Reads settings.json: the normalised record, or the defaults when the file is missing,
// unreadable or damaged (moved aside first). Never writes the file.
LoadedSettings read_settings_file(const std::filesystem::path& path, const Clock& clock = system_clock());
// The record of read_settings_file.
Settings load_settings_file(const std::filesystem::path& path, const Clock& clock = system_clock());

// Moves a damaged settings file aside (file name + ".corrupt-" + Unix ms, the next free
// millisecond when that name is taken) and logs the outcome. Returns the backup path, or no
// value when the move failed (also when the backup name cannot be checked).
std::optional<std::filesystem::path> backup_corrupt_settings(const std::filesystem::path& path,
                                                             std::string_view reason,
                                                             const Clock& clock = system_clock());

// The exact bytes of settings.json for a record: the indented document and one final line feed.
std::string settings_file_bytes(const Settings& settings);

class SettingsStore {
 public:
  // Holds `settings` (normalised here) for the file at `path`; reads nothing.
  SettingsStore(std::filesystem::path path, Settings settings);
  // Holds what read_settings_file gave, refusing saves when it says so.
  SettingsStore(std::filesystem::path path, LoadedSettings loaded);
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // A store over `path` with what read_settings_file reads.
  static SettingsStore load(const std::filesystem::path& path, const Clock& clock = system_clock());
  static std::shared_ptr<SettingsStore> open(const std::filesystem::path& path,
                                             const Clock& clock = system_clock());

  const std::filesystem::path& path() const { return path_; }

  // A copy of the held record.
  Settings snapshot() const;

  // Runs `change` on a copy of the held record under the store's lock, normalises the result,
  // writes the file and replaces the held record. Returns the record now held, or a Write error
  // (the held record and the file are then unchanged; also when saving is refused, see
  // LoadedSettings). Two updates never lose each other.
  // `change` runs under the lock: it must not call back into the store.
  Result<Settings, SettingsError> update(const std::function<void(Settings&)>& change);

  // Replaces the whole record (normalised), under the same lock as update.
  Result<Settings, SettingsError> save(Settings settings);

 private:
  const std::filesystem::path path_;
  const std::optional<std::string> save_refused_;
  mutable std::mutex mutex_;  // guards: held_ and the file (every write happens under it)
  Settings held_;
};

}  // namespace launcher_core::config
