/*
 * Workers share one atomic counter and claim the next index from it whenever they are free, so one
 * slow item does not hold up a fixed share of the others; the caller runs as worker 0 beside the
 * threads it joins.
 */
#include "core/fs/parallel.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace launcher_core::fs {

unsigned hash_workers() { return std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, 8); }

void for_each_index_parallel(size_t count, unsigned workers, const std::function<void(unsigned worker, size_t index)>& work,
                             const std::atomic<bool>* stop) {
  if (count == 0) return;
  const unsigned n = static_cast<unsigned>(std::clamp<size_t>(std::min<size_t>(workers, count), 1, 64));
  std::atomic<size_t> next{0};
  auto run = [&](unsigned worker) {
    for (;;) {
      // Stop is checked before an index is claimed, so a claimed index always reaches `work`.
      if (stop && stop->load(std::memory_order_acquire)) return;
      const size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= count) return;
      work(worker, i);
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(n - 1);
  for (unsigned w = 1; w < n; ++w) threads.emplace_back(run, w);
  run(0);
  for (auto& t : threads) t.join();
}

}  // namespace launcher_core::fs
