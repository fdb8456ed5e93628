/*
 * Checks the way of events from their source to the sink: a bounded BroadcastChannel drained by a
 * job pump, and a telemetry pump that takes snapshots on a timer. Both send through an
 * EventEmitter into a RecordingSink, whose name and payload pairs the tests compare. Destroying
 * the sender closes the channel, which ends a job pump after it has delivered what is left. Exact
 * tick counts rely on a manual clock, while tests with a Runtime use real threads and shut it down
 * before they end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/event_pumps.h"
#include "app/runtime.h"
#include "base/asio.h"
#include "app/log_capture.h"
#include "app/recording_sink.h"

using namespace launcher_app::events;
using launcher_core::BroadcastChannel;
using namespace std::chrono_literals;

namespace {

// The number identifies a snapshot, so gaps and changes of order can be read from the payloads.
struct Snap {
  int n = 0;
};
// Gives Snap the JSON form used by pumps that are spawned without an encoder. It has to match
// encode_snap, as the tests expect the same payload text from both.
ORVI_JSON_RECORD(Snap, "Snap", ORVI_FIELD(n, "n"))
std::string encode_snap(const Snap& s) { return "{\"n\":" + std::to_string(s.n) + "}"; }

// Member order matters: the emitter's initializer uses the registry and the sink, so both must be
// declared before it.
struct PumpBench {
  std::shared_ptr<const EventRegistry> registry = std::make_shared<EventRegistry>(EventRegistry::standard());
  std::shared_ptr<orvi_test::RecordingSink> sink = std::make_shared<orvi_test::RecordingSink>();
  EventEmitter emitter{registry, sink};
};

// Runs the posted function at once on the calling thread, so events are in the sink when publish
// returns and no waiting is needed.
const launcher_app::Poster kInline = [](std::function<void()> fn) { fn(); };

}  // namespace

TEST(BroadcastChannel, KeepsTheNewestAndReportsWhatALaggingReceiverLost) {
  auto [tx, rx] = BroadcastChannel<int>::make(256);
  tx.publish(-1);  // published before the late subscriber: never seen by it
  auto late = tx.subscribe();
  EXPECT_EQ(std::get<int>(rx.try_recv()), -1);
  for (int i = 0; i < 300; ++i) tx.publish(i);

  auto lag = rx.try_recv();
  ASSERT_TRUE(std::holds_alternative<launcher_core::Lagged>(lag));
  // 300 values went into 256 places, so 300 - 256 = 44 were lost: 0 to 43. The loss is reported
  // once, ahead of the kept values, and reading goes on at 44.
  EXPECT_EQ(std::get<launcher_core::Lagged>(lag).skipped, 44u);
  for (int i = 44; i < 300; ++i) ASSERT_EQ(std::get<int>(rx.try_recv()), i);
  EXPECT_TRUE(std::holds_alternative<launcher_core::ChannelEmpty>(rx.try_recv()));

  // Receivers keep their own position. This one has the same loss to report although rx has
  // already read everything.
  auto first_late = late.try_recv();
  ASSERT_TRUE(std::holds_alternative<launcher_core::Lagged>(first_late));
  EXPECT_EQ(std::get<launcher_core::Lagged>(first_late).skipped, 44u);

  tx.publish(7);
  { auto drop = std::move(tx); }
  EXPECT_EQ(std::get<int>(rx.try_recv()), 7);  // what is still kept comes first
  // Closed is reported only once nothing is left to read; with a living sender the same state gave
  // ChannelEmpty above.
  EXPECT_TRUE(std::holds_alternative<launcher_core::ChannelClosed>(rx.try_recv()));
}

TEST(JobEventPump, SendsEverySnapshotInOrderAndLogsWhatItSkipped) {
  PumpBench b;
  orvi_test::LogCapture logs;
  auto [tx, rx] = BroadcastChannel<Snap>::make(256);
  JobEventPump<Snap> pump(std::move(rx), b.emitter, encode_snap);
  for (int i = 0; i < 300; ++i) tx.publish(Snap{i});
  // The pump is drained by hand on this thread. True means the channel is still open, false that
  // the sender is gone and the pump can end.
  EXPECT_TRUE(pump.drain());

  auto events = b.sink->events();
  ASSERT_EQ(events.size(), 256u);
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].first, "job-updated");
    // The first 44 snapshots were overwritten before the drain, so event i carries 44 + i, from 44
    // to 299.
    EXPECT_EQ(events[i].second, "{\"n\":" + std::to_string(44 + i) + "}");
  }
  auto records = logs.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].target, "launcher_app_lib::events");
  EXPECT_EQ(records[0].message, "任务事件积压，跳过了部分中间进度");
  EXPECT_EQ(records[0].field("skipped"), "44");
  EXPECT_EQ(records[0].level, launcher_core::log::Level::Warn);

  // A failed emission does not stop the next snapshot.
  b.sink->fail_next(1);
  // The sink refuses this one. It is not sent again, and the pump goes on to 1001.
  tx.publish(Snap{1000});
  tx.publish(Snap{1001});
  EXPECT_TRUE(pump.drain());
  EXPECT_EQ(b.sink->events().back().second, "{\"n\":1001}");

  { auto drop = std::move(tx); }
  EXPECT_FALSE(pump.drain());
  EXPECT_EQ(logs.records().size(), 2u);  // the delivery warning only; closing logs nothing
}

TEST(JobEventPump, SpawnedPumpWakesOnPublishAndEndsWhenTheChannelCloses) {
  PumpBench b;
  {
    auto [tx, rx] = BroadcastChannel<Snap>::make(256);
    tx.publish(Snap{0});  // before the pump: never reaches the interface
    auto mine = tx.subscribe();
    spawn_job_event_pump<Snap>(std::move(mine), b.emitter, kInline);  // written by its declaration
    tx.publish(Snap{1});
    tx.publish(Snap{2});
    // Can be read without waiting because kInline has already run the pump inside the two publish
    // calls.
    auto events = b.sink->events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].second, "{\"n\":1}");
    EXPECT_EQ(events[1].second, "{\"n\":2}");
  }  // sender dropped: the pump finishes and releases itself (checked by the leak sanitizer)
}

TEST(JobEventPump, RunsOnThePool) {
  PumpBench b;
  launcher_app::Runtime runtime(2, 1);
  auto [tx, rx] = BroadcastChannel<Snap>::make(256);
  spawn_job_event_pump<Snap>(std::move(rx), b.emitter, encode_snap, runtime.tasks());
  for (int i = 0; i < 100; ++i) tx.publish(Snap{i});
  // Delivery happens on another thread, so this polls for about a second at most and stops early
  // once all have arrived. 100 snapshots fit in the 256 places, so none can be skipped.
  for (int spin = 0; spin < 500 && b.sink->events().size() < 100; ++spin) std::this_thread::sleep_for(2ms);
  auto events = b.sink->events();
  ASSERT_EQ(events.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(events[i].second, "{\"n\":" + std::to_string(i) + "}");
  { auto drop = std::move(tx); }
  runtime.shutdown();
}

TEST(JobEventPump, ConcurrentPublishersLoseNothingUnreported) {
  PumpBench b;
  orvi_test::LogCapture logs;
  launcher_app::Runtime runtime(3, 1);
  auto [tx, rx] = BroadcastChannel<Snap>::make(256);
  spawn_job_event_pump<Snap>(std::move(rx), b.emitter, runtime.tasks());
  std::vector<std::thread> publishers;
  for (int t = 0; t < 4; ++t) {
    publishers.emplace_back([&tx = tx, t] {
      // The publisher is coded into the number: thread 2 at i = 7 sends 20007, which is later
      // split into 20007 / 10000 = 2 and 20007 % 10000 = 7.
      for (int i = 0; i < 1000; ++i) tx.publish(Snap{t * 10000 + i});
    });
  }
  // The threads hold a reference to tx, so they must be joined before the sender is destroyed.
  for (auto& p : publishers) p.join();
  { auto drop = std::move(tx); }  // the close drains what is left on this thread
  runtime.shutdown();

  uint64_t skipped = 0;
  for (const auto& r : logs.records())
    if (r.message == "任务事件积压，跳过了部分中间进度") skipped += std::stoull(r.field("skipped"));
  auto events = b.sink->events();
  // 4 publishers send 1000 snapshots each. How many are overwritten depends on timing, but
  // delivered and reported ones must add up to 4000.
  EXPECT_EQ(events.size() + skipped, 4000u);
  int last[4] = {-1, -1, -1, -1};
  for (const auto& e : events) {
    // Skips the five characters {"n": and lets stoi stop at the closing brace.
    int n = std::stoi(e.second.substr(5));
    int t = n / 10000;
    // Greater, not exactly one more, because skipped snapshots leave gaps.
    EXPECT_GT(n % 10000, last[t]);  // each publisher's snapshots stay in order
    last[t] = n % 10000;
  }
}

namespace {

// Drives the telemetry pump on its 100 ms grid with a manual clock, in 10 ms steps.
struct TelemetryBench : PumpBench {
  launcher_core::ManualClock clock;
  std::atomic<bool> transfers{false};
  std::atomic<bool> live_jobs{false};
  int seq = 0;
  // The sources capture this, so the bench must stay where it was built. seq rises only when a
  // snapshot is taken, which makes unneeded snapshots visible.
  std::shared_ptr<TelemetryPump> pump = std::make_shared<TelemetryPump>(
      TelemetrySources{[this] { return transfers.load(); }, [this] { return live_jobs.load(); },
                       [this] {
                         launcher_core::net::telemetry::TransferTelemetry t;
                         t.seq = ++seq;
                         return t;
                       }},
      emitter);
  TickSchedule schedule{clock.now_steady(), kTelemetryPeriod};

  void run_for(std::chrono::milliseconds d) {
    for (auto t = 0ms; t < d; t += 10ms) {
      // The check comes before the clock moves, so a run includes its start but not its end: 1000
      // ms gives ticks at 0, 100 and so on to 900, ten in all.
      if (schedule.due(clock.now_steady())) pump->tick();
      clock.advance(10ms);
    }
  }
  size_t sent() const { return sink->events().size(); }
};

}  // namespace

TEST(TelemetryPump, SilentWhileIdleTenPerSecondWhileActiveThenOneIdlePicture) {
  TelemetryBench t;
  t.run_for(2000ms);
  EXPECT_EQ(t.sent(), 0u);  // the timer ticks, nothing is sent

  t.transfers = true;
  t.run_for(1000ms);
  EXPECT_EQ(t.sent(), 10u);
  t.transfers = false;
  t.run_for(1000ms);
  EXPECT_EQ(t.sent(), 11u);  // exactly one more: the idle picture
  EXPECT_FALSE(t.pump->was_active());

  // A paused job with nothing moving still counts as activity.
  t.live_jobs = true;
  t.run_for(500ms);
  // 500 ms hold five ticks, so 11 + 5 = 16; the idle picture afterwards makes 17.
  EXPECT_EQ(t.sent(), 16u);
  t.live_jobs = false;
  t.run_for(500ms);
  EXPECT_EQ(t.sent(), 17u);

  auto events = t.sink->events();
  EXPECT_EQ(events.front().first, "transfer-telemetry-updated");
  // Sequence 1 in the first event shows that no snapshot was taken during the two idle seconds
  // before it.
  EXPECT_EQ(events[0].second.rfind("{\"seq\":1,", 0), 0u) << events[0].second;
  EXPECT_EQ(events[1].second.rfind("{\"seq\":2,", 0), 0u) << events[1].second;  // consecutive ticks, snapshots
}

TEST(TelemetryPump, LateTicksAreDeliveredOnceAndTheGridHolds) {
  launcher_core::ManualClock clock;
  // due() uses up the tick it reports, so the order of the calls below is part of the test.
  TickSchedule s(clock.now_steady(), 100ms);
  const auto start = clock.now_steady();
  EXPECT_TRUE(s.due(start));  // first tick at once
  EXPECT_FALSE(s.due(start + 99ms));
  EXPECT_TRUE(s.due(start + 100ms));
  EXPECT_TRUE(s.due(start + 450ms));  // late: delivered once ...
  EXPECT_FALSE(s.due(start + 450ms));  // ... the missed ones dropped
  EXPECT_EQ(s.next_deadline(), start + 500ms);  // still on the grid
  EXPECT_FALSE(s.due(start + 499ms));
  EXPECT_TRUE(s.due(start + 500ms));
}

TEST(TelemetryPump, RunsOnAnAsioTimer) {
  PumpBench b;
  std::atomic<int> snapshots{0};
  auto pump = std::make_shared<TelemetryPump>(
      TelemetrySources{[] { return true; }, [] { return false; },
                       [&] {
                         launcher_core::net::telemetry::TransferTelemetry t;
                         t.seq = static_cast<uint32_t>(++snapshots);
                         return t;
                       }},
      b.emitter);
  launcher_app::Runtime runtime(1, 1);
  spawn_telemetry_pump(runtime.task_pool(), pump, launcher_core::system_clock());
  std::this_thread::sleep_for(350ms);
  // Stops the ticks before the events are counted and before the local counter, which the snapshot
  // source holds by reference, goes away.
  runtime.shutdown();
  const auto sent = b.sink->events().size();
  EXPECT_GE(sent, 1u);  // a busy machine may delay ticks; late ones are skipped, never bunched
  // Ticks at 0, 100, 200 and 300 ms make four in 350 ms; the fifth allows for a sleep that lasts
  // longer.
  EXPECT_LE(sent, 5u);
}
