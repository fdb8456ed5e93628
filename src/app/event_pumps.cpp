/*
 * Decides when a telemetry event goes out and keeps the timer that asks. spawn_telemetry_pump arms
 * a runner, whose timer handler consults TickSchedule, lets TelemetryPump::tick send, and arms
 * again.
 */
#include "app/event_pumps.h"

#include "base/log.h"
#include "core/redact.h"
#include "base/asio.h"

namespace launcher_app::events {

void log_job_events_lagged(uint64_t skipped) {
  launcher_core::log::warn("launcher_app_lib::events", "任务事件积压，跳过了部分中间进度",
                 {{"skipped", std::to_string(skipped)}});
}

bool TelemetryPump::tick() {
  // An unset source counts as inactive, and live transfers spare the call to has_live_jobs.
  bool active = (sources_.transfers_active && sources_.transfers_active()) ||
                (sources_.has_live_jobs && sources_.has_live_jobs());
  // was_active_ still holds the previous tick's answer, which lets the first idle tick through.
  if (!active && !was_active_) return false;
  if (sources_.snapshot) {
    emitter_.emit(launcher_core::net::TransferTelemetryUpdated{sources_.snapshot()});
  } else {
    emitter_.emit_written<launcher_core::net::TransferTelemetryUpdated>("null");
  }
  was_active_ = active;
  return true;
}

bool TickSchedule::due(TimePoint now) {
  if (now < next_deadline()) return false;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - start_);
  // Skips to the next grid point after `now`: 250 ms in with a 100 ms period gives index 3, so the
  // next deadline is 300 ms.
  next_index_ = elapsed / period_ + 1;
  return true;
}

namespace {

struct TelemetryRunner : std::enable_shared_from_this<TelemetryRunner> {
  TelemetryRunner(boost::asio::io_context& pool, std::shared_ptr<TelemetryPump> p, const launcher_core::Clock& c)
      : timer(pool), pump(std::move(p)), clock(c), schedule(c.now_steady(), kTelemetryPeriod) {}

  void arm() {
    timer.expires_at(schedule.next_deadline());
    // The pending handler owns the runner; returning without arming again releases it.
    timer.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
      if (ec) return;  // the pool is stopping
      if (self->schedule.due(self->clock.now_steady())) self->pump->tick();
      self->arm();
    });
  }

  boost::asio::steady_timer timer;
  std::shared_ptr<TelemetryPump> pump;
  const launcher_core::Clock& clock;
  TickSchedule schedule;
};

}  // namespace

void spawn_telemetry_pump(boost::asio::io_context& pool, std::shared_ptr<TelemetryPump> pump,
                          const launcher_core::Clock& clock) {
  auto runner = std::make_shared<TelemetryRunner>(pool, std::move(pump), clock);
  runner->arm();
}

}  // namespace launcher_app::events
