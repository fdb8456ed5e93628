// Paths that running jobs are working on (a version being installed, a folder being filled), so
// that the storage clean-up can leave them alone. A job holds a path for as long as it keeps the
// returned guard.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace launcher_core::jobs {

class PathHolds : public std::enable_shared_from_this<PathHolds> {
 public:
  class Hold {
   public:
    Hold() = default;
    Hold(Hold&& o) noexcept : owner_(std::move(o.owner_)), id_(o.id_) { o.id_ = 0; }
    Hold& operator=(Hold&& o) noexcept;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold() { release(); }
    void release();

   private:
    friend class PathHolds;
    Hold(std::weak_ptr<PathHolds> owner, uint64_t id) : owner_(std::move(owner)), id_(id) {}
    std::weak_ptr<PathHolds> owner_;
    uint64_t id_ = 0;
  };

  static std::shared_ptr<PathHolds> create() { return std::shared_ptr<PathHolds>(new PathHolds()); }
  Hold hold(std::filesystem::path path);
  // Every path held right now (a path held twice appears twice).
  std::vector<std::filesystem::path> held() const;

 private:
  PathHolds() = default;
  void drop(uint64_t id);

  mutable std::mutex mutex_;  // guards: next_, paths_
  uint64_t next_ = 1;
  std::map<uint64_t, std::filesystem::path> paths_;
};

}  // namespace launcher_core::jobs
