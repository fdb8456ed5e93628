// The modpack commands: picking a pack file (read, checked, kept under a one-time token and shown
// with what the computer still lacks), what a game version still needs before an online pack is
// installed, dismissing a kept pack, and confirming it, which starts the import job.
#include <filesystem>
#include <optional>
#include <string>

#include "app/error.h"
#include "app/registry/command.h"
#include "app/registry/describe_std.h"
#include "app/services/dialogs.h"
#include "app/services/modpack_import.h"
#include "app/state.h"
#include "core/modpack/records.h"

namespace launcher_app::commands::modpacks {

using launcher_core::err;
using launcher_core::Result;
using registry::ExecMode;
using registry::make_command;

namespace {

// The dialog waits for the player; none when it was closed.
Result<std::optional<services::PackChoice>, AppError> modpack_pick(CommandContext& ctx) {
  ORVI_TRY(chosen, services::await_dialog_path(ctx, services::DialogKind::Modpack));
  if (!chosen) return std::optional<services::PackChoice>{};
  ORVI_TRY(choice, services::prepare_pack_choice(ctx, *chosen));
  return std::optional<services::PackChoice>(std::move(choice));
}

}  // namespace

void register_install_commands(registry::CommandRegistry& reg);  // install.cpp
void register_update_commands(registry::CommandRegistry& reg);   // update.cpp

void register_commands(registry::CommandRegistry& reg) {
  register_install_commands(reg);
  register_update_commands(reg);
  reg.add(make_command("modpack_pick", ExecMode::Task, {},
                       " 弹出选择文件窗口，读取并检查整合包，返回预览给用户确认。用户取消时返回 `None`。",
                       [](CommandContext& ctx) { return modpack_pick(ctx); }));
  reg.add(make_command("modpack_readiness", ExecMode::Task, {"game_version"},
                       " 在线安装前的准备情况：整合包还没下载，只按游戏版本查（主要是看缺不缺 Java）",
                       [](CommandContext& ctx, std::string game_version) -> Result<launcher_core::modpack::PackReadiness, AppError> {
                         return services::game_version_readiness(ctx, game_version);
                       }));
  reg.add(make_command("modpack_discard", ExecMode::Inline, {"token"}, " 用户关掉本地导入的预览、不导入了：丢掉检查结果",
                       [](CommandContext& ctx, std::string token) { services::modpack_discard(ctx.state, token); }));
  reg.add(make_command("modpack_import", ExecMode::Inline, {"token", "name"},
                       " 本地导入：确认后在后台导入，返回任务 ID。`name` 为空时用整合包的名字。",
                       [](CommandContext& ctx, std::string token, std::optional<std::string> name) {
                         return services::modpack_import(ctx.state, token, name);
                       }));
}

}  // namespace launcher_app::commands::modpacks
