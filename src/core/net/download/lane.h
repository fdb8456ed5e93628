// The small-file lane: one attempt at one file of known size up to kLaneFileLimit (2 MiB,
// request.h), fetched whole into memory over one of the pool's four small-file clients in turn
// and written once by the in-memory finishing step. When the body is not complete within a deadline taken from the batch's own
// recent small-file times and the batch is down to its last few files, a second request for the
// same address goes out over a new HTTP/1.1 connection and whichever finishes first wins (tail
// hedging; at most one per attempt and four per batch). The lane declines at once, without side
// effects, when it cannot take the file; the stream path then runs the same attempt.
#pragma once

#include <optional>

#include "base/asio.h"
#include "core/net/download/executor.h"
#include "core/net/download/records.h"
#include "core/net/download/runner.h"

namespace launcher_core::net::download {

boost::asio::awaitable<std::optional<AttemptOutcome>> run_small_file_lane(Runner& run, const LaneCall& call);

// The permits of the lane's memory for a body of `size` bytes: 1 up to 1 MiB, else 2.
size_t lane_permits_for(uint64_t size);
// The batch is in its tail: at most four of its files are not done yet (and at least two are).
bool batch_in_tail(uint64_t done, uint64_t total);

}  // namespace launcher_core::net::download
