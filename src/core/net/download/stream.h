// The streaming transfer: one attempt fetches one file from one address over one connection, into
// the file's `.part` through a 256 KiB buffer or, for small bodies, into memory (at most 1 MiB,
// holding a permit of the small-file limiter). A `.part` left by an earlier attempt is continued
// with a ranged GET, accepted only when the answer's Content-Range starts where the `.part` ends
// (otherwise the attempt starts again from zero). A fresh download is hashed while it arrives; a
// stall watchdog, the bandwidth bucket, pause and cancellation act on the body; a complete body
// goes to the finishing step.
#pragma once

#include <cstdint>
#include <string>

#include "base/asio.h"
#include "core/net/download/records.h"
#include "core/net/download/runner.h"

namespace launcher_core::net::download {

boost::asio::awaitable<AttemptOutcome> stream_transfer(Runner& run, const DownloadContext& ctx, const std::string& url,
                                                      const DownloadItem& item, ProgressCredit& credit,
                                                      BatchProgress& batch, bool route_retry,
                                                      uint64_t fallback_count);

// 10 s for a fallback count of 0, 15 s for 1, 20 s from 2 on.
std::chrono::milliseconds stall_timeout_for(uint64_t fallback_count);

// "bytes <first>-<last>/<total>": whether it continues a `.part` of `offset` bytes and agrees
// with the known size.
bool content_range_continues(const std::optional<std::string>& value, uint64_t offset,
                             const std::optional<uint64_t>& size);

}  // namespace launcher_core::net::download
