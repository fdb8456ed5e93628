#include "core/net/download/refetch.h"

#include <map>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/fs/beneath.h"
#include "core/fs/stage.h"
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

namespace {

using Stages = std::vector<std::optional<std::filesystem::path>>;

// The items of `failures` by their real paths, each with the held stage folder it was written
// through (while that hold lives); appended to `items` and `stages`.
void add_failed(const std::vector<FileFailure>& failures, std::vector<DownloadItem>& items, Stages& stages) {
  for (const auto& f : failures) {
    if (!f.item) continue;
    DownloadItem item = *f.item;
    auto stage = fs::held_stage_of(item.path);
    item.path = fs::named_path(item.path);
    if (fs::is_descriptor_path(item.path)) continue;  // its hold is gone: nowhere to write it again
    items.push_back(std::move(item));
    stages.push_back(std::move(stage));
  }
}

jobs::RefetchItemsPtr items_of(std::vector<DownloadItem> items, Stages stages) {
  if (items.empty()) return nullptr;
  return std::make_shared<const FailedItems>(std::move(items), std::move(stages));
}

// The stage folders a refetch writes through, each held again as the launcher's own before
// anything is written there (and for the whole refetch).
struct StageHolds {
  std::map<std::filesystem::path, fs::HeldStage> held;
  std::map<std::filesystem::path, std::error_code> refused;

  // Where `item` (in the stage folder `stage`, by its real path) is written now; the hold's
  // failure when the folder is not the launcher's own or cannot be made.
  std::error_code reach(const std::filesystem::path& stage, DownloadItem& item) {
    if (const auto no = refused.find(stage); no != refused.end()) return no->second;
    auto at = held.find(stage);
    if (at == held.end()) {
      fs::HeldStage hold;
      if (const std::error_code ec = fs::hold_stage_folder(stage, stage, hold)) return refused[stage] = ec;
      at = held.emplace(stage, std::move(hold)).first;
    }
    const std::filesystem::path rel = item.path.lexically_normal().lexically_relative(stage.lexically_normal());
    if (rel.empty() || *rel.begin() == "..") return std::make_error_code(std::errc::invalid_argument);
    item.path = at->second.path() / rel;
    // The first job's folder may be gone: made again, never through a link put in its place.
    const std::error_code made = fs::beneath::make_folders(item.path.parent_path());
    if (fs::beneath::met_link(made)) return made;
    return {};
  }
};

}  // namespace

jobs::RefetchItemsPtr failed_items(const std::vector<FileFailure>& failures) {
  std::vector<DownloadItem> items;
  Stages stages;
  add_failed(failures, items, stages);
  return items_of(std::move(items), std::move(stages));
}

void run_refetch_job(const RefetchDeps& deps, jobs::RefetchJob job) {
  std::vector<DownloadItem> items;
  Stages stages;
  // Only the engine makes the lists it gets back here.
  if (const auto* mine = dynamic_cast<const FailedItems*>(job.items.get())) {
    items = mine->items();
    stages = mine->stages();
  }
  stages.resize(items.size());
  // A file kept in a stage folder is written through the folder held again; where that folder is
  // no longer the launcher's own (or cannot be made) the file fails with the reason, unwritten.
  StageHolds holds;
  jobs::RefetchOutcome outcome;
  std::vector<DownloadItem> fetched;
  std::vector<FileFailure> unwritten;
  std::vector<DownloadItem> unwritten_items;
  Stages unwritten_stages;
  for (size_t i = 0; i < items.size(); ++i) {
    DownloadItem item = items[i];
    if (stages[i]) {
      if (const std::error_code ec = holds.reach(*stages[i], item)) {
        if (fs::stage_taken(ec)) outcome.stage_taken = true;
        FileFailure f;
        f.path = items[i].path;
        f.reason = "暂存文件夹用不了：" + ec.message();
        f.disk_error = ec;
        unwritten.push_back(std::move(f));
        unwritten_items.push_back(items[i]);
        unwritten_stages.push_back(stages[i]);
        continue;
      }
    }
    fetched.push_back(std::move(item));
  }
  DownloadContext ctx = deps.context_for(job.handle);
  if (!ctx.job) ctx.job = job.handle.pause_signal();
  auto progress = job_progress(job.handle, job.label);
  ProgressSnapshot initial;
  initial.total_files = fetched.size();
  for (const auto& i : fetched) initial.total_bytes += i.size.value_or(0);
  progress(initial);
  auto result = download_all(fetched, ctx, job.handle.cancel_token(), progress);
  if (!result)
    for (const auto& f : result.error().failures)
      if (f.item && fs::below_hold(f.item->path) && fs::beneath::met_link(f.disk_error)) outcome.stage_taken = true;
  if (!result && result.error().kind == DownloadFailure::Kind::Cancelled) outcome.cancelled = true;
  else if (!result || !unwritten.empty()) {
    std::vector<FileFailure> failures = std::move(unwritten);
    if (!result) failures.insert(failures.end(), result.error().failures.begin(), result.error().failures.end());
    outcome.failures = to_failed_files(failures);
    if (!result) add_failed(result.error().failures, unwritten_items, unwritten_stages);
    outcome.items = items_of(std::move(unwritten_items), std::move(unwritten_stages));
  }
  if (!result) {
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
