// Starting a child that ends with the launcher: the kernel sends it SIGKILL once the thread that
// started it ends, so a kill of the launcher (which ends every thread) leaves no such child
// running on. It is started with fork and exec (the system's spawn cannot ask for that signal), in
// a process group of its own, with the standard streams, working folder and kept descriptors it
// is given and every other descriptor closed on exec; a launcher that ended before the child could
// ask for the signal leaves it to end at once.
#pragma once

#include <sys/types.h>

#include <vector>

namespace launcher_platform::process {

struct BoundSpawn {
  const char* program;
  bool search;  // a bare name looked up in PATH
  char* const* argv;
  char* const* envp;
  int stdio[3];     // the descriptor put at 0, 1 and 2; -1 keeps the launcher's
  const char* cwd;  // null: the launcher's working folder
  const std::vector<int>* keep;  // sorted, each above 2: kept open at the same number
};

// 0 with `pid` set, or the error of the fork, of the child's set-up or of its exec.
int spawn_bound(const BoundSpawn& s, pid_t& pid);

}  // namespace launcher_platform::process
