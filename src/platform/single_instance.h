// One running copy per user (installed mode). The first start holds a lock file and listens on a
// Unix socket in a private folder ($XDG_RUNTIME_DIR/<app id>, mode 0700; else /tmp/<app id>-<uid>,
// likewise private and owned by the user). A later start finds the lock held, connects, hands over
// its arguments and working folder, waits for the receipt with the running copy's answer (for
// example where its interface is) and reports `handed_over`, after which it should end with exit
// code 0. Connections from another user (SO_PEERCRED) are refused.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

namespace launcher_platform {

struct SecondStart {
  std::vector<std::string> args;  // the later start's arguments, program path first
  std::filesystem::path cwd;      // its working folder
};

class SingleInstance {
 public:
  // Runs on the guard's listener thread, once per later start; keep it short. Its result is the
  // answer the later start receives (at most 64 KiB; may be empty).
  using Handler = std::function<std::string(SecondStart)>;

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // The private folder for the socket and the lock, created when missing. Fails when it exists
  // but is a link, not a folder, not owned by this user or open to others.
  static launcher_core::Result<std::filesystem::path, std::string> runtime_folder(const std::string& app_id);

  // Either this process becomes the running copy (`guard` set, listening until it is destroyed),
  // or a running copy took `me` (`guard` empty, handed_over true, `answer` its handler's result).
  struct Acquired {
    std::unique_ptr<SingleInstance> guard;
    bool handed_over = false;
    std::string answer;
  };
  static launcher_core::Result<Acquired, std::string> acquire(const std::filesystem::path& folder,
                                                              const SecondStart& me, Handler handler);

 private:
  struct Impl;
  explicit SingleInstance(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace launcher_platform
