// The whole-body fetch: one GET for one small file of known size whose body is read completely
// into memory and checked there (length, then SHA-1 or the structure check), before anything is
// written. The small-file lane runs it, twice when it hedges, and hands the winner's body to the
// in-memory finishing step. It never writes a file and never answers `Completed` or `Paused`.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <variant>

#include "base/asio.h"
#include "core/net/download/records.h"
#include "core/net/download/runner.h"

namespace launcher_core::net::download {

struct WholeBody {
  std::string bytes;
};

// `client` and `lane` are the lane's choice; `received` is shared with the lane (its hedge test);
// `cancel` (none: the batch's token) aborts this one request.
boost::asio::awaitable<std::variant<WholeBody, AttemptOutcome>> fetch_whole_body(
    Runner& run, const DownloadContext& ctx, ClientHandle client, size_t lane, const std::string& url,
    const DownloadItem& item, uint64_t expected_size, BatchProgress& batch, std::atomic<uint64_t>& received,
    const jobs::CancelToken* cancel = nullptr);

}  // namespace launcher_core::net::download
