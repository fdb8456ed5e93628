// The shared library of a game directory (G/Orvi/shared) and who takes part in it: the folder's
// paths, the participation rule over instance records, the per-instance switch record a pull
// receives, the per-game-directory lock every read-change-write of the library takes, and the
// small file helpers every sync step shares (bounded reads, kind tests, content comparison, the
// first-write backup).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/result.h"
#include "core/config/settings.h"
#include "core/instance/config.h"
#include "core/sync/errors.h"

namespace launcher_core::sync {

inline constexpr std::string_view kOptionsFile = "options.txt";
inline constexpr std::string_view kServersFile = "servers.dat";
inline constexpr std::string_view kCommandsFile = "command_history.txt";
inline constexpr std::string_view kHotbarFile = "hotbar.nbt";
inline constexpr std::string_view kBackupFolder = "sync-backup";
inline constexpr std::string_view kPackManifestFile = "sync-packs.json";
// Bound of every library or instance file the sync reads whole.
inline constexpr size_t kMaxSyncFileBytes = 16u << 20;

// G/Orvi/shared; creates nothing.
std::filesystem::path library_folder(const std::filesystem::path& game_dir);

// Not linked and not detached.
bool is_participating(const instance::InstanceConfig& record);

struct SyncSwitches {
  bool options = false;
  bool servers = false;
  bool resource_packs = false;
  bool shader_packs = false;
  bool command_history = false;
  bool hotbar = false;
  bool keybinds = false;
  bool audio = false;
  bool video = false;
  bool accessibility = false;
  bool operator==(const SyncSwitches&) const = default;
};

// Each asset: the settings switch and not the instance's exclusion; the categories copied.
SyncSwitches sync_switches_for(const config::SyncSettings& settings, const instance::InstanceConfig& record);

// One lock per game directory (by path key), held around every read-change-write of its library
// and around a pull, so a launch waits for a running apply and two writers never lose each
// other's change. Kept by the application state; locks are never dropped while it lives.
class LibraryLocks {
 public:
  std::unique_lock<std::mutex> lock(const std::filesystem::path& game_dir);

 private:
  std::mutex mutex_;  // guards: locks_
  std::unordered_map<std::string, std::unique_ptr<std::mutex>> locks_;
};

// A lock taken through `locks` when it is set; an empty lock otherwise.
std::unique_lock<std::mutex> lock_library(LibraryLocks* locks, const std::filesystem::path& game_dir);

// ---- file helpers -------------------------------------------------------------------------

// The whole file (following links) when it is a regular file of at most `max_bytes`; nullopt when
// nothing is there; an error for anything else (a folder, too large, unreadable).
Result<std::optional<std::string>, std::error_code> read_whole_file(const std::filesystem::path& path,
                                                                     size_t max_bytes = kMaxSyncFileBytes);
// Exists and is a regular file, following links.
bool is_regular_following(const std::filesystem::path& path);
// A regular file itself (a symbolic link is not).
bool is_regular_no_follow(const std::filesystem::path& path);
// A folder, following links.
bool is_folder_following(const std::filesystem::path& path);

// Both files read in full and byte for byte equal.
bool same_file_content(const std::filesystem::path& a, const std::filesystem::path& b);

// I/Orvi/sync-backup.
std::filesystem::path backup_folder(const std::filesystem::path& instance_dir);
// Keeps the instance's own `file_name` once in its backup folder (written atomically, with the
// source's modification time). True when a backup was made; false when the file is missing or a
// folder, or a backup exists already.
Result<bool, SyncError> backup_before_first_write(const std::filesystem::path& instance_dir,
                                                  std::string_view file_name);

// Writes bytes through the atomic writer; a failure is SyncError::Write.
Status<SyncError> write_sync_file(const std::filesystem::path& target, std::string_view bytes);
// Creates a folder with its parents; a failure is SyncError::Io with the folder.
Status<SyncError> create_folder(const std::filesystem::path& dir);

}  // namespace launcher_core::sync
