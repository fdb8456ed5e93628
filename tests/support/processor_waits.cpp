/*
 * Reads the second number of a thread's /proc schedstat, its run-queue wait in nanoseconds, and
 * finds the largest growth of any one thread. The constructor takes the base readings, a looker
 * thread refreshes the last ones every 5 ms, and most() joins that thread, looks once more and
 * compares the two maps.
 */
#include "support/processor_waits.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <unistd.h>

namespace orvi_test {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

namespace {

stdfs::path tasks_of(int pid) { return stdfs::path("/proc") / std::to_string(pid) / "task"; }

// Each thread's wait now, of `pid` and of this process, by its id.
std::map<int, std::uint64_t> waits_now(int pid) {
  std::map<int, std::uint64_t> out;
  for (const int of : {pid, static_cast<int>(::getpid())}) {
    std::error_code ec;
    for (stdfs::directory_iterator it(tasks_of(of), ec), end; !ec && it != end; it.increment(ec)) {
      std::ifstream in(it->path() / "schedstat");
      std::uint64_t ran = 0, waited = 0;
      if (in >> ran >> waited) out[std::stoi(it->path().filename().string())] = waited;
    }
  }
  return out;
}

}  // namespace

std::chrono::nanoseconds thread_waited_for_cpu(int pid, int tid) {
  std::ifstream in(tasks_of(pid) / std::to_string(tid) / "schedstat");
  std::uint64_t ran = 0, waited = 0;
  if (!(in >> ran >> waited)) return {};
  return std::chrono::nanoseconds(waited);
}

ProcessorWaits::ProcessorWaits(int pid) : pid_(pid), first_(waits_now(pid)), last_(first_) {
  looker_ = std::thread([this] {
    while (!done_.load()) {
      look();
      std::this_thread::sleep_for(5ms);
    }
  });
}

ProcessorWaits::~ProcessorWaits() { (void)most(); }

void ProcessorWaits::look() {
  const auto now = waits_now(pid_);
  std::lock_guard lock(mutex_);
  for (const auto& [tid, waited] : now) {
    // A thread first seen after the constructor gets base 0, so its whole wait counts.
    first_.try_emplace(tid, 0);
    last_[tid] = waited;
  }
}

std::chrono::nanoseconds ProcessorWaits::most() {
  // Later calls, the destructor's included, skip this and compute from the maps as they stand.
  if (looker_.joinable()) {
    done_.store(true);
    looker_.join();
    look();
  }
  std::lock_guard lock(mutex_);
  std::uint64_t most = 0;
  // The min keeps the unsigned difference from wrapping: base 900 and last 200 give 0.
  for (const auto& [tid, waited] : last_) most = std::max(most, waited - std::min(waited, first_[tid]));
  return std::chrono::nanoseconds(most);
}

}  // namespace orvi_test
