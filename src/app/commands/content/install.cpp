// Installing content: the install plan of a project (the platform chooses the version, or the
// player did) and the install job of a confirmed plan. Planning changes nothing in the instance.
#include "app/commands/content/area.h"
#include "app/registry/describe_std.h"
#include "app/services/content_install.h"
#include "app/state.h"

namespace launcher_app::commands::content {

namespace {

using PlanList = std::vector<launcher_core::modrinth::PlanItem>;
using launcher_core::content::ContentKind;
using launcher_core::content::ContentSource;

}  // namespace

// The resolve commands return a PlanList and content_install takes one back, so the player's
// confirmation sits between two separate calls and nothing is remembered here in between. The
// names in braces follow the order of the lambda's parameters after the context; change both
// together.
void register_install_commands(registry::CommandRegistry& reg) {
  using registry::ExecMode;
  using registry::make_command;
  reg.add(make_command("content_resolve", ExecMode::Task, {"instance_id", "project_id", "kind", "source"},
                       " 解析安装计划（含前置、光影加载器），给用户确认。",
                       [](CommandContext& ctx, std::string instance_id, std::string project_id, ContentKind kind,
                          ContentSource source) -> launcher_core::Result<PlanList, AppError> {
                         // The inner lambda borrows the command's parameters by reference. That
                         // holds because run_blocking hands back the finished result, so the
                         // strings outlive the work. std::nullopt for the version leaves the
                         // choice to the planner.
                         return ctx.run_blocking([&] {
                           return services::resolve_content_plan(ctx.state, instance_id, project_id, std::nullopt,
                                                                 kind, source);
                         });
                       }));
  // Differs from content_resolve only in passing version_id where that one passes std::nullopt;
  // both end in the same resolve_content_plan call and the same kind of answer.
  reg.add(make_command("content_resolve_version", ExecMode::Task,
                       {"instance_id", "project_id", "version_id", "kind", "source"},
                       " 解析安装指定版本的计划（含前置、光影加载器）。",
                       [](CommandContext& ctx, std::string instance_id, std::string project_id, std::string version_id,
                          ContentKind kind, ContentSource source) -> launcher_core::Result<PlanList, AppError> {
                         return ctx.run_blocking([&] {
                           return services::resolve_content_plan(ctx.state, instance_id, project_id, version_id, kind,
                                                                 source);
                         });
                       }));
  // Inline, unlike the two resolvers: the call only starts the job and answers with its ID, so a
  // failure during the install itself does not come back through this result.
  reg.add(make_command("content_install", ExecMode::Inline, {"instance_id", "plan"},
                       " 安装用户确认过的计划（后台任务），返回任务 ID。",
                       [](CommandContext& ctx, std::string instance_id, PlanList plan) {
                         return services::start_content_install(ctx.state, instance_id, std::move(plan));
                       }));
}

}  // namespace launcher_app::commands::content
