// The real launcher as a child process in portable mode, in a private temporary folder with its own
// HOME and XDG folders, serving its browser bridge; tests call its commands like the page does.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/net/http_client.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace orvi_test {

class RunningLauncher {
 public:
  using Env = std::vector<std::pair<std::string, std::string>>;
  // `env` is added to (or replaces in) the defaults: HOME, XDG folders, ORVI_BRIDGE_OPEN=0.
  // `prepare` runs with the data folder (OrviData) before the program starts.
  explicit RunningLauncher(Env env = {}, const std::function<void(const std::filesystem::path& data)>& prepare = {});
  ~RunningLauncher();

  // POST /invoke/<command>: status and body (status 0 and the error text when no answer came).
  std::pair<int, std::string> invoke(std::string_view command, std::string args, std::string token = {});
  // GET of a path of the bridge: status, Content-Type and body.
  struct Fetched {
    int status = 0;
    std::string content_type;
    std::string body;
  };
  Fetched get(std::string_view path);

  const std::filesystem::path& root() const { return tmp_.path(); }
  std::filesystem::path home() const { return tmp_ / "home"; }
  std::filesystem::path data_dir() const { return tmp_ / "app" / "OrviData"; }

 private:
  TempDir tmp_;
  std::optional<launcher_platform::process::Child> child_;
  std::string base_;
  std::string token_;
  launcher_core::net::ClientHandle client_;
};

// ORVI_TEST_CA_FILE and ORVI_TEST_CONNECT_TO sending `hosts` (port 443) to a fake on `port`.
RunningLauncher::Env seams_to_fake(const std::vector<std::string>& hosts, uint16_t port);

}  // namespace orvi_test
