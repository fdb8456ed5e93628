// The favourites: the list, newest first, from memory; the toggle, which saves the file at once.
#include "app/commands/discover/area.h"
#include "app/logging.h"
#include "app/registry/describe_std.h"
#include "app/services/discover.h"
#include "app/state.h"

namespace launcher_app::commands::discover {

namespace {

namespace ds = launcher_core::discover;
using launcher_core::err;
using launcher_core::Result;

// Returns the state after the toggle: adding a project gives true, and toggling the same one again
// gives false. A failed save gives an error and no state.
Result<bool, AppError> favorites_toggle(AppState& state, ds::FavoriteKind kind, launcher_core::modrinth::ProjectHit hit) {
  // Copied before `hit` is moved into toggle; reading hit.title for the log line afterwards would
  // see a moved-from string.
  const std::string title = hit.title;
  auto toggled = services::discover(state)->favorites().toggle(kind, std::move(hit));
  if (!toggled) {
    // The cause goes to the log and into the error's detail, while the main message stays one the
    // player can act on.
    log_error("launcher_app_lib::favorites", "保存收藏夹失败", {LogField{"error", toggled.error()}});
    return err(AppError::make("favorites.save_failed", "保存收藏夹失败，请检查磁盘空间是否足够")
                   .with_detail("保存收藏夹失败：" + toggled.error()));
  }
  log_info("launcher_app_lib::favorites", "收藏夹已更新",
           {LogField{"project", title}, LogField{"added", toggled.value() ? "true" : "false"}});
  return toggled.value();
}

}  // namespace

void register_favorite_commands(registry::CommandRegistry& reg) {
  using registry::ExecMode;
  using registry::make_command;
  reg.add(make_command("favorites_list", ExecMode::Inline, {}, " 收藏夹里的全部项目，后收藏的在前。不用联网。",
                       [](CommandContext& ctx) {
                         // `auto` makes this the command's own list, so the titles filled in by
                         // the loop below change the answer and not the stored favourites. The
                         // loop needs `auto&`, or it would fill copies and lose them.
                         auto items = services::discover(ctx.state)->favorites().list();
                         for (auto& item : items) services::fill_hit_titles(ctx.state, item.hit);
                         return items;
                       }));
  // Inline although it writes a file: the answer waits for the save, so the returned state is one
  // that has been stored.
  reg.add(make_command("favorites_toggle", ExecMode::Inline, {"kind", "hit"},
                       " 收藏 / 取消收藏一个项目，返回之后是不是在收藏夹里。",
                       [](CommandContext& ctx, ds::FavoriteKind kind, launcher_core::modrinth::ProjectHit hit) {
                         return favorites_toggle(ctx.state, kind, std::move(hit));
                       }));
}

}  // namespace launcher_app::commands::discover
