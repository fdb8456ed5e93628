#include "app/shell/app_services.h"

#include "app/event_pumps.h"
#include "app/events.h"
#include "app/runtime.h"
#include "app/services/downloads.h"
#include "app/services/images.h"
#include "app/services/network.h"
#include "app/services/sessions.h"
#include "app/services/start_tasks.h"
#include "app/state.h"
#include "core/auth/accounts.h"
#include "core/jobs/job_center.h"

namespace launcher_app::shell {

AppServices::AppServices(AppState& state, Runtime& runtime, events::EventEmitter& emitter)
    : state_(state), runtime_(runtime) {
  // Job bodies and other detached work run on the task pool.
  state.spawn = runtime.tasks();
  // What the setup left for the background (the recovery of work cut off last time, the removal
  // of what earlier runs left on the blocking pool) starts now, before the shell serves: the
  // bridge and the window do not wait for it.
  services::start_background_work(state, runtime.blocking(), stopping_);
  events::spawn_job_event_pump<launcher_core::jobs::JobSnapshot>(state.jobs->subscribe(), emitter, runtime.tasks());
  // Live transfer telemetry for the interface, on the task pool until it stops.
  events::spawn_telemetry_pump(runtime.task_pool(),
                               std::make_shared<events::TelemetryPump>(services::telemetry_sources(state), emitter),
                               launcher_core::system_clock());
  // The refetch body of jobs_retry_failed, and the orphan-segment sweep 15 seconds after start.
  services::start_download_services(state, runtime.tasks(), runtime.blocking(), stopping_);
}

void AppServices::stop() {
  if (stopping_->exchange(true)) return;
  // Nothing keeps the launcher from ending: jobs stop at their next checkpoint (recorded as
  // interrupted), and a running game is let go to play on by itself.
  services::leave_running_work(state_);
  // A sign-in waiting for the browser, or a refresh waiting for its lock, ends now.
  if (state_.accounts) state_.accounts->shutdown();
}

void AppServices::serve_image(std::string target, ImageReply reply) const {
  runtime_.blocking()([&app = state_, target = std::move(target), reply = std::move(reply)] {
    auto answer = services::serve_image_request(app, target);
    reply(ImageResponse{answer.status, std::move(answer.content_type), std::move(answer.body)});
  });
}

}  // namespace launcher_app::shell
