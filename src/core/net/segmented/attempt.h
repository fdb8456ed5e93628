// The shared inside of one segmented attempt: what the scheduler and its segment workers (all
// coroutines on the batch's thread) share, the reports the workers send back, and the sinks that
// write ranged answers into segment files on the transfer loops' threads. Internal to the
// segmented path.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/asio.h"
#include "core/fs/sha1.h"
#include "core/jobs/cancel.h"
#include "core/net/download/executor.h"
#include "core/net/download/records.h"
#include "core/net/download/runner.h"
#include "core/net/segmented/plan.h"
#include "core/net/segmented/sidecar.h"
#include "core/net/segmented/trail.h"

namespace launcher_core::net::segmented {

namespace asio = boost::asio;
using download::DownloadContext;
using download::EngineServices;
using download::DownloadItem;
using download::Runner;
using download::SegmentedOutcome;

// How one worker ended (or why the probe's answer was refused).
struct SegmentFailure {
  enum class Kind { Retry, Fatal, Paused, Cancelled };
  Kind kind = Kind::Retry;
  std::string message;
  std::optional<std::chrono::milliseconds> delay;
  bool connection_failure = false;
};

struct SegmentReport {
  uint32_t id = 0;
  bool finished = false;  // else `failure`
  uint64_t bytes = 0;
  SegmentFailure failure;
  // The probe's answer was judged before any worker ran: the attempt's outcome.
  std::optional<SegmentedOutcome> verdict;
};

// The probe's answer was accepted: its validators and URL; `whole` when the server ignored the
// range and the file streams whole into segment file 0.
struct HeadAccepted {
  std::string final_url;
  std::optional<std::string> etag;
  std::optional<std::string> last_modified;
  bool whole = false;
};

struct Attempt {
  Attempt(Runner& r, const download::SegmentedCall& call, EngineServices& n);
  ~Attempt();

  Runner& run;
  const DownloadContext& ctx;
  const DownloadItem& item;
  EngineServices& net;
  download::ProgressCredit& credit;
  download::BatchProgress& batch;
  const std::string* ctx_url;  // the address of this attempt
  uint64_t total = 0;
  bool resumed = false;
  // Requests ask for windows (more than one connection may serve the file), else for the rest.
  bool windowed = false;
  // A fresh file with a known SHA-1 fills in offset order (windows taken from the front), so that
  // `trail` can hash it while it downloads.
  bool front = false;
  std::shared_ptr<TrailDigest> trail;
  std::optional<PartMeta> saved;

  std::shared_ptr<SegmentTable> table;
  std::string final_url;
  std::optional<std::string> etag;
  std::optional<std::string> last_modified;

  // Range 0 arrives as one uninterrupted stream: its running digest is handed to the assembly.
  std::atomic<bool> head_intact{false};
  std::mutex head_mu;  // guards: head_sha
  std::optional<fs::Sha1> head_sha;

  std::atomic<uint64_t> byte_counter{0};
  jobs::CancelToken child;  // stops every worker; fired when the job's token fires

  // The whole-body fallback's result (set by the probe worker).
  uint64_t whole_received = 0;
  std::optional<std::string> whole_sha1;

  // Events for the scheduler (batch thread only).
  std::deque<SegmentReport> reports;
  std::optional<HeadAccepted> head;
  asio::steady_timer wake;
  size_t running = 0;  // worker coroutines not yet returned

  void report(SegmentReport r);
  void stop_workers() { child.cancel(); }

 private:
  uint64_t parent_callback_ = 0;
};

// Starts a worker coroutine for `segment` (the probe when `probe` is set).
void spawn_worker(Attempt& a, SegmentPtr segment, bool fresh_connection, bool probe);

}  // namespace launcher_core::net::segmented
