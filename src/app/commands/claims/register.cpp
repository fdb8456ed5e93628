// The claim commands: the open claims as the claim dialog shows them, skipping an optional file
// (or taking it back), picking downloaded files in a dialog; and the claim-folder commands: the
// folder watched for files fetched by hand (its information, the platform folder picker, and the
// reset to the system Downloads folder).
#include "app/error.h"
#include "app/logging.h"
#include "app/registry/command.h"
#include "app/registry/describe_std.h"
#include "app/services/claims.h"
#include "app/services/dialogs.h"
#include "app/state.h"
#include "core/claims/scan.h"
#include "core/config/settings_store.h"
#include "core/jobs/claim_folder.h"

namespace launcher_app::commands::claims {

using launcher_core::err;
using launcher_core::Result;
using registry::ExecMode;
using registry::make_command;

namespace {

// Reads a fresh settings snapshot on each call, so the commands that have just stored or cleared
// the folder can use it to answer with the new state.
launcher_core::jobs::ClaimFolderInfo claim_folder_info(const AppState& state) {
  return launcher_core::jobs::build_claim_folder_info(state.settings->snapshot().download.claim_folder,
                                                      state.system_downloads_dir);
}

// Stores the folder the picker chose; none when the user cancelled.
Result<std::optional<launcher_core::jobs::ClaimFolderInfo>, AppError> claim_folder_choose(CommandContext& ctx) {
  ORVI_TRY(chosen, services::await_dialog_path(ctx, services::DialogKind::ClaimFolder));
  // Cancelling is a success that carries an empty value: nothing is stored and nothing is logged.
  if (!chosen) return std::optional<launcher_core::jobs::ClaimFolderInfo>{};
  const std::string text = chosen->string();
  auto saved = ctx.state.settings->update([&](launcher_core::config::Settings& s) { s.download.claim_folder = text; });
  // A failed save ends here, before the log line and the reply could claim the new folder.
  if (!saved) return err(app_error_from_settings_error(saved.error()));
  log_info("launcher_app_lib::downloads", "补件改盯这个文件夹", {LogField{"dir", text}});
  return std::optional<launcher_core::jobs::ClaimFolderInfo>{claim_folder_info(ctx.state)};
}

// The one answer for an unknown id and for an absent claim service.
AppError claim_not_found() { return AppError::make("claim.not_found", "这次补件已经结束了"); }

// Hands out shared ownership, so the claim object stays alive while claim_pick waits for the
// dialog, even if the service lets go of it meanwhile.
Result<std::shared_ptr<launcher_core::claims::Claim>, AppError> find_claim(const AppState& state, const std::string& id) {
  auto service = services::claim_service(state);
  auto claim = service ? service->find(id) : nullptr;
  if (!claim) return err(claim_not_found());
  return claim;
}

// With skipped false an earlier skip is taken back. Outcomes other than NotFound and Required
// count as success, so a new SkipOutcome value would pass silently unless it gets its own branch
// here.
Result<launcher_core::Unit, AppError> claim_skip(AppState& state, const std::string& id, uint32_t file_id, bool skipped) {
  using Outcome = launcher_core::claims::SkipOutcome;
  auto service = services::claim_service(state);
  const auto outcome = service ? service->skip(id, file_id, skipped) : Outcome::NotFound;
  if (outcome == Outcome::NotFound) return err(claim_not_found());
  if (outcome == Outcome::Required) return err(AppError::make("claim.required", "这个文件是必需的，不能跳过"));
  return launcher_core::Unit{};
}

// The dialog waits for the player; the picked files are then checked (copied, never moved).
Result<launcher_core::Unit, AppError> claim_pick(CommandContext& ctx, const std::shared_ptr<launcher_core::claims::Claim>& claim) {
  // The dialog is given the claim folder as resolved at the moment of the call.
  ORVI_TRY(picked, services::await_dialog_paths(ctx, services::DialogKind::ClaimFiles,
                                                services::resolve_claim_folder(ctx.state)));
  // Closing the dialog without a choice is no error, and no files are offered to the claim.
  if (!picked) return launcher_core::Unit{};
  // The claim and the picked paths are captured by reference, which needs run_blocking to finish
  // before this function returns.
  ctx.run_blocking([&] { launcher_core::claims::offer_claim_files(*claim, *picked); });
  return launcher_core::Unit{};
}

}  // namespace

void register_commands(registry::CommandRegistry& reg) {
  reg.add(make_command("claim_folder_info", ExecMode::Inline, {}, "",
                       [](CommandContext& ctx) { return claim_folder_info(ctx.state); }));
  reg.add(make_command("claim_folder_choose", ExecMode::Task, {},
                       " 弹出「选择文件夹」换补件盯的文件夹；用户取消时返回 `None`",
                       [](CommandContext& ctx) { return claim_folder_choose(ctx); }));
  reg.add(make_command("claim_folder_reset", ExecMode::Inline, {}, " 改回系统的「下载」文件夹",
                       [](CommandContext& ctx) -> Result<launcher_core::jobs::ClaimFolderInfo, AppError> {
                         // Clears the stored choice instead of writing a Downloads path into it;
                         // build_claim_folder_info then gets an empty setting together with
                         // system_downloads_dir.
                         auto saved = ctx.state.settings->update(
                             [](launcher_core::config::Settings& s) { s.download.claim_folder.reset(); });
                         if (!saved) return err(app_error_from_settings_error(saved.error()));
                         return claim_folder_info(ctx.state);
                       }));
  reg.add(make_command("claim_list", ExecMode::Inline, {}, " 正在进行的补件（界面启动时读一次，之后靠 `ClaimUpdated` 事件）。", [](CommandContext& ctx) {
    auto service = services::claim_service(ctx.state);
    // Without a service there are no claims to show, so the answer is an empty list and not an
    // error.
    return service ? service->list() : std::vector<launcher_core::claims::ClaimSnapshot>{};
  }));
  reg.add(make_command("claim_skip", ExecMode::Inline, {"claim_id", "file_id", "skipped"},
                       " 跳过 / 取消跳过一个可选文件。",
                       [](CommandContext& ctx, std::string claim_id, uint32_t file_id, bool skipped) {
                         return claim_skip(ctx.state, claim_id, file_id, skipped);
                       }));
  reg.add(make_command("claim_pick", ExecMode::Task, {"claim_id"}, " 弹出系统选择窗口选已经下载好的文件（和拖进窗口效果一样）。",
                       [](CommandContext& ctx, std::string claim_id) -> Result<launcher_core::Unit, AppError> {
                         // The id is checked before the dialog opens, so a claim that has ended is
                         // reported at once instead of after the player has picked files.
                         ORVI_TRY(claim, find_claim(ctx.state, claim_id));
                         return claim_pick(ctx, claim);
                       }));
}

}  // namespace launcher_app::commands::claims
