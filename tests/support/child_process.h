// Starts a real program for a test: arguments, extra environment, working folder, standard output
// and error captured into files; wait with a time-out, signal, kill.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvi_test {

struct ChildExit {
  bool exited = false;   // ended through exit(); `code` holds the exit code
  int code = -1;
  int signal = 0;        // ended by this signal when not exited
};

class ChildProcess {
 public:
  // `env` entries replace or add variables of this process's environment; an empty value in
  // `unset` removes one.
  ChildProcess(const std::filesystem::path& exe, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env, const std::filesystem::path& cwd,
               const std::vector<std::string>& unset = {});
  ~ChildProcess();  // kills a child that is still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  int pid() const { return pid_; }
  std::optional<ChildExit> wait(std::chrono::milliseconds timeout);
  void signal(int signo);
  std::string out() const;
  std::string err() const;

 private:
  int pid_ = -1;
  bool reaped_ = false;
  std::filesystem::path out_, err_;
};

// Polls `cond` every 20 ms until it holds or `timeout` passes.
bool wait_until(const std::function<bool()>& cond, std::chrono::milliseconds timeout);

}  // namespace orvi_test
