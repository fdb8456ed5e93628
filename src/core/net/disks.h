// The disks of this computer as the download engine sees them: which mount a path lies on and
// whether that disk is solid-state or rotational (read once from /proc/self/mountinfo and
// /sys/dev/block/*/queue/rotational; immutable afterwards), one completion lock per target file,
// and the smoothed disk-write pace.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <map>
#include <unordered_map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"
#include "core/net/async_semaphore.h"

namespace launcher_core::net {

enum class DiskMediaKind { Ssd, Hdd, Unknown };
std::string_view to_string(DiskMediaKind kind);  // "ssd", "hdd", "unknown"
ORVI_JSON_ENUM(DiskMediaKind, {DiskMediaKind::Ssd, "ssd"}, {DiskMediaKind::Hdd, "hdd"},
               {DiskMediaKind::Unknown, "unknown"})
constexpr std::string_view orvi_registry_module(const DiskMediaKind*) { return "launcher_core::net::throttle"; }
constexpr std::string_view orvi_registry_doc(const DiskMediaKind*) {
  return " 目标磁盘物理介质类型（SSD 可开启高并发与多段并发；HDD 强制 k=1 顺序写）。";
}

struct DiskEntry {
  std::string prefix;  // disk_path_key of the mount point, ending in '/'
  DiskMediaKind kind = DiskMediaKind::Unknown;
};

// The normalised text form of a path on both sides of a disk match: a leading "\\?\" removed,
// ASCII letters lowered.
std::string disk_path_key(const std::filesystem::path& path);

// Reads the mounts of block devices (optical drives, loop and RAM disks left out) and the kind of
// each device (a virtual disk that claims to rotate is of unknown kind); sorted by prefix length,
// longest first. `sys_root` is "/sys" in the program.
std::vector<DiskEntry> read_disk_table(const std::filesystem::path& mountinfo,
                                       const std::filesystem::path& sys_root);

// The disk table, read once; lock-free because it never changes after construction.
class DiskTable {
 public:
  DiskTable() = default;
  explicit DiskTable(std::vector<DiskEntry> disks) : disks_(std::move(disks)) {}
  DiskMediaKind kind_of(const std::filesystem::path& path) const;
  const std::vector<DiskEntry>& entries() const { return disks_; }

 private:
  std::vector<DiskEntry> disks_;
};

// The one finishing lock of a target file while any holder keeps it (canonical parent + file
// name): a one-permit semaphore, so waiting for it holds no thread. The canonical form of a folder
// that exists is remembered (a few thousand at most): every file of a batch asks twice, on the
// batch's own thread, and resolving a deep folder costs a dozen system calls each time.
class FileLocks {
 public:
  std::shared_ptr<AsyncSemaphore> lock_for(const std::filesystem::path& target);

 private:
  std::string canonical_parent(const std::filesystem::path& parent);

  std::mutex mutex_;  // guards: locks_
  std::map<std::string, std::weak_ptr<AsyncSemaphore>> locks_;
  std::mutex folders_mutex_;  // guards: folders_
  std::unordered_map<std::string, std::string> folders_;
};

// The smoothed disk-write time in milliseconds per MiB (5.0 at start).
class DiskPace {
 public:
  double ewma_ms() const;
  void set_ewma_ms(double value);
  // Feeds one heavy disk step (writes up to 1 MiB count as one MiB); true when the average just
  // crossed 50 ms upwards and no such crossing was reported in the 10 s before `now`.
  bool record(double latency_ms, uint64_t bytes, std::chrono::steady_clock::time_point now);

 private:
  mutable std::mutex mutex_;  // guards: ewma_ms_
  double ewma_ms_ = 5.0;
  std::mutex event_mutex_;  // guards: last_event_
  std::optional<std::chrono::steady_clock::time_point> last_event_;
};

}  // namespace launcher_core::net
