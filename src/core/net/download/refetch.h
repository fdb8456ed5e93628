// The download engine's side of the task center: the body of the job that fetches the failed
// files of an earlier job again (`jobs_retry_failed`), the conversion of a batch's failures into
// the records the partial-failure receipts keep, and progress reporting to a job.
#pragma once

#include <functional>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/jobs/job_center.h"
#include "core/jobs/retry.h"
#include "core/net/download/hooks.h"
#include "core/net/download/records.h"
#include "core/net/download_progress.h"

namespace launcher_core::net::download {

// The job's view of a batch's progress.
net::DownloadProgress to_download_progress(const ProgressSnapshot& s);
// A progress callback that reports to the job under `label`.
ProgressCallback job_progress(jobs::JobHandle& handle, ShownText label);

// The engine's list of failed files a receipt keeps, so they can be fetched again. Each file by
// its real path; one that was written through a held stage folder (fs/stage.h) with that folder's
// real path, which a refetch holds again before it writes there.
class FailedItems final : public jobs::RefetchItems {
 public:
  explicit FailedItems(std::vector<DownloadItem> items, std::vector<std::optional<std::filesystem::path>> stages = {})
      : items_(std::move(items)), stages_(std::move(stages)) {
    stages_.resize(items_.size());
  }
  size_t size() const override { return items_.size(); }
  const std::vector<DownloadItem>& items() const { return items_; }
  // The held stage folder each item lies in (parallel to `items`), none for a plain path.
  const std::vector<std::optional<std::filesystem::path>>& stages() const { return stages_; }

 private:
  std::vector<DownloadItem> items_;
  std::vector<std::optional<std::filesystem::path>> stages_;
};

// What a receipt keeps of each failure (its diagnosis as JSON, whether the cause is known).
std::vector<jobs::FailedFile> to_failed_files(const std::vector<FileFailure>& failures);
// The failures that name a downloadable item, as the list a receipt keeps (none when no failure
// names one).
jobs::RefetchItemsPtr failed_items(const std::vector<FileFailure>& failures);

struct RefetchDeps {
  std::shared_ptr<jobs::JobCenter> center;
  // Weak: the starters keep the runner that holds these.
  std::weak_ptr<jobs::RetryStarters> starters;
  // The download context of a job (its network state, client, concurrency, pause signal).
  std::function<DownloadContext(const jobs::JobHandle&)> context_for;
  // Runs the job's body as a detached task (the task pool).
  Poster spawn;
};

// The body of refetch jobs: downloads the receipt's items under its label, then ends the job with
// `finish_refetch_job` (cancelled; failed with a new receipt; succeeded, or the recipe's job
// started). Register it with `RetryStarters::set_refetch_runner`.
jobs::RefetchRunner make_refetch_runner(RefetchDeps deps);
// The same body, run on the calling thread (the runner spawns it).
void run_refetch_job(const RefetchDeps& deps, jobs::RefetchJob job);

}  // namespace launcher_core::net::download
