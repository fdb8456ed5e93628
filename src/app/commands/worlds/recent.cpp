/*
 * Builds the two cross-instance lists for the interface, recent worlds and known servers. Each
 * command resolves the current game directory, lets the core library scan it on the blocking pool,
 * and then converts the rows into records in the order they came. Neither changes shared state, so
 * they can be called in any order.
 */
#include "app/commands/worlds/recent.h"

#include <vector>

#include "app/commands/worlds/records.h"
#include "app/commands/worlds/views.h"
#include "app/registry/describe_std.h"
#include "app/services/instances.h"
#include "core/saves/recent.h"

namespace launcher_app::commands::worlds {

namespace {

namespace sv = launcher_core::saves;

launcher_core::Result<std::vector<RecentWorld>, AppError> worlds_recent(CommandContext& ctx) {
  const auto root = services::current_game_dir(ctx.state);
  const std::string player = player_uuid(ctx.state);
  // The lambda borrows `root` and `player` by reference, so both must stay alive until
  // run_blocking hands back the rows. The scan returns plain rows and no error, so finding no
  // worlds is a success with an empty list.
  auto rows = ctx.run_blocking([&] { return sv::recent_worlds(root, player); });
  std::vector<RecentWorld> out;
  out.reserve(rows.size());
  // The core row is not handed out as it is: world_view_of turns its world into the view record,
  // whose picture is an address instead of a path.
  for (const auto& row : rows) out.push_back(RecentWorld{row.instance_id, row.quick_play, world_view_of(ctx.state, row.world)});
  return out;
}

launcher_core::Result<std::vector<RecentServer>, AppError> worlds_recent_servers(CommandContext& ctx) {
  const auto root = services::current_game_dir(ctx.state);
  auto rows = ctx.run_blocking([&] { return sv::recent_servers(root); });
  std::vector<RecentServer> out;
  out.reserve(rows.size());
  // The loop variable is not const because the strings are moved out of each row; the rows are not
  // used again afterwards.
  for (auto& row : rows)
    out.push_back(RecentServer{std::move(row.instance_id), row.quick_play, std::move(row.name), std::move(row.address)});
  return out;
}

}  // namespace

void register_recent_commands(registry::CommandRegistry& reg) {
  using registry::ExecMode;
  using registry::make_command;
  reg.add(registry::fails_as("worlds.failed", "读取存档失败", make_command("worlds_recent", ExecMode::Task, {},
                       " 每个实例最近玩的那个世界，最近玩过的在前；没有存档的实例不在里面。\n 首页「换一个世界」和实例库的封面都用它。只读存档，不改任何文件。",
                       &worlds_recent)));
  reg.add(registry::fails_as("servers.failed", "读取服务器列表失败", make_command("worlds_recent_servers", ExecMode::Task, {},
                       " 各实例 `servers.dat` 里的多人服务器，按实例最近游玩顺序排（同地址同实例去重）。",
                       &worlds_recent_servers)));
}

}  // namespace launcher_app::commands::worlds
