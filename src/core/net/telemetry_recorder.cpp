/*
 * Keeps the buffer gauge, the event ring, the diagnosis and the speed window. The last three have
 * a mutex each, and no method here holds two at once. Speed comes from comparing the running total
 * in received_bytes with an older sample, so it needs repeated calls of sample_speed.
 */
#include "core/net/telemetry_recorder.h"

#include <algorithm>
#include <limits>

namespace launcher_core::net::telemetry {

namespace {

using Steady = std::chrono::steady_clock;

constexpr auto kSpeedWindow = std::chrono::milliseconds(1500);
constexpr auto kMinSampleAge = std::chrono::milliseconds(200);

}  // namespace

TelemetryRecorder::TelemetryRecorder() = default;

void TelemetryRecorder::release_buffered(uint64_t bytes) {
  uint64_t current = mem_buffer_used_bytes.load();
  // A failed exchange reloads current, so the floor is worked out again on the fresh value.
  // Releasing 150 of 100 leaves 0 rather than wrapping.
  while (!mem_buffer_used_bytes.compare_exchange_weak(current, current > bytes ? current - bytes : 0)) {
  }
}

void TelemetryRecorder::record_event(TelemetryEventKind kind, std::string message, const Clock& clock) {
  std::lock_guard lock(events_mu_);
  const double at_ms = static_cast<double>(clock.now_unix_ms());
  if (events_.size() >= kMaxRecentEvents) events_.pop_front();
  events_.push_back({at_ms, kind, std::move(message)});
}

std::vector<TelemetryEvent> TelemetryRecorder::recent_events() const {
  std::lock_guard lock(events_mu_);
  return {events_.begin(), events_.end()};
}

void TelemetryRecorder::set_active_diagnosis(std::optional<diagnosis::FailureDiagnosis> diagnosis) {
  std::lock_guard lock(diagnosis_mu_);
  diagnosis_ = std::move(diagnosis);
}

std::optional<diagnosis::FailureDiagnosis> TelemetryRecorder::active_diagnosis() const {
  std::lock_guard lock(diagnosis_mu_);
  return diagnosis_;
}

bool TelemetryRecorder::transfers_active() const {
  return in_flight.load() != 0 || active_h2_streams.load() != 0 || active_h1_segments.load() != 0 ||
         disk_writers_active.load() != 0;
}

double TelemetryRecorder::sample_speed(Steady::time_point now) {
  const uint64_t total = received_bytes.load();
  std::lock_guard lock(samples_mu_);
  // Trimming stops at two samples, so calls more than 1.5 s apart still have an older one to
  // compare with.
  samples_.emplace_back(now, total);
  while (samples_.size() > 2 && now - samples_.front().first > kSpeedWindow) samples_.pop_front();
  if (!transfers_active()) {
    // Emptying the window keeps idle time out of the next transfer's average.
    samples_.clear();
    return 0.0;
  }
  const auto [at, bytes] = samples_.front();
  const auto age = now - at;
  // A lone sample has age 0, so this also prevents a division by zero.
  if (age < kMinSampleAge) return 0.0;
  const double seconds = std::chrono::duration<double>(age).count();
  const double speed = static_cast<double>(total > bytes ? total - bytes : 0) / seconds;
  return std::max(speed, 0.0);
}

}  // namespace launcher_core::net::telemetry
