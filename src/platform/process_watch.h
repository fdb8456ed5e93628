// Processes the launcher did not start (or no longer owns): what identifies one across a restart
// of the launcher (its start time and command line, so a reused process id is not taken for it),
// ending it with its group, and a wait for its end that another thread can cut short.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace launcher_platform::process {

// The start time of process `pid` in clock ticks since boot; none when it does not run (or is
// not readable).
std::optional<uint64_t> process_start_ticks(int pid);
// Its command line, argument by argument (the program first); none when it does not run.
std::optional<std::vector<std::string>> process_arguments(int pid);
// SIGKILL to the process's group when it leads one, else to the process alone.
bool kill_process_tree(int pid);

// Waits for the end of a process that need not be a child. Without a process handle from the
// system, it looks every `poll` whether the process still runs with its start time.
class ProcessEndWatch {
 public:
  ProcessEndWatch(int pid, uint64_t start_ticks);
  ~ProcessEndWatch();
  ProcessEndWatch(const ProcessEndWatch&) = delete;
  ProcessEndWatch& operator=(const ProcessEndWatch&) = delete;

  // True when the process has ended, false when `wake` was called first.
  bool wait(std::chrono::milliseconds poll = std::chrono::seconds(1));
  // Ends a `wait` (now or the next one) with false; callable from any thread.
  void wake();

 private:
  bool ended() const;
  int pid_;
  uint64_t start_ticks_;
  int pidfd_ = -1;
  int wake_fd_ = -1;
};

}  // namespace launcher_platform::process
