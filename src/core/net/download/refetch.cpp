#include "core/net/download/refetch.h"

#include <nlohmann/json.hpp>

#include "core/net/download/batch.h"
#include "core/net/download/services.h"
#include "core/net/telemetry_recorder.h"

namespace launcher_core::net::download {

net::DownloadProgress to_download_progress(const ProgressSnapshot& s) {
  return {s.done_files, s.total_files, s.done_bytes, s.total_bytes, s.network_bytes, s.fallbacks, s.reused_bytes,
          s.reused_files};
}

ProgressCallback job_progress(jobs::JobHandle& handle, ShownText label) {
  return [&handle, label = std::move(label)](const ProgressSnapshot& s) {
    handle.report(download_progress_report(label, to_download_progress(s)));
  };
}

std::vector<jobs::FailedFile> to_failed_files(const std::vector<FileFailure>& failures) {
  std::vector<jobs::FailedFile> out;
  out.reserve(failures.size());
  for (const auto& f : failures) {
    jobs::FailedFile ff;
    ff.diagnosis = f.diagnosis;
    ff.cause_unknown = f.cause == RootCauseKind::Unknown;
    out.push_back(std::move(ff));
  }
  return out;
}

jobs::RefetchItemsPtr failed_items(const std::vector<FileFailure>& failures) {
  std::vector<DownloadItem> items;
  for (const auto& f : failures)
    if (f.item) items.push_back(*f.item);
  if (items.empty()) return nullptr;
  return std::make_shared<const FailedItems>(std::move(items));
}

void run_refetch_job(const RefetchDeps& deps, jobs::RefetchJob job) {
  std::vector<DownloadItem> items;
  // Only the engine makes the lists it gets back here.
  if (const auto* mine = dynamic_cast<const FailedItems*>(job.items.get())) items = mine->items();
  DownloadContext ctx = deps.context_for(job.handle);
  if (!ctx.job) ctx.job = job.handle.pause_signal();
  auto progress = job_progress(job.handle, job.label);
  ProgressSnapshot initial;
  initial.total_files = items.size();
  for (const auto& i : items) initial.total_bytes += i.size.value_or(0);
  progress(initial);
  auto result = download_all(items, ctx, job.handle.cancel_token(), progress);
  jobs::RefetchOutcome outcome;
  if (!result) {
    if (result.error().kind == DownloadFailure::Kind::Cancelled) outcome.cancelled = true;
    else {
      outcome.failures = to_failed_files(result.error().failures);
      outcome.items = failed_items(result.error().failures);
    }
    if (ctx.net) {
      for (const auto& f : result.error().failures)
        if (f.diagnosis) {
          ctx.net->telemetry().set_active_diagnosis(f.diagnosis);
          break;
        }
    }
  }
  auto active = [net = ctx.net]() -> std::optional<FailureDiagnosis> {
    return net ? net->telemetry().active_diagnosis() : std::nullopt;
  };
  const auto starters = deps.starters.lock();
  if (!starters) {
    job.handle.finish_cancelled();  // the program is going away
    return;
  }
  jobs::finish_refetch_job(*deps.center, *starters, std::move(job), outcome, active);
}

jobs::RefetchRunner make_refetch_runner(RefetchDeps deps) {
  auto shared = std::make_shared<RefetchDeps>(std::move(deps));
  return [shared](jobs::RefetchJob job) {
    auto holder = std::make_shared<jobs::RefetchJob>(std::move(job));
    shared->spawn([shared, holder] { run_refetch_job(*shared, std::move(*holder)); });
  };
}

}  // namespace launcher_core::net::download
