// AppState: the long-lived services of the running application, handed to every command.
// Each subsystem adds its service here when it lands; commands take what they need from it.
#pragma once

#include <memory>
#include <string>

namespace launcher_core::jobs {
class JobCenter;
class RetryStarters;
}  // namespace launcher_core::jobs

namespace launcher_app {

namespace events {
class EventEmitter;
}

struct AppState {
  // The program's version in dotted form.
  std::string version;
  // The one way to push events to the interface.
  std::shared_ptr<events::EventEmitter> events;
  // The job center and the starters that rerun jobs from their recipes (app/commands/jobs.h).
  std::shared_ptr<launcher_core::jobs::JobCenter> jobs;
  std::shared_ptr<launcher_core::jobs::RetryStarters> retry_starters;
};

}  // namespace launcher_app
