// The records the whole download engine shares: one file to fetch (`DownloadItem`), what the caller
// lends a batch (`DownloadContext`), a batch's live counters (`BatchProgress`, `ProgressCredit`,
// `SmallFileStats`, `ProgressSnapshot`), and the results of an attempt, a file and a batch
// (`AttemptOutcome`, `FileOutcome`, `FileFailure`, `BatchOutcome`, `DownloadFailure`).
//
// Outcomes are plain tagged values; only the batch answers an error value. Counters are atomics
// updated from any thread without a lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/jobs/cancel.h"
#include "core/jobs/pause_signal.h"
#include "core/net_diagnosis/diagnosis.h"
#include "core/net/http_client.h"

namespace launcher_core::net::download {

class EngineServices;

using diagnosis::FailureDiagnosis;
using diagnosis::RootCauseKind;

struct DownloadItem {
  std::vector<std::string> urls;  // candidate addresses, the caller's preference first
  std::filesystem::path path;     // the final location
  std::optional<std::string> sha1;  // 40 hex digits, any case
  std::optional<uint64_t> size;
  bool operator==(const DownloadItem&) const = default;
};
std::string debug_string(const DownloadItem& item);

struct FileFailure {
  std::filesystem::path path;
  std::string reason;
  std::optional<DownloadItem> item;
  RootCauseKind cause = RootCauseKind::Unknown;
  std::optional<FailureDiagnosis> diagnosis;
  uint32_t attempts = 1;
  std::optional<uint16_t> last_http_status;
  bool has_resumable_part = false;
  // The local error of the last attempt that the disk failed (a folder, a file name, a write, a
  // move), so that the batch's summary can name a full disk or a name too long.
  std::error_code disk_error;
};
std::string debug_string(const FileFailure& failure);

// The error of a batch. Its text: "下载已取消", or "有 N 个文件下载失败".
struct DownloadFailure {
  enum class Kind { Failed, Cancelled };
  Kind kind = Kind::Failed;
  std::vector<FileFailure> failures;  // Failed: completion order

  std::string display() const;
};

struct BatchOutcome {
  uint64_t downloaded = 0;
  uint64_t skipped = 0;
  uint64_t downloaded_bytes = 0;
  uint64_t reused_bytes = 0;
  uint64_t reused_files = 0;
  bool operator==(const BatchOutcome&) const = default;
};

struct FileOutcome {
  enum class Kind { Downloaded, Skipped, Failed, Cancelled };
  Kind kind = Kind::Cancelled;
  std::optional<FileFailure> failure;  // Failed
};

// One failed attempt; unless a builder says otherwise, no diagnosis, no wait, no status, flags clear.
struct AttemptFailure {
  AttemptFailure() = default;
  explicit AttemptFailure(std::string m, std::optional<FailureDiagnosis> d = std::nullopt)
      : message(std::move(m)), diagnosis(std::move(d)) {}

  std::string message;
  std::optional<FailureDiagnosis> diagnosis;
  std::optional<std::chrono::milliseconds> retry_after;
  std::optional<uint16_t> http_status;
  bool route_retry = false;     // the next attempt asks for the fallback client
  bool count_fallback = false;  // raises the file's fallback count (longer stall time-out)
  bool skip_source = false;     // move to the next address at once when there is one
  std::error_code disk_error;   // set when the disk, not the source, failed the attempt
};

struct AttemptOutcome {
  enum class Kind { Completed, Retry, NextSource, Paused, Cancelled };
  Kind kind = Kind::Cancelled;
  uint64_t bytes = 0;      // Completed: bytes fetched over the network in this attempt
  AttemptFailure failure;  // Retry; NextSource uses message, diagnosis and http_status

  static AttemptOutcome completed(uint64_t bytes);
  static AttemptOutcome retry(AttemptFailure failure);
  static AttemptOutcome retry(std::string message);
  static AttemptOutcome next_source(std::string message, std::optional<FailureDiagnosis> diagnosis = {},
                                    std::optional<uint16_t> http_status = {});
  static AttemptOutcome paused();
  static AttemptOutcome cancelled();
};

// The answer of a segmented attempt (the segmented path plugs in through `EngineHooks`).
struct SegmentedOutcome {
  enum class Kind { Completed, Paused, Cancelled, NextSource, Retry };
  Kind kind = Kind::Cancelled;
  uint64_t bytes = 0;
  std::string message;
  std::optional<std::chrono::milliseconds> delay;
  bool connection_failure = false;
};

// One batch's counters, shared by its executors and its progress reporter.
struct BatchProgress {
  std::atomic<uint64_t> total_files{0};
  std::atomic<uint64_t> expected_bytes{0};
  std::atomic<uint64_t> done_files{0};
  std::atomic<uint64_t> done_bytes{0};
  std::atomic<uint64_t> completed_transfer_bytes{0};
  std::atomic<uint64_t> network_bytes{0};
  std::atomic<uint64_t> fallbacks{0};
  std::atomic<uint64_t> reused_bytes{0};
  std::atomic<uint64_t> reused_files{0};
  std::atomic<bool> dirty{false};

  void mark() { dirty.store(true, std::memory_order_relaxed); }
};

// The bytes one file currently adds to the batch's done bytes.
class ProgressCredit {
 public:
  explicit ProgressCredit(BatchProgress* progress = nullptr) : progress_(progress) {}
  uint64_t credited() const { return credited_.load(); }
  void add(uint64_t n);
  // Makes the credit exactly `n` (the difference goes to the batch).
  void set(uint64_t n);
  // Takes all of it back.
  void take_back() { set(0); }

 private:
  BatchProgress* progress_;
  std::atomic<uint64_t> credited_{0};
};

struct SmallFileStats {
  uint64_t items = 0;
  std::atomic<uint32_t> hedges_started{0};
  // guards: ewma_ms, has_sample
  std::mutex mutex;
  double ewma_ms = 0.0;
  bool has_sample = false;

  void add_sample(double ms);
};

struct ProgressSnapshot {
  uint64_t done_files = 0;
  uint64_t total_files = 0;
  uint64_t done_bytes = 0;
  uint64_t total_bytes = 0;  // max(done_bytes, expected_bytes)
  uint64_t network_bytes = 0;
  uint64_t fallbacks = 0;
  uint64_t reused_bytes = 0;
  uint64_t reused_files = 0;
  bool operator==(const ProgressSnapshot&) const = default;
};
ProgressSnapshot snapshot_of(const BatchProgress& p);

using ProgressCallback = std::function<void(const ProgressSnapshot&)>;

struct EngineHooks;

// What the caller lends a batch (read-only here).
struct DownloadContext {
  // A header sent only to the https hosts it lists (the CurseForge API key).
  std::optional<ScopedHeader> host_header;
  // The client used when there is no network state.
  ClientHandle client;
  // The network stack's services (the network state in the program); none: no limits,
  // telemetry or optional paths.
  std::shared_ptr<EngineServices> net;
  // Files the caller wants in flight (0 reads as 1).
  uint32_t concurrency = 1;
  // The pause signal of the caller's job, when there is a job.
  std::shared_ptr<jobs::PauseSignal> job;
  // Every transfer also holds a permit of the second connection limiter.
  bool extra_permit = false;
  // Seams of the engine (blocking pool, waits, disk writes, the later reuse and segmented
  // paths); none: the defaults.
  std::shared_ptr<const EngineHooks> hooks;
};

}  // namespace launcher_core::net::download
