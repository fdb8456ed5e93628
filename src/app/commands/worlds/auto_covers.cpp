#include <mutex>
#include <vector>

#include "app/commands/worlds/covers.h"
#include "app/commands/worlds/notes.h"
#include "app/commands/worlds/records.h"
#include "app/logging.h"
#include "app/registry/describe_std.h"
#include "app/services/images.h"
#include "app/services/worlds.h"
#include "core/saves/world_covers.h"

namespace launcher_app::commands::worlds {

namespace {

namespace cover = launcher_core::saves::cover;
using launcher_core::err;
using launcher_core::Result;
using launcher_core::Unit;
constexpr std::string_view kAutoCoverLog = "launcher_app_lib::worlds";

Result<std::vector<AutoCoverView>, AppError> worlds_auto_covers_list(CommandContext& ctx, const std::string& instance_id,
                                                                      const std::string& folder) {
  ORVI_TRY(dir, lookup_world(ctx.state, instance_id, folder));
  const auto rows = ctx.run_blocking([&] { return cover::list_world_auto_covers(dir, folder); });
  std::vector<AutoCoverView> out;
  for (const auto& row : rows) {
    out.push_back(AutoCoverView{row.cover.path.filename().string(), services::image_url(ctx.state, row.cover.path),
                                static_cast<double>(row.cover.taken_at), row.active, row.locked});
  }
  return out;
}

Result<Unit, AppError> worlds_auto_cover_lock(CommandContext& ctx, const std::string& instance_id,
                                              const std::string& folder, const std::string& file) {
  ORVI_TRY(locked, with_world_files(ctx, instance_id, folder,
                                    [&](const auto& dir) { return cover::lock_auto_cover(dir, folder, file); }));
  if (!locked) {
    if (locked.error().kind == cover::AutoCoverLockError::Kind::NotACover)
      return err(AppError::make("background.none", "找不到这张自动封面，可能已被替换"));
    return err(map_cover_error(locked.error().cover));
  }
  log_info(kAutoCoverLog, "锁定了自动封面", {{"instance", instance_id}, {"folder", folder}, {"file", file}});
  return Unit{};
}

Result<Unit, AppError> worlds_auto_cover_unlock(CommandContext& ctx, const std::string& instance_id,
                                                const std::string& folder) {
  ORVI_TRY(unlocked, with_world_files(ctx, instance_id, folder,
                                      [&](const auto& dir) { return cover::unlock_auto_cover(dir, folder); }));
  if (!unlocked) return err(map_cover_error(unlocked.error()));
  log_info(kAutoCoverLog, "已恢复自动封面更新", {{"instance", instance_id}, {"folder", folder}});
  return Unit{};
}

}  // namespace

void register_auto_cover_commands(registry::CommandRegistry& reg) {
  using registry::ExecMode;
  using registry::make_command;
  reg.add(registry::fails_as("background.unreadable", "读取自动封面失败", "auto_covers", make_command("worlds_auto_covers_list", ExecMode::Task, {"instance_id", "folder"},
                       " 列出一个世界最近保存的自动封面（最多 5 张，新的在前）。", &worlds_auto_covers_list)));
  reg.add(make_command("worlds_auto_cover_lock", ExecMode::Inline, {"instance_id", "folder", "file"},
                       " 锁定某张自动封面为这个世界的固定封面（锁定期间自动封面不再覆盖）。", &worlds_auto_cover_lock));
  reg.add(make_command("worlds_auto_cover_unlock", ExecMode::Inline, {"instance_id", "folder"},
                       " 解除自动封面锁定，恢复游玩时自动更新。", &worlds_auto_cover_unlock));
}

}  // namespace launcher_app::commands::worlds
