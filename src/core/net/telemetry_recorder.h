// Live transfer telemetry: the counters every transfer raises and lowers, the ring of recent
// automatic decisions, the active failure diagnosis, and the records of the snapshot
// (`TransferTelemetry`) that the "transfer-telemetry-updated" event carries.
//
// The recorder lives in the network state for the life of the process. Producers only do atomic
// additions or one short append; a reader takes each of its locks alone, so it may read on any
// thread at any time. It knows nothing of the network state, so the download engine can use it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"
#include "core/local_text.h"
#include "core/net_diagnosis/diagnosis.h"
#include "core/config/settings.h"
#include "core/net/disks.h"
#include "base/clock.h"

namespace launcher_core::net::telemetry {

enum class TelemetryEventKind {
  RouteSwitched,
  RampUp,
  RampRollback,
  WorkStolen,
  SourceFallback,
  SniBypass,
  DiskBackpressure,
  WatchdogRecovery,
  RateLimitCooldown,
  LocalReused,
};
ORVI_JSON_ENUM(TelemetryEventKind, {TelemetryEventKind::RouteSwitched, "routeSwitched"},
               {TelemetryEventKind::RampUp, "rampUp"}, {TelemetryEventKind::RampRollback, "rampRollback"},
               {TelemetryEventKind::WorkStolen, "workStolen"}, {TelemetryEventKind::SourceFallback, "sourceFallback"},
               {TelemetryEventKind::SniBypass, "sniBypass"},
               {TelemetryEventKind::DiskBackpressure, "diskBackpressure"},
               {TelemetryEventKind::WatchdogRecovery, "watchdogRecovery"},
               {TelemetryEventKind::RateLimitCooldown, "rateLimitCooldown"},
               {TelemetryEventKind::LocalReused, "localReused"})

// How requests leave the computer.
enum class ActiveRouteKind { Direct, SystemProxy, TunFakeIp, CustomProxy };
ORVI_JSON_ENUM(ActiveRouteKind, {ActiveRouteKind::Direct, "direct"}, {ActiveRouteKind::SystemProxy, "systemProxy"},
               {ActiveRouteKind::TunFakeIp, "tunFakeIp"}, {ActiveRouteKind::CustomProxy, "customProxy"})

// Which kind of connections is in use.
enum class TransportProtocol { Idle, H2, H1Segmented, Mixed };
ORVI_JSON_ENUM(TransportProtocol, {TransportProtocol::Idle, "idle"}, {TransportProtocol::H2, "h2"},
               {TransportProtocol::H1Segmented, "h1Segmented"}, {TransportProtocol::Mixed, "mixed"})

// One automatic decision worth showing. The message is a short Chinese sentence that never
// contains a local path or a credential.
struct TelemetryEvent {
  double at_ms = 0.0;
  TelemetryEventKind kind = TelemetryEventKind::RouteSwitched;
  std::string message;
  bool operator==(const TelemetryEvent&) const = default;
};
ORVI_JSON_RECORD(TelemetryEvent, "TelemetryEvent", ORVI_FIELD(at_ms, "atMs"), ORVI_FIELD(kind, "kind"),
                 ORVI_FIELD(message, "message", json::doc(" 已脱敏简短中文事件，绝不含本机路径与凭据")))

// The live transfer snapshot. Every key is written, in this order; null for no diagnosis or no
// DNS summary.
struct TransferTelemetry {
  uint32_t seq = 0;
  double timestamp_ms = 0.0;
  double speed_bytes_per_sec = 0.0;  // only bytes really received from the network
  ActiveRouteKind route_kind = ActiveRouteKind::Direct;
  std::string route_label;
  uint32_t proxy_epoch = 0;
  TransportProtocol protocol = TransportProtocol::Idle;
  uint32_t active_connections = 0;
  uint32_t max_connections = 0;
  uint32_t active_h2_streams = 0;
  uint32_t active_h1_segments = 0;
  double mem_buffer_used_bytes = 0.0;
  DiskMediaKind disk_kind{};
  uint32_t disk_writers_active = 0;
  uint32_t disk_writers_limit = 0;
  uint32_t disk_queue_depth = 0;
  double disk_write_ewma_ms = 0.0;  // milliseconds per MiB
  double reused_bytes = 0.0;
  uint32_t reused_files = 0;
  uint32_t work_steals = 0;
  uint32_t fallbacks = 0;
  bool metered = false;
  bool metered_throttled = false;
  uint32_t effective_speed_limit_kib = 0;
  std::vector<TelemetryEvent> recent_events;  // oldest first, at most 12
  std::optional<diagnosis::FailureDiagnosis> active_diagnosis;
  std::optional<std::string> doh_summary;
  std::optional<LocalText> doh_summary_text;  // the summary as the interface words it
};
ORVI_JSON_RECORD(TransferTelemetry, "TransferTelemetry", ORVI_FIELD(seq, "seq"),
                 ORVI_FIELD(timestamp_ms, "timestampMs"),
                 ORVI_FIELD(speed_bytes_per_sec, "speedBytesPerSec", json::doc(" 仅计真从网卡收到的字节（B/s）")),
                 ORVI_FIELD(route_kind, "routeKind"), ORVI_FIELD(route_label, "routeLabel"),
                 ORVI_FIELD(proxy_epoch, "proxyEpoch"), ORVI_FIELD(protocol, "protocol"),
                 ORVI_FIELD(active_connections, "activeConnections"), ORVI_FIELD(max_connections, "maxConnections"),
                 ORVI_FIELD(active_h2_streams, "activeH2Streams"), ORVI_FIELD(active_h1_segments, "activeH1Segments"),
                 ORVI_FIELD(mem_buffer_used_bytes, "memBufferUsedBytes"), ORVI_FIELD(disk_kind, "diskKind"),
                 ORVI_FIELD(disk_writers_active, "diskWritersActive"),
                 ORVI_FIELD(disk_writers_limit, "diskWritersLimit"), ORVI_FIELD(disk_queue_depth, "diskQueueDepth"),
                 ORVI_FIELD(disk_write_ewma_ms, "diskWriteEwmaMs"),
                 ORVI_FIELD(reused_bytes, "reusedBytes", json::doc(" 本地零字节水合 / 同盘硬链接节省流量")),
                 ORVI_FIELD(reused_files, "reusedFiles"), ORVI_FIELD(work_steals, "workSteals"),
                 ORVI_FIELD(fallbacks, "fallbacks"), ORVI_FIELD(metered, "metered"),
                 ORVI_FIELD(metered_throttled, "meteredThrottled"),
                 ORVI_FIELD(effective_speed_limit_kib, "effectiveSpeedLimitKib"),
                 ORVI_FIELD(recent_events, "recentEvents"), ORVI_FIELD(active_diagnosis, "activeDiagnosis"),
                 ORVI_FIELD(doh_summary, "dohSummary",
                            json::doc(" 当前运行态 DoH 简要摘要（如 \"阿里 DoH 32ms\"），供设置页状态条展示")),
                 ORVI_FIELD(doh_summary_text, "dohSummaryText", json::kDefault | json::kSkipIfEmpty))

constexpr std::string_view orvi_registry_module(const TelemetryEventKind*) { return "launcher_core::net::telemetry"; }
constexpr std::string_view orvi_registry_module(const ActiveRouteKind*) { return "launcher_core::net::telemetry"; }
constexpr std::string_view orvi_registry_module(const TransportProtocol*) { return "launcher_core::net::telemetry"; }
constexpr std::string_view orvi_registry_module(const TelemetryEvent*) { return "launcher_core::net::telemetry"; }
constexpr std::string_view orvi_registry_module(const TransferTelemetry*) { return "launcher_core::net::telemetry"; }

inline constexpr size_t kMaxRecentEvents = 12;

// The live counters, shared by the network state and the download engine. Every raise of a
// running counter is paired with a lowering on every way out.
class TelemetryRecorder {
 public:
  TelemetryRecorder();

