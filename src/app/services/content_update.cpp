#include "app/services/content_update.h"

#include <map>
#include <memory>
#include <optional>

#include "app/logging.h"
#include "app/services/claims.h"
#include "app/services/content.h"
#include "app/services/content_install.h"
#include "app/services/downloads.h"
#include "app/services/instances.h"
#include "app/services/jobs.h"
#include "app/services/start_tasks.h"
#include "core/barrier.h"
#include "core/claims/scan.h"
#include "core/content/install.h"
#include "core/content/retry_recipes.h"
#include "core/content/side_files.h"
#include "core/content/update/apply.h"
#include "core/fs/sha1.h"
#include "core/curseforge/update_prepare.h"
#include "core/jobs/holds.h"
#include "core/jobs/recipe.h"
#include "core/jobs/retry.h"
#include "core/net/download/batch.h"
#include "core/net/download/refetch.h"

namespace launcher_app::services {

namespace {

namespace upd_ct = launcher_core::content;
namespace upd_cf = launcher_core::curseforge;
namespace upd_jobs = launcher_core::jobs;
namespace upd_dl = launcher_core::net::download;
using launcher_core::err;
using launcher_core::Result;

constexpr std::string_view kUpdateJobLog = "launcher_app_lib::content";
launcher_core::ShownText update_download_step() { return launcher_core::shown_text("下载新版本", "jobText.step.downloadUpdate"); }
launcher_core::ShownText update_replace_step() { return launcher_core::shown_text("替换文件", "jobText.step.replaceFiles"); }
constexpr std::string_view kUpdateVerb = "更新";
constexpr std::string_view kSwitchVerb = "切换版本";

// The staging folder's name: 32 hex digits of the SHA-1 of the instance and the updates (each
// field ends with a NUL byte, so no two different lists feed the same bytes).
std::string update_staging_name(const std::string& instance_id, const std::vector<upd_ct::UpdateInfo>& updates) {
  launcher_core::fs::Sha1 digest;
  const auto field = [&digest](std::string_view text) {
    digest.update(text);
    digest.update(std::string_view("\0", 1));
  };
  field(instance_id);
  for (const auto& u : updates) field(launcher_core::json::to_json(u));
  return digest.finish_hex().substr(0, 32);
}

launcher_core::claims::ManualFile update_manual_file(const InstanceFolders& folders, const upd_ct::PreparedUpdate& p,
                                                     const upd_cf::HandFetched& by_hand) {
  launcher_core::claims::ManualFile m;
  m.project_id = by_hand.project_id;
  m.file_id = by_hand.file_id;
  m.project_name = p.info.title;
  m.display_name = by_hand.display_name;
  m.file_name = p.file_name;
  m.size = static_cast<double>(p.size);
  m.required = true;
  m.kind = p.info.kind;
  m.page_url = by_hand.page_url;
  m.sha1 = p.sha1;
  m.path = (upd_ct::content_dir_for_kind(folders.game_dir, p.info.kind).lexically_relative(folders.game_dir) /
            p.file_name).generic_string();
  return m;
}

struct UpdateJobContext {
  InstanceFolders folders;
  std::filesystem::path game_dir;
  std::string instance_id;
  std::vector<upd_ct::UpdateInfo> updates;
  launcher_core::ShownText title;
  std::string verb;
  std::map<std::string, std::string> old_sha1;  // each old file as the job found it when it began
};

// The old file of each entry of the claim (the items fetched by hand, in the claim's order).
struct HandFetchedItem {
  upd_ct::ContentKind kind;
  std::string old_name;  // the file the update replaces
  std::string new_name;  // the file the claim waits for
};

// Entries whose item the player removed meanwhile go out of the claim (skipped): the replacement
// leaves such an item out, so nothing waits for its file. True when one went.
bool skip_removed_items(launcher_core::claims::Claim& claim, const std::filesystem::path& game_dir,
                        const std::vector<HandFetchedItem>& items) {
  using Kind = launcher_core::claims::ClaimStateKind;
  std::vector<bool> gone(items.size(), false);
  for (size_t i = 0; i < items.size(); ++i) {
    auto found = upd_ct::locate_content_file(game_dir, items[i].kind, items[i].old_name);
    gone[i] = !found && found.error().kind == upd_ct::ContentError::Kind::NotFound;
  }
  const bool skipped = claim.with_state([&](launcher_core::claims::Claim::State& s) {
    bool any = false;
    for (size_t i = 0; i < s.entries.size() && i < items.size(); ++i) {
      auto& e = s.entries[i];
      if (!gone[i] || e.file.file_name != items[i].new_name) continue;
      if (e.state.kind != Kind::Waiting && e.state.kind != Kind::Wrong) continue;
      e.state = launcher_core::claims::ClaimState::skipped();
      log_info(kUpdateJobLog, "这一项已经被移除，补件不再等它", {{"file", items[i].old_name}});
      any = true;
    }
    return any;
  });
  if (skipped) {
    claim.changed.notify();
    claim.publish();
  }
  return skipped;
}

// Waits for the claim's files as `wait_for_claims` does, looking again at each wake (or every half
// second) for items the player removed meanwhile.
Result<launcher_core::Unit, upd_ct::ContentError> wait_for_update_claims(launcher_core::claims::Claim& claim,
                                                                        const std::filesystem::path& game_dir,
                                                                        const std::vector<HandFetchedItem>& items,
                                                                        const upd_jobs::CancelToken& cancel) {
  auto claimed = launcher_core::claims::wait_for_claims(claim, cancel,
                                                        [&] { (void)skip_removed_items(claim, game_dir, items); });
  if (!claimed) return err(std::move(claimed).error());
  return launcher_core::ok_unit();
}

// Says which items the update left out because the player removed or changed them meanwhile.
launcher_core::ShownText left_out_notice(const std::vector<std::string>& titles) {
  return launcher_core::listed_text("这些内容在更新下载时被移除或改动了，没有更新：", "jobText.notice.updateLeftOut", "names",
                                    titles);
}

launcher_core::Status<AppError> run_content_update_job(AppState& state, upd_jobs::JobHandle& job,
                                                       UpdateJobContext& c) {
  job.begin_step(update_download_step());
  // What each item's file is now: one the player removes or changes before the files are replaced
  // is left out then. Taken here, not by the command, which answers at once; a cancel or a quit
  // stops the reading of large files at once.
  const Stopping quit = quitting(state);
  const Stopping stopping = [&job, &quit] { return job.is_cancelled() || quit(); };
  c.old_sha1 = upd_ct::old_file_hashes(c.folders.game_dir, c.updates, stopping);
  if (stopping()) return err(cancelled_error());
  auto modrinth = modrinth_client_for(state);
  modrinth.cancelled = [&job] { return job.is_cancelled(); };
  auto prepared = upd_cf::prepare_update_downloads(modrinth, curseforge_client(state), c.updates);
  if (!prepared) {
    if (job.is_cancelled()) return err(cancelled_error());
    return err(app_error_from_content_error(prepared.error()));
  }
  // The claim shows at once, so the player fetches those files while the others download.
  std::optional<launcher_core::claims::ClaimGuard> claim;
  std::vector<HandFetchedItem> hand_fetched;
  if (!prepared->by_hand.empty()) {
    std::vector<launcher_core::claims::ManualFile> manual;
    for (const auto& h : prepared->by_hand) {
      const auto& p = prepared->prepared[h.install];
      manual.push_back(update_manual_file(c.folders, p, h));
      hand_fetched.push_back(HandFetchedItem{p.info.kind, p.info.file_name, p.file_name});
    }
    claim = start_claim(state, job, c.title, std::move(manual));
  }
  // Named by the updates: a failed download keeps it for `jobs_retry_failed`, which fetches the
  // failed files into it and starts this update again; that run finds them in place and removes
  // it. Cache cleaning spares it while it is held.
  upd_ct::RetryStaging staging(c.folders.store_dir, update_staging_name(c.instance_id, c.updates), quitting(state));
  upd_jobs::PathHolds::Hold hold;
  if (state.holds) hold = state.holds->hold(staging.path());
  std::vector<upd_dl::DownloadItem> items;
  for (size_t i = 0; i < prepared->prepared.size(); ++i) {
    const auto& p = prepared->prepared[i];
    if (!p.urls) continue;
    auto target = upd_ct::staged_update_path(staging.path(), i, p);
    if (!target) return err(app_error_from_content_error(target.error()));
    items.push_back(upd_dl::DownloadItem{*p.urls, std::move(target).value(), p.sha1,
                                         p.size != 0 ? std::optional<uint64_t>(p.size) : std::nullopt});
  }
  if (!items.empty()) {
    auto fetched = upd_dl::download_all(items, download_context_for(state, job), job.cancel_token(),
                                        upd_dl::job_progress(job, update_download_step()));
    if (!fetched) {
      if (fetched.error().kind != upd_dl::DownloadFailure::Kind::Cancelled && !job.is_cancelled() &&
          upd_dl::failed_items(fetched.error().failures))
        staging.keep_for_retry();
      return err(content_download_error(state, job, fetched.error(), update_download_step()));
    }
  }
  if (!prepared->by_hand.empty()) {
    if (!claim) return err(AppError::make("content.failed", "有要手动下载的更新文件，但没有开始补件"));
    auto claimed = wait_for_update_claims(*claim->claim(), c.folders.game_dir, hand_fetched, job.cancel_token());
    if (!claimed) {
      if (job.is_cancelled()) return err(cancelled_error());
      return err(app_error_from_content_error(claimed.error()));
    }
  }
  claim.reset();
  std::optional<upd_jobs::TurnGuard> turn;
  if (state.turns) {
    turn = state.turns->take(c.game_dir, job);
    if (!turn) return err(cancelled_error());
  }
  if (instance_game_running(state, c.instance_id)) return err(content_game_running_error());
  // From here the replacement runs to its end: a cancel no longer stops it.
  job.begin_step(update_replace_step());
  // The test build throws out of the body here when "content-update-replace" is armed: the turn,
  // the staged files and the job's claim must come back all the same.
  launcher_core::barrier::step_fault_point("content-update-replace");
  auto service = content(state);
  const auto instance_guard = service->instance_lock(c.instance_id);
  std::lock_guard instance_locked(*instance_guard);
  upd_ct::IdentityCache identities = service->load_identities(c.folders.store_dir);
  upd_ct::ApplyUpdateOptions options;
  options.commit.hashes = &identities.file_hashes;
  options.commit.journal.own = state.own_work.get();
  options.skip_locked = c.verb == kUpdateVerb;
  options.stopping = quitting(state);
  auto applied = upd_ct::apply_content_updates(
      c.folders.paths(), upd_ct::UpdateBatch{std::move(prepared->prepared), staging.path(), c.old_sha1}, c.verb,
      options);
  service->save_identities(identities, c.folders.store_dir);
  if (!applied && options.stopping()) return err(cancelled_error());  // a quit before anything changed
  if (!applied) return err(app_error_from_content_error(applied.error()));
  if (!applied->left_out.empty()) job.begin_step(left_out_notice(applied->left_out));
  log_info(kUpdateJobLog, "更新好了", {{"job", job.id()}, {"files", std::to_string(c.updates.size())}});
  return launcher_core::ok_unit();
}

Result<std::string, AppError> start_content_update_job(AppState& state, const std::string& instance_id,
                                                       std::vector<upd_ct::UpdateInfo> updates,
                                                       launcher_core::ShownText title, std::string_view verb) {
  if (instance_game_running(state, instance_id)) return err(content_game_running_error());
  ORVI_TRY(folders, resolve_instance_game_dir(state, instance_id));
  ORVI_TRY(game_dir, load_instance_and_dir_or_app_error(state, instance_id));
  if (updates.empty()) return err(AppError::make("content.empty_plan", "没有要更新的内容"));
  if (!state.jobs) return err(app_error_internal(ErrorChain::of("任务中心还没有准备好")));
  upd_ct::RetryContentUpdate recipe;
  recipe.instance_id = instance_id;
  for (const auto& u : updates) recipe.updates.push_back(launcher_core::json::to_value(u));
  upd_jobs::JobStartOptions options;
  const bool any_modrinth = std::any_of(updates.begin(), updates.end(),
                                        [](const auto& u) { return u.source == upd_ct::ContentSource::Modrinth; });
  options.source = any_modrinth ? upd_jobs::JobSource::Modrinth : upd_jobs::JobSource::CurseForge;
  options.instance_id = instance_id;
  options.retry = upd_jobs::store_job_retry_recipe(upd_ct::kContentUpdateRecipe, recipe);
  // The instance stays whole until the job ends; its content changes only while the files are
  // replaced at the end under the turn.
  options.claim = upd_jobs::content_job_claim(instance_id, game_dir);
  const std::string key = "content:" + instance_id + ":update";
  auto started = state.jobs->start_job(key, title, upd_jobs::ProgressUnit::Bytes, std::move(options));
  if (!started) return err(app_error_from_job_error(upd_jobs::JobError::already_running(started.error())));
  std::string id = started->id();
  auto handle = std::make_shared<upd_jobs::JobHandle>(std::move(started).value());
  auto body = [&state, handle, context = UpdateJobContext{folders, game_dir, instance_id, std::move(updates),
                                                         std::move(title), std::string(verb), {}}]() mutable {
    auto done = run_content_update_job(state, *handle, context);
    if (done) return handle->finish(upd_jobs::JobState::Succeeded);
    if (handle->is_cancelled() || done.error().code == "job.cancelled") return handle->finish_cancelled();
    log_warn(kUpdateJobLog, "更新内容失败", {debug_field("message", done.error().message)});
    handle->fail(done.error());
  };
  if (state.spawn) state.spawn(std::move(body));
  else body();
  return id;
}

}  // namespace

Result<std::string, AppError> start_content_update(AppState& state, const std::string& instance_id,
                                                   std::vector<upd_ct::UpdateInfo> updates) {
  if (updates.empty()) return err(AppError::make("content.empty_plan", "没有要更新的内容"));
  const std::string& first = updates.front().title;
  const std::string count = std::to_string(updates.size());
  auto title = updates.size() > 1
                   ? launcher_core::shown_text("更新 " + first + " 等 " + count + " 项", "jobText.title.updateContentMany",
                                               {{"title", first}, {"count", count}})
                   : launcher_core::shown_text("更新 " + first, "jobText.title.updateContent", {{"title", first}});
  return start_content_update_job(state, instance_id, std::move(updates), std::move(title), kUpdateVerb);
}

Result<std::string, AppError> start_content_switch(AppState& state, const std::string& instance_id,
                                                   upd_ct::UpdateInfo update) {
  auto title = launcher_core::shown_text("切换 " + update.title + " 到 " + update.version_number,
                                         "jobText.title.switchContent",
                                         {{"title", update.title}, {"version", update.version_number}});
  return start_content_update_job(state, instance_id, {std::move(update)}, std::move(title), kSwitchVerb);
}

void register_content_update_starter(AppState& state) {
  if (!state.retry_starters) return;
  state.retry_starters->add<upd_ct::RetryContentUpdate>(
      std::string(upd_ct::kContentUpdateRecipe),
      [&state](const upd_ct::RetryContentUpdate& recipe) -> Result<std::string, upd_jobs::JobError> {
        auto updates = launcher_core::json::from_value<std::vector<upd_ct::UpdateInfo>>(nlohmann::json(recipe.updates));
        if (!updates) {
          return err(upd_jobs::JobError{upd_jobs::JobError::Kind::Starter, "content.failed",
                                        "重试配方里的更新列表读不出来", std::nullopt});
        }
        auto started = start_content_update(state, recipe.instance_id, std::move(updates).value());
        if (!started) {
          return err(job_error_from_starter(started.error()));
        }
        return std::move(started).value();
      });
}

}  // namespace launcher_app::services
