// The two background tasks that turn state living elsewhere into events.
//
// Job event pump: forwards every job snapshot published on the job center's broadcast channel as
// "job-updated", in publication order, one event per snapshot. When it falls behind, the channel
// reports how many snapshots it lost; the pump logs "任务事件积压，跳过了部分中间进度" with
// `skipped` and carries on. It ends quietly when the channel closes.
//
// Telemetry pump: ticks every 100 ms on a fixed grid (missed ticks are skipped, never delivered
// in a burst). A tick with activity (live transfers, else a running or paused job) sends a fresh
// "transfer-telemetry-updated"; the first tick without activity sends one more (the idle
// picture); further idle ticks send nothing.
//
// Both take their time from a launcher_core::Clock so tests drive them with a ManualClock.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "app/events.h"
#include "app/registry/command.h"
#include "core/jobs/events.h"
#include "core/json/json.h"
#include "core/net/events.h"
#include "base/broadcast.h"
#include "base/clock.h"

namespace boost::asio {
class io_context;
}

namespace launcher_app::events {

void log_job_events_lagged(uint64_t skipped);

template <class Snapshot>
class JobEventPump {
 public:
  using Receiver = typename launcher_core::BroadcastChannel<Snapshot>::Receiver;
  using Encode = std::function<std::string(const Snapshot&)>;

  JobEventPump(Receiver receiver, const EventEmitter& emitter, Encode encode)
      : receiver_(std::move(receiver)), emitter_(emitter), encode_(std::move(encode)) {}

  // Wakes the consumer after each publish and on close.
  void set_notify(std::function<void(bool closed)> fn) {
    std::lock_guard lock(mutex_);
    receiver_.set_notify(std::move(fn));
  }

  // Set while a drain is posted and has not started yet.
  std::atomic<bool> drain_scheduled{false};

  // Sends everything receivable now. Returns false once the channel has closed.
  bool drain() {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    while (true) {
      auto next = receiver_.try_recv();
      if (auto* snapshot = std::get_if<0>(&next)) {
        emitter_.emit_written<launcher_core::jobs::JobUpdated>(encode_(*snapshot));
      } else if (auto* lag = std::get_if<launcher_core::Lagged>(&next)) {
        log_job_events_lagged(lag->skipped);
      } else if (std::holds_alternative<launcher_core::ChannelEmpty>(next)) {
        return true;
      } else {
        closed_ = true;
        receiver_.set_notify({});
        return false;
      }
    }
  }

 private:
  std::mutex mutex_;  // guards: receiver_, closed_
  Receiver receiver_;
  const EventEmitter& emitter_;
  Encode encode_;
  bool closed_ = false;
};

// Starts the job event pump: every publish wakes a drain on `post` (the async pool). Subscribe
// the receiver before calling so no snapshot published afterwards is missed. Runs until the
// channel closes; the emitter must outlive it.
template <class Snapshot>
void spawn_job_event_pump(typename launcher_core::BroadcastChannel<Snapshot>::Receiver receiver,
                          const EventEmitter& emitter, std::function<std::string(const Snapshot&)> encode,
                          Poster post) {
  auto pump = std::make_shared<JobEventPump<Snapshot>>(std::move(receiver), emitter, std::move(encode));
  // The notifier keeps the pump alive until the channel closes. The close is handled on the
  // closing thread itself (the pool may already be stopping): the pump sends what is still kept
  // and removes its notifier, which releases it.
  pump->set_notify([pump, post](bool closed) {
    if (closed) {
      pump->drain();
      return;
    }
    // One drain in flight at a time; a publish during a drain is picked up by it or by the next.
    if (pump->drain_scheduled.exchange(true)) return;
    post([weak = std::weak_ptr<JobEventPump<Snapshot>>(pump)] {
      if (auto p = weak.lock()) {
        p->drain_scheduled = false;
        p->drain();
      }
    });
  });
  post([pump] { pump->drain(); });
}

// The same for snapshots that are JSON records: each is written with its own declaration.
template <launcher_core::json::Record Snapshot>
void spawn_job_event_pump(typename launcher_core::BroadcastChannel<Snapshot>::Receiver receiver,
                          const EventEmitter& emitter, Poster post) {
  spawn_job_event_pump<Snapshot>(
      std::move(receiver), emitter, [](const Snapshot& s) { return launcher_core::json::to_json(s); },
      std::move(post));
}

// Where the telemetry pump looks.
struct TelemetrySources {
  std::function<bool()> transfers_active;  // any live transfer counter non-zero (lock-free)
  std::function<bool()> has_live_jobs;     // any job running or paused
  std::function<launcher_core::net::telemetry::TransferTelemetry()> snapshot;  // a fresh picture
};

class TelemetryPump {
 public:
  TelemetryPump(TelemetrySources sources, const EventEmitter& emitter)
      : sources_(std::move(sources)), emitter_(emitter) {}
  // One look. Returns whether an event was sent.
  bool tick();
  bool was_active() const { return was_active_; }

 private:
  TelemetrySources sources_;
  const EventEmitter& emitter_;
  bool was_active_ = false;
};

// A fixed grid of ticks: start, start + period, ... A tick that comes late is delivered once;
// the ticks missed meanwhile are dropped and the next stays on the grid.
class TickSchedule {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  TickSchedule(TimePoint start, std::chrono::milliseconds period) : start_(start), period_(period) {}
  // Whether a tick is due at `now`; consumes it.
  bool due(TimePoint now);
  TimePoint next_deadline() const { return start_ + period_ * next_index_; }

 private:
  TimePoint start_;
  std::chrono::milliseconds period_;
  int64_t next_index_ = 0;  // the first tick is at once
};

inline constexpr std::chrono::milliseconds kTelemetryPeriod{100};

// Runs the telemetry pump on the task pool with an Asio timer until the pool stops. The clock
// must be the system clock (the timer waits in real time).
void spawn_telemetry_pump(boost::asio::io_context& pool, std::shared_ptr<TelemetryPump> pump,
                          const launcher_core::Clock& clock);

}  // namespace launcher_app::events
