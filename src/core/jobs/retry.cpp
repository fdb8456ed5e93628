/*
 * Runs ended jobs again, either whole from their stored recipe or just for the files that failed.
 * A registry maps each recipe kind to a starter, and the same path serves both a dry check and a
 * real start. Retries check first, start the new job next, and only then drop the old entry and
 * its receipt, so a refusal leaves the old job in place. A refetch job ends in finish_refetch_job,
 * which may start the recipe's job in turn.
 */
#include "core/jobs/retry.h"

#include "core/jobs/detail.h"
#include "core/redact.h"

namespace launcher_core::jobs {

JobError JobError::not_found() {
  return {Kind::NotFound, "jobs.not_found", "找不到这个任务，可能已经清掉了", std::nullopt};
}
JobError JobError::not_retryable() {
  return {Kind::NotRetryable, "jobs.not_retryable", "只有失败或取消的任务能重试", std::nullopt};
}
// Shares its code with not_retryable and retry_unavailable, so code that must tell the three apart
// has to compare `kind`, as retry_failed_files does.
JobError JobError::no_recipe() {
  return {Kind::NoRecipe, "jobs.not_retryable", "这个任务不能重试，请重新操作一次", std::nullopt};
}
JobError JobError::retry_unavailable() {
  return {Kind::RetryUnavailable, "jobs.not_retryable",
          "这类任务在当前版本还不能重试，请重新操作一次", std::nullopt};
}
JobError JobError::already_running(const JobAlreadyRunning& refusal) {
  return {Kind::AlreadyRunning, "job.already_running",
          "这件事已经在进行中了，可以在任务中心查看进度",
          redact::redact("同一个任务正在进行中（" + refusal.key + "）")};
}

void RetryStarters::add_erased(std::string kind, Erased starter) {
  std::lock_guard lock(mutex_);
  // Replaces an existing starter, so the last registration for a kind wins.
  starters_.insert_or_assign(std::move(kind), std::move(starter));
}

bool RetryStarters::has(std::string_view kind) const {
  std::lock_guard lock(mutex_);
  return starters_.find(kind) != starters_.end();
}

void RetryStarters::set_refetch_runner(RefetchRunner runner) {
  std::lock_guard lock(mutex_);
  refetch_ = std::move(runner);
}

RefetchRunner RetryStarters::refetch_runner() const {
  std::lock_guard lock(mutex_);
  // Returned as a copy, so the caller runs it without holding the registry's mutex.
  return refetch_;
}

Result<std::string, JobError> RetryStarters::call(const JsonValuePtr& stored, bool run) const {
  auto kind = stored_retry_kind(stored);
  if (!kind) return err(JobError::no_recipe());
  // Copied out under the lock so that a concurrent registration cannot replace it while it runs.
  // It stays empty when the kind is not found, which the test after the block turns into a
  // refusal.
  Erased starter;
  {
    std::lock_guard lock(mutex_);
    auto it = starters_.find(*kind);
    if (it != starters_.end()) starter = it->second;
  }
  if (!starter) return err(JobError::retry_unavailable());
  return starter(stored, run);  // outside the lock: a starter may register or start anything
}

Result<std::string, JobError> RetryStarters::start(const JsonValuePtr& stored) const {
  return call(stored, true);
}

std::optional<JobError> RetryStarters::check(const JsonValuePtr& stored) const {
  // With `run` false the registered wrapper reads the recipe and gives an empty id without calling
  // the starter. A pass therefore says nothing about refusals that the starter itself may give.
  auto checked = call(stored, false);
  if (checked) return std::nullopt;
  return std::move(checked.error());
}

Result<std::string, JobError> retry_job(JobCenter& center, const RetryStarters& starters,
                                        const std::string& id,
                                        const std::function<void()>& on_retried) {
  auto entry = center.find_job_entry(id);
  if (!entry) return err(JobError::not_found());
  auto state = entry->job.state;
  // Names the states that are refused, so a state added to JobState later would count as retryable
  // until it is listed here.
  if (state == JobState::Running || state == JobState::Paused || state == JobState::Succeeded)
    return err(JobError::not_retryable());
  if (!entry->retry) return err(JobError::no_recipe());
  if (auto refused = starters.check(entry->retry)) return err(std::move(*refused));
  detail::log_info("重试任务", {{"job", id}, {"title", entry->job.title}});
  auto started = starters.start(entry->retry);
  // The check above does not rule this out: the starter can still refuse. The old entry and
  // receipt are then kept, and on_retried does not run.
  if (!started) return started;
  center.remove_job_entry(id);
  center.receipts().remove(id);
  if (on_retried) on_retried();
  return started;
}

Result<std::string, JobError> retry_failed_files(JobCenter& center, const RetryStarters& starters,
                                                 const RefetchRunner& runner,
                                                 const std::string& id,
                                                 const std::function<void()>& on_retried) {
  // This is a copy, so the items remain usable after the stored receipt is removed further down.
  auto receipt = center.receipts().get(id);
  if (!receipt || !receipt->items || receipt->items->size() == 0)
    return retry_job(center, starters, id, on_retried);
  auto entry = center.find_job_entry(id);
  if (!entry) return err(JobError::not_found());
  // Tested before start_job, since a job started without a runner would have no body to finish it.
  if (!runner) return err(JobError::retry_unavailable());
  // A recipe that does not read is dropped: the refetch job then ends with its files.
  JsonValuePtr recipe = entry->retry;
  // Only an unreadable or absent recipe is dropped. One whose kind has no starter is kept, and
  // finish_refetch_job then fails the job when it tries to start it after the files are in.
  if (auto refused = starters.check(recipe); refused && refused->kind == JobError::Kind::NoRecipe)
    recipe = nullptr;
  JobStartOptions options;
  options.instance_id = entry->job.instance_id;
  options.icon_url = entry->job.icon_url;
  options.source = entry->job.source;
  // The new job carries the old recipe as well, so it can be retried after the old entry is gone.
  options.retry = entry->retry;
  // No claim: the history keeps no claims, so the first job's is not known here.
  auto handle = center.start_job(refetch_key(id),
                                 ShownText(refetch_title(receipt->failed_count, entry->job.title),
                                           refetch_title_text(receipt->failed_count, entry->job.title,
                                                              entry->job.title_text)),
                                 ProgressUnit::Bytes, std::move(options));
  // A refusal returns before anything is removed, so the old entry and its receipt can be used for
  // another try.
  if (!handle) return err(JobError::already_running(handle.error()));
  // Taken now because the handle is moved into the RefetchJob below.
  std::string new_id = handle->id();
  center.remove_job_entry(id);
  center.receipts().remove(id);
  if (on_retried) on_retried();
  runner(RefetchJob{std::move(*handle), std::move(receipt->items), refetch_label(receipt->label),
                    std::move(recipe)});
  return new_id;
}

void finish_refetch_job(JobCenter& center, const RetryStarters& starters, RefetchJob job,
                        const RefetchOutcome& outcome,
                        const std::function<std::optional<net::diagnosis::FailureDiagnosis>()>& active_diagnosis) {
  JobHandle& h = job.handle;
  // Cancellation comes first: a cancelled batch stores no receipt and does not start the recipe,
  // even if it also lists failures.
  if (h.is_cancelled() || outcome.cancelled) return h.finish_cancelled();
  if (!outcome.failures.empty()) {
    // Stored under this job's own id, so a further retry_failed_files on it fetches just what is
    // still missing. For example, if 5 files were refetched and 2 still fail, the next round can
    // ask for at most those 2.
    auto stored = center.receipts().store(h.id(), job.label, outcome.items, outcome.failures,
                                          center.clock().now_unix_ms());
    std::optional<net::diagnosis::FailureDiagnosis> diagnosis = stored.diagnosis;
    // Asked for only when no failure brought a diagnosis and the first one's cause is known.
    // Without a callback the job ends with none.
    if (!diagnosis && stored.use_active_diagnosis && active_diagnosis) diagnosis = active_diagnosis();
    ShownText said("仍有 " + std::to_string(outcome.failures.size()) + " 个文件下载失败",
                   local_text("jobText.error.filesFailed", {{"count", std::to_string(outcome.failures.size())}}));
    // Only the wording changes; the failed count, diagnosis and receipt stay as worked out above.
    if (outcome.stage_taken)
      said = ShownText("启动器的暂存文件夹被换成了链接或挂载点，没有往里面放任何东西。把它删掉再试",
                       local_text("error.backend.folder.stage_taken"));
    return h.finish(JobState::Failed, std::move(said), stored.failed_count, std::move(diagnosis));
  }
  if (!job.recipe) return h.finish(JobState::Succeeded);
  // Started while this job is still unfinished, because the result decides how it ends: success
  // once the next job is running, failure with the refusal's text otherwise.
  auto started = starters.start(job.recipe);
  if (started) return h.finish(JobState::Succeeded);
  detail::log_warn("补齐失败文件后继续执行后续步骤失败", {{"code", started.error().code},
                                                         {"message", started.error().message},
                                                         {"job", h.id()}});
  // The wording key is built from the code: "jobs.not_retryable" gives
  // "error.backend.jobs.not_retryable".
  h.fail(ShownText(started.error().message, local_text("error.backend." + started.error().code)));
}

}  // namespace launcher_core::jobs
