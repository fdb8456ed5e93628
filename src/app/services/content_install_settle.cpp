// Install jobs a kill cut short after their files were in place: found done at the next start.
#include <system_error>

#include "app/logging.h"
#include "app/services/content.h"
#include "app/services/content_recovery.h"
#include "core/content/retry_recipes.h"
#include "core/content/side_files.h"
#include "core/jobs/job_center.h"
#include "core/jobs/recipe.h"
#include "core/modrinth/plan.h"

namespace launcher_app::services {

namespace {

namespace sct = launcher_core::content;
constexpr std::string_view kSettleLog = "launcher_app_lib::content";

// Every file of the plan is in the instance (enabled or not) and recorded as the planned version.
bool plan_in_place(const InstanceFolders& folders, const std::vector<launcher_core::modrinth::PlanItem>& plan) {
  if (plan.empty()) return false;
  const auto records = sct::read_content_records(folders.home_dir);
  for (const auto& item : plan) {
    if (item.file_name.empty() || item.file_name.find('/') != std::string::npos) return false;
    const auto found = records.find(sct::item_key(item.kind, item.file_name));
    if (found == records.end() || found->second.project_id != item.project_id ||
        found->second.version_id != item.version_id || found->second.source != item.source)
      return false;
    const auto dir = sct::content_dir_for_kind(folders.game_dir, item.kind);
    std::error_code ec;
    const bool there = std::filesystem::is_regular_file(dir / item.file_name, ec) ||
                       std::filesystem::is_regular_file(dir / (item.file_name + std::string(sct::kDisabledSuffix)), ec);
    if (!there) return false;
  }
  return true;
}

}  // namespace

void settle_finished_installs(AppState& state) {
  if (!state.jobs) return;
  for (const auto& e : state.jobs->collect_history_entries()) {
    if (e.job.state != launcher_core::jobs::JobState::Interrupted || !e.retry) continue;
    if (launcher_core::jobs::stored_retry_kind(e.retry) != sct::kContentInstallRecipe) continue;
    auto recipe = launcher_core::jobs::read_retry_recipe<sct::RetryContentInstall>(e.retry);
    if (!recipe) continue;
    auto plan = launcher_core::modrinth::plan_from_recipe(*recipe);
    if (!plan) continue;
    auto folders = resolve_instance_game_dir(state, recipe->instance_id);
    if (!folders || !plan_in_place(folders.value(), plan.value())) continue;
    if (state.jobs->settle_interrupted_as_done(e.job.id, recipe->instance_id))
      log_info(kSettleLog, "上次安装时文件已经放好了，任务记为完成", {{"job", e.job.id}, {"instance", recipe->instance_id}});
  }
}

}  // namespace launcher_app::services
