// How a benchmark times its work and the peer tools it compares against: the wall time since a
// moment, and one run of a command found on PATH (in a given folder, its standard output thrown
// away or kept in a file), waited for and timed.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace orvi_bench {

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs `args` (the first one looked up on PATH) in `cwd` (empty: this process's folder) with its
// standard output written to `out` (empty: ours) and waits for it; its wall time in seconds. A
// tool that cannot start or does not exit with 0 ends this process with 1.
inline double run_tool(std::vector<std::string> args, const std::filesystem::path& cwd = {},
                       const std::filesystem::path& out = {}) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  if (!out.empty()) posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "could not start %s (scripts/setup installs it)\n", args[0].c_str());
    std::exit(1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double t = seconds_since(start);
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", args[0].c_str());
    std::exit(1);
  }
  return t;
}

}  // namespace orvi_bench
