// The shortcut commands, registered with the command registry.
#include "app/commands/shortcuts/shortcut_commands.h"
#include "app/logging.h"
#include "app/registry/command.h"
#include "app/registry/describe_std.h"
#include "app/services/instances.h"
#include "app/services/shortcuts.h"
#include "app/state.h"
#include "core/instance/config.h"
#include "core/shortcut/create.h"
#include "platform/folders.h"

namespace launcher_app::commands::shortcuts {

namespace shortcut = launcher_core::shortcut;
using launcher_core::err;
using launcher_core::Result;

namespace {

constexpr std::string_view kTarget = "launcher_app_lib::shortcuts";

// Logs the raw text and builds the matching error in one step, so callers can return
// `err(failed(...))` without logging again.
AppError failed(const std::string& error) {
  log_error(kTarget, "建快捷方式失败", {debug_field("error", error)});
  return AppError::make("shortcut.failed", "建快捷方式失败").with_detail(error);
}

}  // namespace

std::optional<shortcut::PlayRequest> shortcut_take(AppState& state) { return services::take_pending_play(state); }

// Resolves the instance, its game directory, the desktop and the program in that order, and
// creates the shortcut only once all four are known, so an earlier failure returns before
// `create_shortcut` is called. With no `world` the request simply carries none.
Result<std::string, AppError> shortcut_create(AppState& state, const std::string& instance_id,
                                              const std::optional<std::string>& world, const ShortcutPlaces& places) {
  ORVI_TRY(config, services::load_instance_or_app_error(state, instance_id));
  auto game_dir = launcher_core::instance::instance_game_dir(launcher_core::instance::Instance{instance_id, config},
                                                             services::current_game_dir(state));
  if (!game_dir) return err(AppError::from_error("path.unsafe", game_dir.error()));

  // A desktop given in `places` wins, and the platform is asked only when there is none.
  auto desktop = places.desktop ? places.desktop : launcher_platform::desktop_dir();
  // This one does not go through `failed`: a missing desktop folder is reported as an internal
  // error, not as "shortcut.failed".
  if (!desktop) return err(app_error_internal(ErrorChain::of("找不到桌面文件夹")));
  std::filesystem::path executable;
  // The platform lookup can fail, so it is made only when no program was given; a given path is
  // used as it stands.
  if (places.executable) {
    executable = *places.executable;
  } else {
    auto exe = launcher_platform::executable_path();
    if (!exe) return err(failed(exe.error()));
    executable = std::move(exe).value();
  }

  shortcut::CreateRequest rq;
  rq.instance_id = instance_id;
  rq.instance_name = config.name;
  rq.world = world;
  // Last use of `game_dir`: its value is moved into the request, so read it from `rq` below this
  // point.
  rq.game_dir = std::move(game_dir).value();
  rq.executable = std::move(executable);
  rq.desktop = *desktop;
  rq.icons = state.data_dir / std::string(services::kShortcutIconsFolder);
  rq.form = shortcut::native_shortcut_form();
  auto made = shortcut::create_shortcut(rq);
  if (!made) {
    const auto& e = made.error();
    using Kind = shortcut::CreateError::Kind;
    // `kind` tells which member of the error is filled in for use here: `unsafe`, `text` or
    // `shortcut`. Each case must return, because control that leaves the switch goes on to the
    // success path and reads `*made`. A new kind therefore needs its own returning case.
    switch (e.kind) {
      case Kind::Unsafe: return err(AppError::from_error("path.unsafe", e.unsafe));
      case Kind::NoWorld: return err(AppError::make("shortcut.no_world", "找不到这个世界，可能已经被删除"));
      case Kind::Folder: return err(failed(e.text));
      // Logged here and not through `failed`, because the log gets the cause as well while the
      // caller's message is the error's text without it.
      case Kind::Shortcut:
        log_error(kTarget, "建快捷方式失败", {debug_field("error", e.shortcut.to_string() + ": " + e.shortcut.cause)});
        return err(AppError::make("shortcut.failed", e.shortcut.to_string()));
    }
  }
  // A shortcut without a world is logged with an empty `world` field. The log has to come before
  // the return, which moves the name out of `made`.
  log_info(kTarget, "建好了桌面快捷方式",
           {debug_field("instance", instance_id), debug_field("world", world.value_or("")),
            debug_field("shortcut", *made)});
  return std::move(made).value();
}

void register_commands(registry::CommandRegistry& reg) {
  using registry::ExecMode;
  using registry::make_command;
  reg.add(make_command("shortcut_take", ExecMode::Inline, {}, " 装好游戏事件监听后取走待处理的 `--play`，并恢复实时推送。",
                       [](CommandContext& ctx) { return shortcut_take(ctx.state); }));
  reg.add(make_command("shortcut_create", ExecMode::Inline, {"instance_id", "world"},
                       " 在桌面上建快捷方式，返回快捷方式的名字（「生存 · 新的世界」）。同名的换成新的。",
                       [](CommandContext& ctx, std::string instance_id, std::optional<std::string> world) {
                         // `places` is left at its empty default, so the command uses the
                         // platform's desktop folder and executable path.
                         return shortcut_create(ctx.state, instance_id, world);
                       }));
}

}  // namespace launcher_app::commands::shortcuts
