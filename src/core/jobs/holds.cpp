/*
 * Keeps a locked table of paths under rising ids; each guard carries its id and a weak pointer
 * back, so a guard that outlives the table releases nothing.
 */
#include "core/jobs/holds.h"

namespace launcher_core::jobs {

PathHolds::Hold& PathHolds::Hold::operator=(Hold&& o) noexcept {
  // Without this check, assigning a guard to itself would drop the hold it should keep.
  if (this != &o) {
    release();
    owner_ = std::move(o.owner_);
    id_ = o.id_;
    o.id_ = 0;
  }
  return *this;
}

void PathHolds::Hold::release() {
  if (id_ == 0) return;
  if (auto owner = owner_.lock()) owner->drop(id_);
  id_ = 0;
}

PathHolds::Hold PathHolds::hold(std::filesystem::path path) {
  std::lock_guard lock(mutex_);
  const uint64_t id = next_++;
  paths_.emplace(id, std::move(path));
  return Hold(weak_from_this(), id);
}

std::vector<std::filesystem::path> PathHolds::held() const {
  std::lock_guard lock(mutex_);
  std::vector<std::filesystem::path> out;
  for (const auto& [id, p] : paths_) out.push_back(p);
  return out;
}

void PathHolds::drop(uint64_t id) {
  std::lock_guard lock(mutex_);
  paths_.erase(id);
}

}  // namespace launcher_core::jobs