  // Gauges and counters of bytes.
  std::atomic<uint64_t> mem_buffer_used_bytes{0};
  std::atomic<uint64_t> received_bytes{0};
  std::atomic<uint64_t> reused_bytes{0};
  // Running counts.
  std::atomic<uint32_t> in_flight{0};
  std::atomic<uint32_t> active_h2_streams{0};
  std::atomic<uint32_t> active_h1_segments{0};
  std::atomic<uint32_t> disk_writers_active{0};
  std::atomic<uint32_t> disk_queue_depth{0};
  // Counts that only grow.
  std::atomic<uint32_t> reused_files{0};
  std::atomic<uint32_t> work_steals{0};
  std::atomic<uint32_t> fallbacks{0};
  // Hedged small-file attempts of every batch: started, and those that won.
  std::atomic<uint32_t> hedges_started{0};
  std::atomic<uint32_t> hedges_won{0};

  // Lowers the buffer gauge, stopping at 0.
  void release_buffered(uint64_t bytes);

  // Appends an event stamped with the clock's wall time; the oldest goes when 12 are held.
  void record_event(TelemetryEventKind kind, std::string message, const Clock& clock);
  std::vector<TelemetryEvent> recent_events() const;

  void set_active_diagnosis(std::optional<diagnosis::FailureDiagnosis> diagnosis);
  std::optional<diagnosis::FailureDiagnosis> active_diagnosis() const;

