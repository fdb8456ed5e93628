// Retrying jobs. A starter that can be repeated stores its call with the job as a retry recipe
// (recipe.h: a record of its own module under a kind name of its own); the task center's retry
// hands the stored recipe to the starter registered under its kind in `RetryStarters`, which
// reads it as the record that starter takes. A recipe whose kind has no starter is refused with
// a clear error; one that does not read as its record cannot be retried.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/jobs/job_center.h"
#include "core/jobs/recipe.h"
#include "core/jobs/records.h"
#include "base/result.h"

namespace launcher_core::jobs {

// The error of the task center's job operations; `code` and `message` are what the interface gets.
// A starter returns its own refusals as `Starter` errors with its own code and text.
struct JobError {
  enum class Kind { NotFound, NotRetryable, NoRecipe, RetryUnavailable, AlreadyRunning, Starter };
  Kind kind = Kind::Starter;
  std::string code;
  std::string message;
  std::optional<std::string> detail;
  // The values the interface's wording of `code` fills in (a starter's refusal keeps them).
  std::map<std::string, std::string> text_args{};

  static JobError not_found();
  static JobError not_retryable();      // running, paused or succeeded
  static JobError no_recipe();          // no recipe, or one that does not read
  static JobError retry_unavailable();  // no starter registered for the recipe's kind
  // "job.already_running" with the key in the (redacted) detail.
  static JobError already_running(const JobAlreadyRunning& refusal);
};

// The body of the job that fetches the failed files of an earlier job again.
struct RefetchJob {
  JobHandle handle;
  RefetchItemsPtr items;  // the download engine's own list (see RefetchItems)
  ShownText label;
  JsonValuePtr recipe;    // the stored recipe to run once the files are in place, or none
};
using RefetchRunner = std::function<void(RefetchJob)>;

// Starts the job a recipe of record type R describes and gives its id.
template <class R>
using RecipeStarter = std::function<Result<std::string, JobError>(const R&)>;

// The starters of the subsystems, by recipe kind. Each subsystem registers its own:
//   starters.add<java::RetryJava>(std::string(java::kJavaRecipe), start_java_download);
class RetryStarters {
 public:
  // Registers (or replaces) the starter of `kind`; its recipes are read as R (read_retry_recipe).
  template <json::Record R>
  void add(std::string kind, RecipeStarter<R> starter) {
    add_erased(std::move(kind), [starter = std::move(starter)](const JsonValuePtr& stored,
                                                               bool run) -> Result<std::string, JobError> {
      auto recipe = read_retry_recipe<R>(stored);
      if (!recipe) return err(JobError::no_recipe());
      if (!run) return std::string();
      return starter(*recipe);
    });
  }
  bool has(std::string_view kind) const;

  // Starts the job of a stored recipe: `no_recipe` for none or one without a text "kind" or that
  // does not read as its kind's record, `retry_unavailable` for a kind without a starter, else
  // what the starter gives.
  Result<std::string, JobError> start(const JsonValuePtr& stored) const;
  // The refusal `start` would give before reaching the starter, or none.
  std::optional<JobError> check(const JsonValuePtr& stored) const;

  // The body of refetch jobs (the download engine registers it).
  void set_refetch_runner(RefetchRunner runner);
  RefetchRunner refetch_runner() const;

 private:
  // Reads the stored recipe and, with `run`, starts it (else gives an empty id).
  using Erased = std::function<Result<std::string, JobError>(const JsonValuePtr&, bool run)>;
  void add_erased(std::string kind, Erased starter);
  Result<std::string, JobError> call(const JsonValuePtr& stored, bool run) const;

  mutable std::mutex mutex_;  // guards: starters_, refetch_
  std::map<std::string, Erased, std::less<>> starters_;
  RefetchRunner refetch_;
};

// Runs a failed, cancelled or interrupted job again from its recipe as a new job that replaces
// the old history entry (and discards the old job's partial-failure receipt). `on_retried` runs
// after a successful start (the network status clears its failure card there).
Result<std::string, JobError> retry_job(JobCenter& center, const RetryStarters& starters,
                                        const std::string& id,
                                        const std::function<void()>& on_retried = {});

// What the refetch job's download batch ended with.
struct RefetchOutcome {
  bool cancelled = false;            // the batch reported a cancellation
  RefetchItemsPtr items;             // files still failing that can be fetched again
  std::vector<FailedFile> failures;  // every file still failing
  // A file failed because its stage folder, or a folder the first job made in it, is no longer the
  // launcher's own (a link or a mount put there): told so, not as a failed download.
  bool stage_taken = false;
};

// Ends a refetch job from its batch's outcome: cancelled; failed with "仍有 N 个文件下载失败" (or,
// where a stage folder was taken, the stage's "folder.stage_taken" text) and a new receipt under
// its own id; succeeded; or, when a recipe came with it, succeeded once the
// recipe's job has started (failed with the starter's message when it cannot start).
// `active_diagnosis` gives the diagnosis the network status shows (for failures without one).
void finish_refetch_job(JobCenter& center, const RetryStarters& starters, RefetchJob job,
                        const RefetchOutcome& outcome,
                        const std::function<std::optional<net::diagnosis::FailureDiagnosis>()>& active_diagnosis = {});

// Fetches only the failed files of a job (from its partial-failure receipt) in a new job, then
// lets that job run the recipe; without a receipt it is `retry_job`. `runner` spawns the new
// job's body; none means the download engine is not there and such retries are refused.
Result<std::string, JobError> retry_failed_files(JobCenter& center, const RetryStarters& starters,
                                                 const RefetchRunner& runner,
                                                 const std::string& id,
                                                 const std::function<void()>& on_retried = {});

}  // namespace launcher_core::jobs
