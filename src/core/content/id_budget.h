// One bound on what a reading of mod metadata keeps, whatever the jars say: every id a list keeps
// (a mod id, a provided or nested id, a requirement, an id of a Quilt "unless") costs its bytes
// plus a fixed share for its entry; an id the list already holds is not kept again and costs
// nothing, so a file naming one id half a million times costs one. One budget serves a whole
// reading (every jar of a pre-launch check, every jar of a dependency scan), so memory stays
// bounded however many jars there are. Once an id does not fit, the reading is cut: nothing more
// is kept, and whoever answers from it says so and decides nothing it could not see.
#pragma once

#include <cstdint>
#include <string_view>

namespace launcher_core::content {

// Far above what the largest real packs keep (a few hundred KiB for 600 mods).
inline constexpr uint64_t kIdBudgetBytes = 8 * 1024 * 1024;

class IdBudget {
 public:
  // What keeping one id costs beyond its bytes: its entry in the list that holds it.
  static constexpr uint64_t kEntryCost = 32;

  explicit IdBudget(uint64_t bytes = kIdBudgetBytes) : left_(bytes) {}

  // Charges keeping `id`; false once it does not fit, and from then on for every id.
  bool take(std::string_view id) {
    const uint64_t cost = id.size() + kEntryCost;
    if (cut_ || cost > left_) {
      cut_ = true;
      return false;
    }
    left_ -= cost;
    return true;
  }
  bool cut() const { return cut_; }

 private:
  uint64_t left_;
  bool cut_ = false;
};

}  // namespace launcher_core::content
