// The transfer loops: a few threads, each driving one libcurl multi handle, on which every HTTP
// exchange of the download engine runs. Thousands of transfers share them; each loop keeps its
// own connection cache (HTTP/2 streams to a host share a connection, at most three on one, more
// opening further connections; HTTP/1.1 connections are kept and reused), so a "lane" of the
// client pool is a loop. Transfers of HTTP/1.1-only clients
// run on loops of their own: libcurl must never be offered a connection of the other kind.
//
// A transfer is one request (a hop: redirects are walked by the caller) and a sink that receives
// the response head and body pieces on the loop thread and may stop the transfer at any point.
// The loop also watches each transfer: the job's cancellation and pause end it, a body that stops
// flowing for the stall time-out ends it, and the global bandwidth bucket is charged for every
// piece (a transfer that owes the bucket stops receiving until its debt is paid). A body that
// trickles ends as a stall too: over a window of three stall time-outs (time held by the bucket
// not counted) it must average at least 512 bytes a second. A body above that floor is never cut
// for being slow, whatever its length. A body of no known length (the response announces none and
// the caller expects none, or expects 0) ends as TooLong before it passes the request's cap, so
// that an endless body stays bounded on disk. After `done` has run, the loop never touches the
// sink again.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "core/jobs/cancel.h"
#include "core/jobs/pause_signal.h"
#include "core/net/http_client.h"

namespace launcher_core::net::throttle {
class TokenBucket;
}

namespace launcher_core::net::download {

// The most a body of no known length may bring: the 4 GB that an archive may unpack to at most,
// more than any single game, pack or content file.
inline constexpr uint64_t kUnknownLengthBodyCap = 4'294'967'296ull;

struct ResponseHead {
  uint16_t status = 0;
  std::vector<Header> headers;
  std::string url;  // the URL that answered
  bool http2 = false;
  std::optional<uint64_t> content_length;  // the body's exact length when announced

  std::optional<std::string> header(std::string_view name) const;
};

// Called on the loop thread.
class TransferSink {
 public:
  virtual ~TransferSink() = default;
  // The final response head (interim 1xx answers are skipped). False stops the transfer.
  virtual bool on_head(const ResponseHead& head) = 0;
  // The next piece of the body. False stops the transfer.
  virtual bool on_data(const char* data, size_t size) = 0;
};

struct TransferRequest {
  ClientHandle client;
  HttpRequest request;  // one hop: the URL, headers (a Range), the scoped header
  size_t lane = 0;      // the loop, modulo the number of loops
  jobs::CancelToken cancel;
  std::shared_ptr<jobs::PauseSignal> pause;  // none: never paused
  // The longest wait for the next body bytes once the head has arrived; 0: none.
  std::chrono::milliseconds stall_timeout{0};
  // The body's length when the response announces none (the size the caller expects).
  std::optional<uint64_t> expected_length;
  // The most body bytes taken when neither the response nor the caller gives a length.
  uint64_t unknown_length_cap = kUnknownLengthBodyCap;
  std::shared_ptr<throttle::TokenBucket> bucket;  // none: unlimited
};

struct TransferResult {
  enum class End {
    Done,       // the response ended normally
    Failed,     // the exchange broke (no response, or the body stream failed)
    Stopped,    // the sink stopped it
    Stalled,    // no body bytes within the stall time-out, or below the floor rate
    TooLong,    // a body of no known length reached the cap (the piece past it was not handed on)
    Paused,     // the job was paused
    Cancelled,  // the job was cancelled, or the loops shut down
  };
  End end = End::Cancelled;
  std::optional<TransportError> error;  // Failed
  bool head_received = false;
};

class TransferLoops {
 public:
  // `clock` times the stall watchdog and the bucket waits (tests pass a manual clock).
  explicit TransferLoops(const Clock& clock, size_t lanes = 4, size_t http1_loops = 2);
  ~TransferLoops();  // ends what still runs as Cancelled and joins the threads
  TransferLoops(const TransferLoops&) = delete;
  TransferLoops& operator=(const TransferLoops&) = delete;

  size_t size() const;
  // Starts a transfer; `done` runs exactly once, on a loop thread.
  void start(TransferRequest request, TransferSink* sink, std::function<void(TransferResult)> done);
  // Transfers running or waiting to start (all loops).
  size_t active() const;

 private:
  struct Loop;
  std::vector<std::unique_ptr<Loop>> loops_;   // negotiated HTTP versions (HTTP/2 lanes)
  std::vector<std::unique_ptr<Loop>> http1_;   // HTTP/1.1-only clients
};

// The loops of code that has no network state (started on first use, system clock).
TransferLoops& default_transfer_loops();

}  // namespace launcher_core::net::download
