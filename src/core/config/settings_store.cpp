#include "core/config/settings_store.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "core/config/normalize.h"
#include "core/config/settings_json.h"
#include "base/log.h"

namespace launcher_core::config {
namespace {

enum class ReadOutcome { Missing, Failed, Read };

ReadOutcome read_whole_file(const std::filesystem::path& path, std::string& out,
                            std::error_code& error) {
  std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error) {
    if (error == std::errc::no_such_file_or_directory) return ReadOutcome::Missing;
    return ReadOutcome::Failed;
  }
  if (!std::filesystem::exists(status)) return ReadOutcome::Missing;
  if (std::filesystem::is_directory(status)) {
    error = std::make_error_code(std::errc::is_a_directory);
    return ReadOutcome::Failed;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
    return ReadOutcome::Failed;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) {
    error = std::make_error_code(std::errc::io_error);
    return ReadOutcome::Failed;
  }
  out = std::move(buffer).str();
  return ReadOutcome::Read;
}

std::filesystem::path backup_path_for(const std::filesystem::path& path, uint64_t ms) {
  std::filesystem::path backup = path;
  backup += ".corrupt-" + std::to_string(ms);
  return backup;
}

}  // namespace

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
  // Never replace an earlier backup: two damaged files within one millisecond get the next number.
  uint64_t ms = clock.now_unix_ms();
  std::filesystem::path backup = backup_path_for(path, ms);
  std::error_code probe;
  while (std::filesystem::symlink_status(backup, probe).type() !=
         std::filesystem::file_type::not_found) {
    backup = backup_path_for(path, ++ms);
  }
  std::error_code error;
  std::filesystem::rename(path, backup, error);
  if (error) {
    log::error(kSettingsLogTarget, "设置文件已损坏，备份失败，本次使用默认设置",
               {{"path", path.string()}, {"error", error.message()}, {"reason", std::string(reason)}});
    return std::nullopt;
  }
  log::warn(kSettingsLogTarget, "设置文件已损坏，已备份并恢复默认设置",
            {{"path", path.string()}, {"backup", backup.string()}, {"reason", std::string(reason)}});
  return backup;
}

Settings load_settings_file(const std::filesystem::path& path, const Clock& clock) {
  std::string text;
  std::error_code error;
  switch (read_whole_file(path, text, error)) {
    case ReadOutcome::Missing:
      return Settings{};
    case ReadOutcome::Failed:
      log::error(kSettingsLogTarget, "读取设置失败，本次使用默认设置",
                 {{"path", path.string()}, {"error", error.message()}});
      return Settings{};
    case ReadOutcome::Read:
      break;
  }
  auto settings = settings_from_document(text);
  if (!settings) {
    backup_corrupt_settings(path, settings.error().to_string(), clock);
    return Settings{};
  }
  return normalize(std::move(settings).value());
}

SettingsStore::SettingsStore(std::filesystem::path path, Settings settings)
    : path_(std::move(path)), held_(normalize(std::move(settings))) {}

SettingsStore SettingsStore::load(const std::filesystem::path& path, const Clock& clock) {
  return SettingsStore(path, load_settings_file(path, clock));
}

Settings SettingsStore::snapshot() const {
  std::lock_guard lock(mutex_);
  return held_;
}

Result<Settings, SettingsError> SettingsStore::update(
    const std::function<void(Settings&)>& change) {
  std::lock_guard lock(mutex_);
  Settings next = held_;
  change(next);
  next = normalize(std::move(next));
  auto written = fs::atomic::atomic_write(path_, settings_file_bytes(next));
  if (!written) {
    std::string cause = written.error().to_string();
    return err(SettingsError{SettingsError::Kind::Write, std::move(cause),
                             std::move(written).error()});
  }
  held_ = next;
  log::info(kSettingsLogTarget, "设置已保存", {{"path", path_.string()}});
  return next;
}

Result<Settings, SettingsError> SettingsStore::save(Settings settings) {
  Settings normalized = normalize(std::move(settings));
  return update([&](Settings& current) { current = std::move(normalized); });
}

}  // namespace launcher_core::config
