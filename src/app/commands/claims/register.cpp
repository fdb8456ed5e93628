// The claim-folder commands: the folder watched for files fetched by hand (its information, the
// platform folder picker, and the reset to the system Downloads folder).
#include "app/error.h"
#include "app/logging.h"
#include "app/registry/command.h"
#include "app/registry/describe_std.h"
#include "app/state.h"
#include "core/config/settings_store.h"
#include "core/jobs/claim_folder.h"
#include "platform/dialogs.h"

namespace launcher_app::commands::claims {

using launcher_core::err;
using launcher_core::Result;
using registry::ExecMode;
using registry::make_command;

namespace {

launcher_core::jobs::ClaimFolderInfo claim_folder_info(const AppState& state) {
  return launcher_core::jobs::build_claim_folder_info(state.settings->snapshot().download.claim_folder,
                                                      state.system_downloads_dir);
}

// Runs the folder picker (blocking) and stores the chosen folder; none when the user cancelled.
Result<std::optional<launcher_core::jobs::ClaimFolderInfo>, AppError> claim_folder_choose(AppState& state) {
  auto chosen = launcher_platform::dialogs::pick_folder("选择补件时盯的文件夹（手动下载的文件放这里）");
  if (!chosen) return err(AppError::make("dialog.failed", "打开选择窗口失败").with_detail(chosen.error()));
  if (!chosen.value()) return std::optional<launcher_core::jobs::ClaimFolderInfo>{};
  const std::filesystem::path& dir = *chosen.value();
  if (!dir.is_absolute()) {
    return err(AppError::make("dialog.failed", "选中的路径无法使用").with_detail("不是绝对路径：" + dir.string()));
  }
  const std::string text = dir.string();
  auto saved = state.settings->update([&](launcher_core::config::Settings& s) { s.download.claim_folder = text; });
  if (!saved) return err(app_error_from_settings_error(saved.error()));
  log_info("launcher_app_lib::downloads", "补件改盯这个文件夹", {LogField{"dir", text}});
  return std::optional<launcher_core::jobs::ClaimFolderInfo>{claim_folder_info(state)};
}

}  // namespace

void register_commands(registry::CommandRegistry& reg) {
  reg.add(make_command("claim_folder_info", ExecMode::Inline, {}, "",
                       [](CommandContext& ctx) { return claim_folder_info(ctx.state); }));
  reg.add(make_command("claim_folder_choose", ExecMode::Task, {},
                       "弹出「选择文件夹」换补件盯的文件夹；用户取消时返回 `None`", [](CommandContext& ctx) {
                         return ctx.run_blocking([&] { return claim_folder_choose(ctx.state); });
                       }));
  reg.add(make_command("claim_folder_reset", ExecMode::Inline, {}, "改回系统的「下载」文件夹",
                       [](CommandContext& ctx) -> Result<launcher_core::jobs::ClaimFolderInfo, AppError> {
                         auto saved = ctx.state.settings->update(
                             [](launcher_core::config::Settings& s) { s.download.claim_folder.reset(); });
                         if (!saved) return err(app_error_from_settings_error(saved.error()));
                         return claim_folder_info(ctx.state);
                       }));
}

}  // namespace launcher_app::commands::claims
