/*
 * Checks that the parallel index loop hands out each index exactly once for several worker counts,
 * and that a stop flag raised from inside the work lets the earlier indices finish.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <vector>

#include "core/fs/parallel.h"

namespace launcher_core::fs {

TEST(ParallelIndices, EveryIndexOnceAndAStopLeavesNoGapBelowIt) {
  EXPECT_GE(hash_workers(), 1u);
  EXPECT_LE(hash_workers(), 8u);
  for (unsigned workers : {1u, 3u, 8u, 100u}) {
    std::vector<std::atomic<int>> runs(1000);
    std::mutex mutex;
    std::set<unsigned> seen_workers;
    for_each_index_parallel(runs.size(), workers, [&](unsigned worker, size_t i) {
      ++runs[i];
      std::lock_guard lock(mutex);
      seen_workers.insert(worker);
    });
    for (const auto& r : runs) ASSERT_EQ(r.load(), 1);
    // The set is ordered, so its last element is the highest worker number seen.
    EXPECT_LT(*seen_workers.rbegin(), workers);
  }
  for_each_index_parallel(0, 4, [](unsigned, size_t) { FAIL(); });

  // Work that fails at index 300 stops the hand-out: later indices may be skipped, earlier never.
  std::vector<std::atomic<int>> runs(1000);
  std::atomic<bool> stop{false};
  for_each_index_parallel(runs.size(), 4, [&](unsigned, size_t i) {
    ++runs[i];
    if (i == 300) stop = true;
  }, &stop);
  for (size_t i = 0; i <= 300; ++i) ASSERT_EQ(runs[i].load(), 1) << i;
  int after = 0;
  for (size_t i = 301; i < runs.size(); ++i) after += runs[i].load();
  // Indices 301 to 999 are 699, so a smaller sum proves that at least one was skipped after the
  // stop.
  EXPECT_LT(after, 699);
}

}  // namespace launcher_core::fs
