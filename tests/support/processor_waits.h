// How long the threads of a running process, and of the test's own, waited for a processor over a
// stretch of time, read from each thread's schedstat (its run-queue wait) every few milliseconds: a
// test timing what the program does takes the most any one thread waited out of the time on the
// clock, so a loaded machine is not taken for a slow program. Zero where the system keeps no such
// count.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

namespace orvi_test {

// The run-queue wait so far of the thread `tid` of `pid`, in ns; none when it cannot be read.
std::chrono::nanoseconds thread_waited_for_cpu(int pid, int tid);

class ProcessorWaits {
 public:
  // Takes the first look at every thread of `pid` and of this process now and goes on looking
  // until `most`.
  explicit ProcessorWaits(int pid);
  ~ProcessorWaits();
  ProcessorWaits(const ProcessorWaits&) = delete;
  ProcessorWaits& operator=(const ProcessorWaits&) = delete;

  // Stops looking: the most one thread waited since the first look (a thread that began later
  // counts from its start; one that ended counts up to the last look at it).
  std::chrono::nanoseconds most();

 private:
  void look();

  const int pid_;
  std::mutex mutex_;  // guards: first_, last_
  std::map<int, std::uint64_t> first_;  // by thread id, its wait (ns) at the first look
  std::map<int, std::uint64_t> last_;   // by thread id, its wait (ns) at the last look
  std::atomic<bool> done_{false};
  std::thread looker_;
};

}  // namespace orvi_test
