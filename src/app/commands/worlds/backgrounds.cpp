#include <mutex>

#include "app/commands/worlds/covers.h"
#include "app/commands/worlds/notes.h"
#include "app/logging.h"
#include "app/registry/describe_std.h"
#include "app/services/dialogs.h"
#include "app/services/worlds.h"
#include "base/clock.h"
#include "core/saves/world_covers.h"

namespace launcher_app::commands::worlds {

namespace {

namespace cover = launcher_core::saves::cover;
using launcher_core::err;
using launcher_core::Result;
using launcher_core::Unit;
constexpr std::string_view kBackgroundLog = "launcher_app_lib::worlds";

Result<bool, AppError> worlds_background_pick(CommandContext& ctx, const std::string& instance_id,
                                              const std::string& folder) {
  ORVI_TRY(dir, lookup_world(ctx.state, instance_id, folder));
  ORVI_TRY(picked, services::await_dialog_path(ctx, services::DialogKind::Image));
  if (!picked) return false;
  const uint64_t now_ms = launcher_core::system_clock().now_unix_ms();
  auto lock = services::worlds(ctx.state)->files_lock(dir);
  auto stored = ctx.run_blocking([&] {
    std::lock_guard guard(*lock);
    return cover::set_world_background(dir, folder, *picked, now_ms);
  });
  if (!stored) return err(map_cover_error(stored.error()));
  log_info(kBackgroundLog, "世界换了背景图",
           {{"instance", instance_id}, {"fit", *stored == cover::ImageFit::Contain ? "contain" : "cover"}});
  return true;
}

Result<Unit, AppError> worlds_background_fit(CommandContext& ctx, const std::string& instance_id,
                                             const std::string& folder, cover::ImageFit fit) {
  ORVI_TRY(changed, with_world_files(ctx, instance_id, folder,
                                     [&](const auto& dir) { return cover::set_world_background_fit(dir, folder, fit); }));
  if (!changed) return err(map_cover_error(changed.error()));
  if (!*changed) return err(AppError::make("background.none", "这个世界还没有选背景图"));
  return Unit{};
}

Result<Unit, AppError> worlds_background_clear(CommandContext& ctx, const std::string& instance_id,
                                               const std::string& folder) {
  ORVI_TRY(cleared, with_world_files(ctx, instance_id, folder,
                                     [&](const auto& dir) { return cover::clear_world_background(dir, folder); }));
  if (!cleared) return err(map_cover_error(cleared.error()));
  return Unit{};
}

}  // namespace

AppError map_cover_error(const launcher_core::saves::cover::CoverError& e) {
  using Kind = launcher_core::saves::cover::CoverError::Kind;
  const std::string text = e.to_string();
  log_warn(kBackgroundLog, "换背景图失败", {{"error", text}});
  std::string code = "background.save_failed";
  switch (e.kind) {
    case Kind::Read:
    case Kind::Image: code = "background.unreadable"; break;
    case Kind::TooLarge: code = "background.too_large"; break;
    case Kind::Unsupported: code = "background.unsupported"; break;
    case Kind::TooSmall: code = "background.too_small"; break;
    case Kind::Save:
    case Kind::LoadIndex: break;
  }
  return AppError::make(std::move(code), text).with_detail(text);
}

void register_background_commands(registry::CommandRegistry& reg) {
  using registry::ExecMode;
  using registry::make_command;
  reg.add(registry::fails_as("background.save_failed", "保存背景图失败", make_command("worlds_background_pick", ExecMode::Task, {"instance_id", "folder"},
                       " 给一个世界换背景图：在后端弹出选图片的窗口（界面拿不到路径），检查后复制一份到实例自己的文件夹。\n 选了返回 `true`，取消了返回 `false`。首页、实例卡片、实例页横幅都会换成这张图，主色跟着变。",
                       &worlds_background_pick)));
  reg.add(make_command("worlds_background_fit", ExecMode::Inline, {"instance_id", "folder", "fit"},
                       " 自己选的背景图换个显示方式：铺满 / 完整显示。", &worlds_background_fit));
  reg.add(make_command("worlds_background_clear", ExecMode::Inline, {"instance_id", "folder"},
                       " 恢复默认背景：删掉自己选的图，回到截图 / 自动封面 / 世界图标。", &worlds_background_clear));
}

}  // namespace launcher_app::commands::worlds
