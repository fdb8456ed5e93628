// Checking one content kind of an instance for updates on both platforms, against the instance's
// own game version and loader (only reads the instance; the identity cache learns hashes), and
// starting the update job of chosen items or the switch of one item to a picked version.
#include "app/commands/content/area.h"
#include "app/registry/describe_std.h"
#include "app/services/claims.h"
#include "app/services/content.h"
#include "app/services/content_install.h"
#include "app/services/content_update.h"
#include "app/services/instances.h"
#include "app/state.h"
#include "core/curseforge/update_check.h"

namespace launcher_app::commands::content {

namespace {

namespace updates_ct = launcher_core::content;
namespace updates_cf = launcher_core::curseforge;

// Needs both the folders, to find the files, and the instance's configuration, to know what an
// update must fit. If either cannot be loaded, the command ends before a client is made.
launcher_core::Result<updates_ct::UpdateCheckResult, AppError> check_updates(CommandContext& ctx,
                                                                            const std::string& instance_id,
                                                                            updates_ct::ContentKind kind) {
  ORVI_TRY(folders, services::resolve_instance_game_dir(ctx.state, instance_id));
  ORVI_TRY(config, services::load_instance_or_app_error(ctx.state, instance_id));
  // Both clients are locals borrowed by the blocking lambda, so they must outlive it. The
  // CurseForge client goes on as a pointer that is never null here; whether a key is set is not
  // checked in this function.
  const auto modrinth = services::modrinth_client_for(ctx.state);
  const auto curseforge = services::curseforge_client(ctx.state);
  // Filled by position: kind, loader name, game version. The loader is passed on as the optional
  // it is, so an instance without one also reaches platform_loader_name, whereas the dependency
  // scan tests config.loader first.
  const updates_cf::UpdateCheckTarget target{kind, launcher_core::instance::platform_loader_name(config.loader), config.game_version};
  // The same store-keyed lock that refresh_items asks for, so a refresh and an update check on one
  // store share it even when they come from different instances. It is handed on unheld.
  auto lock = services::content(ctx.state)->identity_lock(folders.store_dir);
  auto result = ctx.run_blocking([&] {
    return updates_cf::check_content_updates(folders.paths(), modrinth, &curseforge, target, *lock);
  });
  if (!result) return launcher_core::err(services::app_error_from_content_error(result.error()));
  return std::move(result).value();
}

}  // namespace

// content_check_updates answers with its findings, while the other two only start jobs. Nothing
// links them here: the caller sends the chosen UpdateInfo entries back in full.
void register_update_commands(registry::CommandRegistry& reg) {
  using registry::ExecMode;
  using registry::make_command;
  reg.add(make_command("content_check_updates", ExecMode::Task, {"instance_id", "kind"},
                       " 检查这一类内容的更新（同时支持 Modrinth 与 CurseForge，跳过已锁定项），并报告实际检查了多少项。",
                       [](CommandContext& ctx, std::string instance_id, updates_ct::ContentKind kind) {
                         return check_updates(ctx, instance_id, kind);
                       }));
  // Inline because it returns once the job is started. The list is moved into the job, so the
  // lambda must not read `updates` after this call.
  reg.add(make_command("content_update", ExecMode::Inline, {"instance_id", "updates"},
                       " 更新（后台任务，支持 Modrinth 与 CurseForge 含受限补件），返回任务 ID。旧文件进内容仓库，可在「改动历史」里撤销。",
                       [](CommandContext& ctx, std::string instance_id, std::vector<updates_ct::UpdateInfo> updates) {
                         return services::start_content_update(ctx.state, instance_id, std::move(updates));
                       }));
  // Takes a single UpdateInfo instead of a list and goes to its own service function, but shares
  // the form of content_update: the item is moved in and a task ID comes back.
  reg.add(make_command("content_switch_version", ExecMode::Inline, {"instance_id", "update"},
                       " 切换某项内容到指定版本（后台任务，记入改动历史可撤销）。",
                       [](CommandContext& ctx, std::string instance_id, updates_ct::UpdateInfo update) {
                         return services::start_content_switch(ctx.state, instance_id, std::move(update));
                       }));
}

}  // namespace launcher_app::commands::content
