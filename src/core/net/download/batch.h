// Batches: `download_all` makes every item of a list exist, verified, at its path. It starts the
// files largest first, keeps as many in flight as the context or the network state allows, reports
// progress at most every 100 ms (only after a change), and answers the summary or, when any file
// could not be obtained, every failure in completion order; a cancellation wins over failures.
//
// The call blocks the calling thread (a job's body) while the batch runs; the transfers share the
// engine's transfer loops, and file work runs on the blocking pool, so a batch of thousands of
// files holds no thread per file.
#pragma once

#include <vector>

#include "base/result.h"
#include "core/jobs/cancel.h"
#include "core/net/download/records.h"

namespace launcher_core::net::download {

Result<BatchOutcome, DownloadFailure> download_all(const std::vector<DownloadItem>& items, const DownloadContext& ctx,
                                                   const jobs::CancelToken& cancel, const ProgressCallback& progress);

// Indices of the items by expected size, largest first (unknown counts 0); stable.
std::vector<size_t> sort_downloads_by_size(const std::vector<DownloadItem>& items);

// The files in flight: the context's concurrency (0 as 1); with a network state in automatic
// concurrency mode, at least its connection limit.
size_t batch_concurrency(const DownloadContext& ctx);

}  // namespace launcher_core::net::download
