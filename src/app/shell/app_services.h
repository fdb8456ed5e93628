// The work both shells (the desktop window and the browser bridge) start once setup is done and
// the runtime runs: detached job bodies on the task pool, the job and telemetry pumps, the body of
// refetch jobs and the orphan-segment sweep, and the answers of the image scheme. `stop` ends
// what would keep the runtime from stopping (a sign-in waiting for the browser, the sweep); the
// shell calls it, or lets it go, before Runtime::shutdown.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "app/shell/bridge.h"

namespace launcher_app {
struct AppState;
class Runtime;
namespace events {
class EventEmitter;
}
}  // namespace launcher_app

namespace launcher_app::shell {

class AppServices {
 public:
  AppServices(AppState& state, Runtime& runtime, events::EventEmitter& emitter);
  ~AppServices() { stop(); }
  AppServices(const AppServices&) = delete;
  AppServices& operator=(const AppServices&) = delete;

  void stop();
  // Answers an image request (the path and query after the image prefix) on the blocking pool.
  void serve_image(std::string target, ImageReply reply) const;

 private:
  AppState& state_;
  Runtime& runtime_;
  std::shared_ptr<std::atomic<bool>> stopping_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace launcher_app::shell
