/*
 * Turns settings.json into a normalised record held behind a lock, and writes changes back.
 * Reading runs one road: read the bytes, parse and upgrade them, normalise; a file that fails any
 * step is moved aside, and only if that move also fails does the result carry a reason that blocks
 * saving. The store keeps that reason for its whole life, and each change passes through update,
 * which writes the file before the held record.
 */
#include "core/config/settings_store.h"

#include <system_error>

#include "core/config/normalize.h"
#include "core/config/settings_json.h"
#include "core/fs/read_file.h"
#include "base/log.h"

namespace launcher_core::config {

std::string SettingsError::to_string() const {
  return kind == Kind::Read ? "读取设置失败" : "保存设置失败";
}

std::string settings_file_bytes(const Settings& settings) {
  std::string bytes = serialize_settings(settings);
  bytes += '\n';
  return bytes;
}

std::optional<std::filesystem::path> backup_corrupt_settings(const std::filesystem::path& path,
                                                             std::string_view reason,
                                                             const Clock& clock) {
  auto backup = fs::move_aside_as_corrupt(path, clock.now_unix_ms());
  if (!backup) {
    log::error(kSettingsLogTarget, "设置文件已损坏，备份失败，本次使用默认设置",
               {{"path", path.string()}, {"error", backup.error()}, {"reason", std::string(reason)}});
    return std::nullopt;
  }
  log::warn(kSettingsLogTarget, "设置文件已损坏，已备份并恢复默认设置",
            {{"path", path.string()}, {"backup", backup->string()}, {"reason", std::string(reason)}});
  return *backup;
}

LoadedSettings read_settings_file(const std::filesystem::path& path, const Clock& clock) {
  auto text = fs::read_regular_file(path, kSettingsMaxBytes);
  std::string problem;
  if (!text) {
    // A missing file is the normal first run: defaults, nothing moved aside, saving allowed.
    if (text.error().kind == fs::ReadFileError::Kind::NotFound) return {};
    // What cannot be read is not overwritten by the next save: it goes aside like a damaged file.
    problem = text.error().to_string();
    log::error(kSettingsLogTarget, "读取设置失败，本次使用默认设置",
               {{"path", path.string()}, {"error", problem}});
  } else {
    auto settings = settings_from_document(*text);
    if (settings) return {normalize(std::move(settings).value()), std::nullopt};
    problem = settings.error().to_string();
  }
  // Once the damaged file is out of the way its name is free, so the defaults come back without a
  // refusal and the next save may create a new file.
  if (backup_corrupt_settings(path, problem, clock)) return {};
  return {Settings{}, "设置文件读不出来，也没能移到一边，为了不覆盖它，本次不保存设置（" + problem + "）"};
}

Settings load_settings_file(const std::filesystem::path& path, const Clock& clock) {
  return read_settings_file(path, clock).settings;
}

SettingsStore::SettingsStore(std::filesystem::path path, Settings settings)
    : path_(std::move(path)), held_(normalize(std::move(settings))) {}

SettingsStore::SettingsStore(std::filesystem::path path, LoadedSettings loaded)
    : path_(std::move(path)),
      save_refused_(std::move(loaded.save_refused)),
      held_(normalize(std::move(loaded.settings))) {}

SettingsStore SettingsStore::load(const std::filesystem::path& path, const Clock& clock) {
  // Copying is deleted and the mutex cannot move, so this must return a fresh temporary, which is
  // built directly in the caller's object.
  return SettingsStore(path, read_settings_file(path, clock));
}

std::shared_ptr<SettingsStore> SettingsStore::open(const std::filesystem::path& path, const Clock& clock) {
  return std::make_shared<SettingsStore>(path, read_settings_file(path, clock));
}

Settings SettingsStore::snapshot() const {
  std::lock_guard lock(mutex_);
  return held_;
}

Result<Settings, SettingsError> SettingsStore::update(
    const std::function<void(Settings&)>& change) {
  std::lock_guard lock(mutex_);
  // Nothing was attempted on disk, so the error carries only the stored reason and no writer's
  // error.
  if (save_refused_) return err(SettingsError{SettingsError::Kind::Write, *save_refused_, std::nullopt});
  // The change works on a copy, so an early return below leaves the held record as it was.
  Settings next = held_;
  change(next);
  next = normalize(std::move(next));
  // It can hold a proxy's user name and other personal paths: readable by the user only.
  auto written = fs::atomic::write_private_file(path_, settings_file_bytes(next));
  if (!written) {
    std::string cause = written.error().to_string();
    return err(SettingsError{SettingsError::Kind::Write, std::move(cause),
                             std::move(written).error()});
  }
  // Replaced only after the write succeeded, so memory never runs ahead of the file.
  held_ = next;
  log::info(kSettingsLogTarget, "设置已保存", {{"path", path_.string()}});
  return next;
}

Result<Settings, SettingsError> SettingsStore::save(Settings settings) {
  Settings normalized = normalize(std::move(settings));
  // The lambda moves its captured record out, which relies on update calling it at most once.
  return update([&](Settings& current) { current = std::move(normalized); });
}

}  // namespace launcher_core::config
