// Targets whose SHA-1 this process has checked and that have not changed since. A file counts as
// unchanged while its device, inode, size, modification time and status-change time all read as
// they did when its digest was taken: any write, replacement, truncation or touch moves at least
// the status-change time, which no ordinary tool can set back. So a warm launch, which checks every
// library and asset object in place, reads each file once per run of the launcher instead of on
// every launch; a file changed in any way is hashed again. A file whose status changed less than a
// second before it was hashed is not remembered: the file system's clock is coarse, and a second
// change within the same tick would not show. Memory only, bounded, safe from any thread.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace launcher_core::net::download {

// What identifies one state of a file's content on its disk.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};
FileIdentity identity_of(const struct stat& st);
// The identity of the regular file at `path`, or none (missing, not a regular file, unreadable).
std::optional<FileIdentity> read_identity(const std::filesystem::path& path);

class VerifiedTargets {
 public:
  // `now_ns`: the wall clock in nanoseconds since the epoch (the file times' clock).
  using WallClock = std::function<int64_t()>;
  static constexpr int64_t kSettleNs = 1000000000;
  explicit VerifiedTargets(size_t capacity = 500000, WallClock now_ns = {});

  // `path` was seen with this identity when its content had this SHA-1 (any letter case); not kept
  // when its status changed less than kSettleNs ago.
  void remember(const std::filesystem::path& path, const FileIdentity& id, std::string_view sha1);
  // The file still has the identity it had when it was remembered with this SHA-1.
  bool unchanged(const std::filesystem::path& path, const FileIdentity& now, std::string_view sha1) const;
  void forget(const std::filesystem::path& path);
  size_t size() const;

 private:
  struct Entry {
    FileIdentity id;
    std::string sha1;  // lower case
  };
  const size_t capacity_;
  const WallClock now_ns_;
  mutable std::mutex mutex_;  // guards: entries_
  std::unordered_map<std::string, Entry> entries_;
};

// The process's one record, shared by every download batch.
VerifiedTargets& verified_targets();

}  // namespace launcher_core::net::download
