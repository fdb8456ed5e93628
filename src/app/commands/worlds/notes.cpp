/*
 * Reads and saves the notes of one world, and provides the world lookup that other commands reuse.
 * Both note commands go through lookup_world first, so a bad folder name or a deleted world ends
 * in an error before any notes are touched. Saving then takes the lock of that game directory, the
 * same files_lock that with_world_files holds for pictures, so the two kinds of change cannot
 * overlap.
 */
#include "app/commands/worlds/notes.h"

#include <mutex>
#include <system_error>

#include "app/logging.h"
#include "app/registry/describe_std.h"
#include "app/services/instances.h"
#include "app/services/worlds.h"
#include "base/clock.h"
#include "core/paths.h"
#include "core/saves/notes.h"

namespace launcher_app::commands::worlds {

namespace {

namespace wnotes = launcher_core::saves::notes;
constexpr std::string_view kNotesCommandLog = "launcher_app_lib::worlds";

launcher_core::Result<wnotes::WorldNotes, AppError> worlds_notes_get(CommandContext& ctx, const std::string& instance_id,
                                                                     const std::string& folder) {
  ORVI_TRY(game_dir, lookup_world(ctx.state, instance_id, folder));
  return wnotes::world_notes_for(game_dir, folder);
}

launcher_core::Result<wnotes::WorldNotes, AppError> worlds_notes_set(CommandContext& ctx, const std::string& instance_id,
                                                                     const std::string& folder, wnotes::WorldNotes notes) {
  ORVI_TRY(game_dir, lookup_world(ctx.state, instance_id, folder));
  // `lock` is declared before `guard`, so it is destroyed after it: the mutex handle is still
  // alive when the guard unlocks.
  auto lock = services::worlds(ctx.state)->files_lock(game_dir);
  std::lock_guard guard(*lock);
  auto saved = wnotes::save_world_notes(game_dir, folder, std::move(notes), launcher_core::system_clock().now_unix_ms());
  if (!saved) {
    std::vector<std::string> causes;
    // An empty cause is left out, so the error chain holds the message alone instead of ending in
    // a blank entry.
    if (!saved.error().cause.empty()) causes.push_back(saved.error().cause);
    return launcher_core::err(AppError::from_error("notes.failed", ErrorChain::of(saved.error().to_string(), causes)));
  }
  log_info(kNotesCommandLog, "存了世界笔记", {{"instance", instance_id}, {"folder", folder}});
  return std::move(saved).value();
}

}  // namespace

// Returns the game directory and not the world's folder, since notes are addressed by both
// directory and folder name. A caller that needs the world's own path joins it again, as
// worlds_open_folder does.
launcher_core::Result<std::filesystem::path, AppError> lookup_world(const AppState& state, const std::string& instance_id,
                                                                    const std::string& folder) {
  ORVI_TRY(game_dir, services::load_instance_and_dir_or_app_error(state, instance_id));
  // The name is checked while joining, before the disk is asked about it, so an unsafe name gives
  // "path.unsafe" whether or not something exists there.
  auto world = launcher_core::paths::join_relative_safe(game_dir / "saves", folder);
  if (!world) return launcher_core::err(AppError::from_error("path.unsafe", world.error()));
  std::error_code ec;
  // The error_code overload does not throw on a file system error. A missing path, a plain file
  // and a path that cannot be examined all end as "world.not_found".
  if (!std::filesystem::is_directory(world.value(), ec))
    return launcher_core::err(AppError::make("world.not_found", "找不到这个存档，可能已经被删除"));
  return game_dir;
}

void register_notes_commands(registry::CommandRegistry& reg) {
  using registry::ExecMode;
  using registry::make_command;
  reg.add(make_command("worlds_notes_get", ExecMode::Inline, {"instance_id", "folder"}, " 一个世界的笔记（没写过是空的）",
                       &worlds_notes_get));
  reg.add(make_command("worlds_notes_set", ExecMode::Inline, {"instance_id", "folder", "notes"},
                       " 存一个世界的笔记，返回整理后的样子（空的待办去掉、太长的截短）", &worlds_notes_set));
}

}  // namespace launcher_app::commands::worlds
