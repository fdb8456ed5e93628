// What the runtime installation needs of the download engine: one batch of files, each fetched to
// its path and checked against its size and SHA-1, with progress, cancellation and one outcome
// per file. The caller builds the batch function from its download context (settings, network
// stack, job handle for pause), so the installation itself knows nothing of the engine.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/jobs/cancel.h"
#include "core/jobs/job_center.h"
#include "core/jobs/receipts.h"
#include "core/net/download_progress.h"

namespace launcher_core::java::runtime {

// One runtime file for the engine.
struct RuntimeDownload {
  std::vector<std::string> urls;  // candidates, tried in order
  std::filesystem::path path;     // where the file ends up
  std::optional<std::string> sha1;
  std::optional<uint64_t> size;
};

// One file that failed in a batch.
struct FileFailure {
  std::filesystem::path path;
  std::string reason;
  jobs::FailedFile receipt;  // what the task center keeps of this failure
};

// The engine's failure as the installation's error carries it.
struct DownloadFailure {
  enum class Kind { Failed, Cancelled };
  Kind kind = Kind::Failed;
  std::vector<FileFailure> files;  // Failed: one per failed file
  jobs::RefetchItemsPtr items;     // the failed files as the engine can fetch them again (may be none)
};

using DownloadProgressSink = std::function<void(const net::DownloadProgress&)>;

// Makes every item exist, verified, at its path; a cancellation wins over failures.
using BatchDownloader = std::function<Status<DownloadFailure>(
    const std::vector<RuntimeDownload>&, const jobs::CancelToken&, const DownloadProgressSink&)>;

// Gives a job its batch (the job's pause and cancellation apply to the transfers).
class BatchSource {
 public:
  virtual ~BatchSource() = default;
  virtual BatchDownloader for_job(jobs::JobHandle& job) const = 0;
};

}  // namespace launcher_core::java::runtime
