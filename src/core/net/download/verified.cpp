/*
 * Keeps in memory, per path, a SHA-1 and the stat identity the file had with it, so a caller with
 * a fresh identity can tell whether that digest still applies without reading the file. Digests
 * are lower-cased on both store and lookup, and one mutex guards the map.
 */
#include "core/net/download/verified.h"

#include <cctype>
#include <ctime>

namespace launcher_core::net::download {

namespace {

std::string lower_sha1(std::string_view sha1) {
  std::string out(sha1);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Wall time, because `remember` subtracts a file's ctime from it.
int64_t wall_now_ns() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace

VerifiedTargets::VerifiedTargets(size_t capacity, WallClock now_ns)
    : capacity_(capacity), now_ns_(now_ns ? std::move(now_ns) : WallClock(&wall_now_ns)) {}

FileIdentity identity_of(const struct stat& st) {
  FileIdentity id;
  id.device = static_cast<uint64_t>(st.st_dev);
  id.inode = static_cast<uint64_t>(st.st_ino);
  id.size = static_cast<uint64_t>(st.st_size);
  id.modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  // Setting a file's times back still moves its ctime, so a rewrite with a restored mtime shows.
  id.changed_ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return id;
}

std::optional<FileIdentity> read_identity(const std::filesystem::path& path) {
  struct stat st {};
  // `stat` follows symlinks, so the identity is the target's.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return identity_of(st);
}

void VerifiedTargets::remember(const std::filesystem::path& path, const FileIdentity& id, std::string_view sha1) {
  // A just-changed file is not recorded: another write within the same timestamp tick could leave
  // its identity equal. A ctime ahead of the clock is refused too.
  if (now_ns_() - id.changed_ns < kSettleNs) return;
  std::lock_guard lock(mutex_);
  // With capacity 2, a third path empties the map and stays alone.
  if (entries_.size() >= capacity_) entries_.clear();
  entries_[path.string()] = Entry{id, lower_sha1(sha1)};
}

bool VerifiedTargets::unchanged(const std::filesystem::path& path, const FileIdentity& now, std::string_view sha1) const {
  const std::string want = lower_sha1(sha1);
  std::lock_guard lock(mutex_);
  auto it = entries_.find(path.string());
  return it != entries_.end() && it->second.id == now && it->second.sha1 == want;
}

void VerifiedTargets::forget(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  entries_.erase(path.string());
}

size_t VerifiedTargets::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

VerifiedTargets& verified_targets() {
  static VerifiedTargets shared;
  return shared;
}

}  // namespace launcher_core::net::download