  // Any whole-file attempt, stream, segment or disk writer running (lock-free).
  bool transfers_active() const;

  // The next snapshot number (0 first, wrapping).
  uint32_t next_seq() { return seq_.fetch_add(1); }

  // Samples the received bytes at `now` and gives the speed in bytes per second over the last
  // 1.5 s at most: 0 while nothing runs (the window is emptied) and while the oldest sample is
  // younger than 200 ms.
  double sample_speed(std::chrono::steady_clock::time_point now);

 private:
  mutable std::mutex samples_mu_;  // guards: samples_
  std::deque<std::pair<std::chrono::steady_clock::time_point, uint64_t>> samples_;
  mutable std::mutex events_mu_;  // guards: events_
  std::deque<TelemetryEvent> events_;
  mutable std::mutex diagnosis_mu_;  // guards: diagnosis_
  std::optional<diagnosis::FailureDiagnosis> diagnosis_;
  std::atomic<uint32_t> seq_{0};
};

// Raises a running counter for as long as it lives; every way out lowers it again.
class ScopedCount {
 public:
  ScopedCount() = default;
  explicit ScopedCount(std::atomic<uint32_t>& counter) : counter_(&counter) { counter_->fetch_add(1); }
  ScopedCount(ScopedCount&& o) noexcept : counter_(o.counter_) { o.counter_ = nullptr; }
  ScopedCount& operator=(ScopedCount&& o) noexcept {
    if (this != &o) {
      reset();
      counter_ = o.counter_;
      o.counter_ = nullptr;
    }
    return *this;
  }
  ~ScopedCount() { reset(); }
  void reset() {
    if (counter_) counter_->fetch_sub(1);
    counter_ = nullptr;
  }

 private:
  std::atomic<uint32_t>* counter_ = nullptr;
};

// Bytes counted in the memory-buffer gauge for as long as it lives (released saturating at 0).
class BufferedBytes {
 public:
  explicit BufferedBytes(TelemetryRecorder* rec = nullptr) : rec_(rec) {}
  BufferedBytes(const BufferedBytes&) = delete;
  BufferedBytes& operator=(const BufferedBytes&) = delete;
  ~BufferedBytes() { release(); }
  void add(uint64_t n) {
    held_ += n;
    if (rec_) rec_->mem_buffer_used_bytes.fetch_add(n);
  }
  void release() {
    if (rec_ && held_) rec_->release_buffered(held_);
    held_ = 0;
  }
  uint64_t held() const { return held_; }

 private:
  TelemetryRecorder* rec_;
  uint64_t held_ = 0;
};
}  // namespace launcher_core::net::telemetry
