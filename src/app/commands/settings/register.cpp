// The settings commands, registered with the command registry.
#include "app/commands/settings/settings_commands.h"
#include "app/registry/command.h"
#include "app/registry/describe_std.h"
#include "app/state.h"
#include "core/config/settings_json.h"
#include "core/config/settings_store.h"

namespace launcher_app::commands::settings {

using launcher_core::config::Settings;

// Each handler only unpacks `ctx.state` and calls the function of the same name, where the checks
// are. Reading and saving run inline; export and import are tasks because they wait on a file
// dialog.
void register_commands(registry::CommandRegistry& reg) {
  using registry::ExecMode;
  using registry::make_command;
  // The reply holds a marker in place of a stored CurseForge key, so it can be sent back through
  // `settings_set` unchanged without replacing the key.
  reg.add(make_command("settings_get", ExecMode::Inline, {}, "",
                       [](CommandContext& ctx) -> Settings { return settings_get(ctx.state); }));
  // The record is saved whole, so a caller should start from `settings_get` and change fields in
  // that. The key is the exception: a record without one leaves the stored key alone, and only an
  // empty text removes it.
  reg.add(make_command("settings_set", ExecMode::Inline, {"settings"},
                       " 保存整份设置，返回规范化后的结果（越界的值会被拉回合法范围）。",
                       [](CommandContext& ctx, Settings settings) { return settings_set(ctx.state, std::move(settings)); }));
  reg.add(make_command("ui_prefs_get", ExecMode::Inline, {}, " 界面自己的偏好（语言、视图等），页面画出来之前读。",
                       [](CommandContext& ctx) { return ui_prefs_get(ctx.state); }));
  reg.add(make_command("ui_prefs_set", ExecMode::Inline, {"name", "value"}, " 记下一条界面偏好；值为空时删掉它。",
                       [](CommandContext& ctx, std::string name, std::optional<std::string> value) {
                         return ui_prefs_set(ctx.state, name, value);
                       }));
  reg.add(registry::fails_as("dialog.failed", "打开保存窗口失败", make_command("settings_export", ExecMode::Task, {},
                       " 导出可迁移的偏好设置 JSON（自动剥离本机路径，绝不含任何登录凭据）。",
                       [](CommandContext& ctx) {
                         // The dialogs are a temporary that lives until `settings_export` returns.
                         // A cancelled dialog gives false, not an error.
                         return ctx.run_blocking([&] { return settings_export(ctx.state, SettingsDialogs::platform(ctx.state)); });
                       })));
  reg.add(registry::fails_as("dialog.failed", "打开选择窗口失败", make_command("settings_import", ExecMode::Task, {}, " 导入偏好设置 JSON（自动保留本机游戏目录与补件目录，绝不覆盖账号数据）。", [](CommandContext& ctx) {
    // A cancelled dialog gives an empty optional. After a successful import the reply is read
    // again through `settings_get`, so it shows what was saved, with this machine's own paths and
    // proxy kept.
    return ctx.run_blocking([&] { return settings_import(ctx.state, SettingsDialogs::platform(ctx.state)); });
  })));
}

}  // namespace launcher_app::commands::settings
