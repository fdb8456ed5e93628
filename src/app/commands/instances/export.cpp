// Exporting an instance as a modpack: the preview (a local scan kept as an export session under
// a token), the background link match of a session, closing a session, the export job (after a
// save dialog) and showing the written archive.
#include "app/commands/instances/instances.h"
#include "app/registry/describe_std.h"
#include "app/services/dialogs.h"
#include "app/services/exports.h"
#include "app/services/instances.h"
#include "core/jobs/claims.h"
#include "core/modpack/export/naming.h"
#include "core/modpack/export/records.h"
#include "platform/opener.h"

namespace launcher_app::commands::instances {

namespace {

namespace pexport = launcher_core::modpack::pack_export;
using launcher_core::err;
using launcher_core::Result;
using launcher_core::Unit;
using registry::ExecMode;
using registry::make_command;

// The save dialog's filter in English (the Chinese name is the format's own).
std::string export_filter_name_en(pexport::ExportFormat format) {
  // Each format returns from its own case, and the empty text after the switch is reached only by
  // a value outside the enum. A new format needs a case here, or its English filter name would be
  // blank.
  switch (format) {
    case pexport::ExportFormat::Modrinth: return "Modrinth modpack (.mrpack)";
    case pexport::ExportFormat::CurseForge: return "CurseForge modpack (.zip)";
    case pexport::ExportFormat::MultiMc: return "MultiMC / Prism instance (.zip)";
    case pexport::ExportFormat::FullOffline: return "Full offline modpack (.zip)";
  }
  return "";
}

// The answer of the preview: the session's token and what the dialog shows.
struct ExportChoice {
  std::string token;
  pexport::ExportPreview preview;
};
ORVI_JSON_RECORD(ExportChoice, "ExportChoice",
                 ORVI_FIELD(token, "token", launcher_core::json::doc(" 导出会话令牌（用于后台外链匹配、最终导出和关窗释放缓存）")),
                 ORVI_FIELD(preview, "preview"))
constexpr std::string_view orvi_registry_module(const ExportChoice*) { return "launcher_app_lib::instances"; }

// Scans once and keeps the result: the plan stays on this side in an export session, and the
// interface gets just the preview and a token for the later commands.
Result<ExportChoice, AppError> instances_export_preview(CommandContext& ctx, const std::string& id) {
  AppState& state = ctx.state;
  ORVI_TRY(config, services::load_instance_or_app_error(state, id));
  ORVI_TRY(plan, services::scan_instance_for_export(ctx, id, config));
  ExportChoice choice;
  // The preview must be made before the next line, which moves the plan into the session. It is
  // also told whether CurseForge is available at this moment.
  choice.preview = pexport::export_preview(plan, services::curseforge_available(state));
  // The session is filed together with the instance id; instances_export gives both token and id
  // when it takes the session back.
  choice.token = services::export_sessions(state)->insert(id, std::move(plan));
  return choice;
}

// Runs after the preview is already on screen. It completes the session's plan with links and
// returns a report for the dialog.
Result<pexport::ExportMatchReport, AppError> instances_export_match(CommandContext& ctx, const std::string& token) {
  AppState& state = ctx.state;
  auto sessions = services::export_sessions(state);
  // Works on a copy, so the session isn't tied up while the hashes are being looked up. A token
  // without a session ends in export.expired, which asks the user to open the dialog again.
  auto plan = sessions->copy_plan(token);
  if (!plan) return err(AppError::make("export.expired", "导出预览已过期，请重新打开导出弹窗"));
  auto report = services::match_links_for_export(ctx, *plan);
  // The matched copy goes back under the same token, so an export started afterwards with that
  // token uses the plan with its links. plan is moved from and must not be read after this.
  sessions->store_matched(token, std::move(*plan));
  return report;
}

// Success has two forms: a job id once the export has been started, and an empty value when the
// save dialog was closed. The id says the job was queued, not that the archive has been written.
Result<std::optional<std::string>, AppError> instances_export(CommandContext& ctx, const std::string& id,
                                                              const std::optional<std::string>& token,
                                                              const pexport::ExportOptions& options) {
  AppState& state = ctx.state;
  ORVI_TRY(config, services::load_instance_or_app_error(state, id));
  // Checked before the dialog so that the user isn't asked for a file name for an export that
  // would be refused anyway.
  ORVI_TRY(idle, services::ensure_instance_idle(state, id, config.name, launcher_core::jobs::BusyAction::Export, "导出"));
  (void)idle;
  // Offers the format's filter in both languages, its extension and a file name suggested from the
  // options and the instance's name, starting in the system's downloads folder.
  services::SaveForm form{{std::string(pexport::export_filter_name(options.format)), export_filter_name_en(options.format)},
                          std::string(pexport::export_extension(options.format)),
                          pexport::default_export_file_name(options, config.name), state.system_downloads_dir};
  ORVI_TRY(chosen, services::await_save_path(ctx, services::DialogKind::ExportPack, form));
  // Nothing has been taken from the export sessions yet, so after closing the dialog the user can
  // try again with the same token.
  if (!chosen) return std::optional<std::string>{};
  // The name comes from the user and may lack the right ending, so the target is fitted to the
  // chosen format before the job sees it.
  const std::filesystem::path target = pexport::with_export_extension(*chosen, options.format);
  // Asked a second time because the dialog can stay open for as long as the user likes, and the
  // instance may have become busy in the meantime.
  ORVI_TRY(still_idle, services::ensure_instance_idle(state, id, config.name, launcher_core::jobs::BusyAction::Export, "导出"));
  (void)still_idle;
  // config is moved in here, so its name has to be used before this line. The last field, the
  // session, starts out empty and is filled only if a token was given.
  services::ExportJobRequest request{id, std::move(config), options, target, std::nullopt};
  // The session is taken as late as possible, after each check that could still turn the export
  // down. Without a token the job starts with no stored plan.
  if (token) request.session = services::export_sessions(state)->take(*token, id);
  ORVI_TRY(job_id, services::start_export_job(state, std::move(request)));
  return std::optional<std::string>{std::move(job_id)};
}

Result<Unit, AppError> instances_reveal_export(CommandContext& ctx, const std::string& job_id) {
  // The path comes from the record of exported files, looked up by job id. The interface never
  // sends a path, so this command opens only folders of recorded exports.
  auto path = services::exported_files(ctx.state)->find(job_id);
  if (!path) return err(AppError::make("export.not_found", "找不到导出的文件了"));
  std::error_code ec;
  // Checked separately because the folder could still be opened after the archive was deleted or
  // moved. With ec the call doesn't throw, and a failed check counts as the file being gone.
  if (!std::filesystem::is_regular_file(*path, ec)) {
    return err(AppError::make("export.reveal_failed", "打不开所在的文件夹").with_detail("文件已经不在了：" + path->string()));
  }
  // The file manager opens the folder that holds the archive.
  if (auto opened = launcher_platform::opener::open_path(path->parent_path()); !opened) {
    // Uses the same code as the vanished archive above; the detail tells the two cases apart.
    return err(AppError::make("export.reveal_failed", "打不开所在的文件夹").with_detail(opened.error()));
  }
  return Unit{};
}

}  // namespace

// In the order of use: preview hands out the token, match improves the plan behind it, and then
// either discard or export uses it. Reveal comes last and works with the job id that the export
// returned.
void register_export_commands(registry::CommandRegistry& reg) {
  reg.add(make_command("instances_export_preview", ExecMode::Task, {"instance_id"},
                       " 导出弹窗打开时：纯本地快速扫描实例文件并缓存计划，立即返回预览，不阻塞界面。",
                       [](CommandContext& ctx, std::string id) { return instances_export_preview(ctx, id); }));
  reg.add(make_command("instances_export_match", ExecMode::Task, {"token"},
                       " 导出弹窗打开后在后台调用：异步并行匹配 Modrinth（SHA-1）与 CurseForge（MurmurHash2）外链。",
                       [](CommandContext& ctx, std::string token) { return instances_export_match(ctx, token); }));
  reg.add(make_command("instances_export_discard", ExecMode::Inline, {"token"}, " 关闭导出弹窗时释放缓存的扫描计划。",
                       [](CommandContext& ctx, std::string token) { services::export_sessions(ctx.state)->discard(token); }));
  reg.add(make_command("instances_export", ExecMode::Task, {"instance_id", "token", "options"},
                       " 导出整合包：先弹「另存为」，选好后在后台按指定格式导出（任务中心有进度），返回任务 ID；用户关掉保存窗口时返回空。",
                       [](CommandContext& ctx, std::string id, std::optional<std::string> token,
                          pexport::ExportOptions options) { return instances_export(ctx, id, token, options); }));
  reg.add(make_command("instances_reveal_export", ExecMode::Inline, {"job_id"}, " 导出完：在资源管理器里选中导出的文件。",
                       [](CommandContext& ctx, std::string job_id) { return instances_reveal_export(ctx, job_id); }));
}

}  // namespace launcher_app::commands::instances
