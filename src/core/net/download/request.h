// The GET of a download: one hop at a time on the transfer loops, walking redirects by hand (at
// most 5; a Location that is not visible ASCII ends the walk with the 3xx as the answer; every
// followed target must pass the redirect rules), with the Range value on every hop and the scoped
// header only for its hosts. The sink sees only the final answer and its body.
#pragma once

#include <optional>
#include <string>

#include "base/asio.h"
#include "core/net/download/runner.h"
#include "core/net/download/transfer_loop.h"

namespace launcher_core::net::download {

struct ExchangeResult {
  TransferResult result;
  // A refused or broken redirect (the text of the failure); the sink saw nothing then.
  std::optional<std::string> refusal;
};

boost::asio::awaitable<ExchangeResult> send_download_request(Runner& run, TransferLoops& loops,
                                                            const TransferRequest& request, TransferSink& sink);

}  // namespace launcher_core::net::download

namespace launcher_core::net::download {

struct ClientChoice {
  ClientHandle client;
  size_t lane = 0;
};
// The largest file the small-file lane takes (fetched whole into memory over one of the four
// multiplexed small-file clients), and the largest a streamed transfer sends over those clients
// rather than over a pooled HTTP/1.1 connection of its own. A lane connection carries only a few
// streams at once (transfer_loop.h), so on a route that holds each connection to a rate many files
// in flight open more connections rather than share four.
inline constexpr uint64_t kLaneFileLimit = 2097152;
inline constexpr uint64_t kSmallClientFileLimit = 1048576;

// Without a network state: the context's client. With one: the fresh-connection client after a
// stall (`route_retry`), one of the four small-file lanes in turn for files of at most
// kSmallClientFileLimit, else the pooled HTTP/1.1 client.
ClientChoice choose_client(const DownloadContext& ctx, std::optional<uint64_t> size, bool route_retry);
// The loops of the context's network state, or the default ones.
TransferLoops& loops_of(const DownloadContext& ctx);

// One permit of the engine-wide connection limiter and, when asked, one of the second limiter.
struct TransferPermits {
  Permit first;
  Permit second;
};
boost::asio::awaitable<std::optional<TransferPermits>> acquire_transfer_permits(Runner& run, EngineServices& net,
                                                                               bool extra_permit);
std::optional<TransferPermits> try_acquire_transfer_permits(EngineServices& net, bool also_second);

}  // namespace launcher_core::net::download
