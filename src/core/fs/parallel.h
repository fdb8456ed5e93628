// Running one piece of blocking work per index on a small bounded set of threads, for hashing
// many files at once: the calling thread is one of the workers and every thread is joined before
// the call returns. Indices are handed out in increasing order; once `stop` is set no further
// index is handed out, so every index below one whose work set it has still run.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>

namespace launcher_core::fs {

// min(hardware threads, 8), at least 1.
unsigned hash_workers();

// Runs work(worker, index) for every index in [0, count) on up to `workers` threads; `worker` is
// in [0, workers) and one worker's calls never overlap (state kept per worker needs no lock).
void for_each_index_parallel(size_t count, unsigned workers, const std::function<void(unsigned worker, size_t index)>& work,
                             const std::atomic<bool>* stop = nullptr);

}  // namespace launcher_core::fs
