/*
 * Runs a program for a test with its output caught in two temporary files. The constructor builds
 * the environment and arguments and starts the child; wait polls for its end and records in
 * reaped_ that the pid has been collected, which signal and the destructor check before they use
 * the pid. The output files are read anew on every call, so they also show what a running child
 * has written so far.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <thread>

#include "core/util/uuid.h"
#include "support/temp_dir.h"

extern char** environ;

namespace orvi_test {

ChildProcess::ChildProcess(const std::filesystem::path& exe, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env,
                           const std::filesystem::path& cwd, const std::vector<std::string>& unset) {
  const std::string id = launcher_core::uuid::new_simple();
  out_ = std::filesystem::temp_directory_path() / ("orvi-child-" + id + ".out");
  err_ = std::filesystem::temp_directory_path() / ("orvi-child-" + id + ".err");

  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv(*e);
    std::string key = kv.substr(0, kv.find('='));
    if (env.count(key) != 0) continue;
    bool drop = false;
    for (const auto& u : unset) drop = drop || u == key;
    if (!drop) env_strings.push_back(kv);
  }
  // Added after the filter, so a name in both env and unset is still set; inherited values of
  // these names were skipped above, so none appears twice.
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);

  std::vector<std::string> argv_strings{exe.string()};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  // argv and envp point into these strings, so both string vectors must be complete by now and
  // outlive the spawn.
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The child changes folder before it executes the program, so a relative exe is looked up from
  // cwd.
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  pid_t pid;
  int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (rc != 0) throw std::runtime_error(std::string("posix_spawn: ") + std::strerror(rc));
  pid_ = pid;
}

ChildProcess::~ChildProcess() {
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int st;
    ::waitpid(pid_, &st, 0);
  }
  std::error_code ec;
  std::filesystem::remove(out_, ec);
  std::filesystem::remove(err_, ec);
}

std::optional<ChildExit> ChildProcess::wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      ChildExit e;
      if (WIFEXITED(st)) {
        e.exited = true;
        e.code = WEXITSTATUS(st);
      } else if (WIFSIGNALED(st)) {
        e.signal = WTERMSIG(st);
      }
      return e;
    }
    // Checked after waitpid, so a timeout of 0 still polls once.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void ChildProcess::signal(int signo) {
  if (!reaped_) ::kill(pid_, signo);
}

std::string ChildProcess::out() const { return read_file(out_); }
std::string ChildProcess::err() const { return read_file(err_); }

bool wait_until(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Tested again after the last sleep, so a condition that turns true during it counts even past
  // the deadline.
  while (!cond()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace orvi_test
