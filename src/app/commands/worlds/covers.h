// A world's pictures: its own background (picked in the native image chooser, copied into the
// instance, its fit, cleared) and its automatic covers (listed with the one in effect, one locked
// in place, unlocked). The world is looked up first; every change of the instance's custom.json
// holds the instance's covers lock. Cover errors become "background.*" records and are logged once
// ("换背景图失败").
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <type_traits>

#include "app/commands/worlds/notes.h"
#include "app/error.h"
#include "app/registry/command.h"
#include "app/services/worlds.h"
#include "core/saves/cover.h"

namespace launcher_app::commands::worlds {

// "background.unreadable" (Read, Image), "background.too_large", "background.unsupported",
// "background.too_small", "background.save_failed" (Save, LoadIndex); the message is the error's
// text, the detail that text redacted.
AppError map_cover_error(const launcher_core::saves::cover::CoverError& e);

// Looks the world up, then runs `fn(dir)` holding the instance's covers lock; an unknown world is
// the lookup's error and `fn` does not run.
template <class Fn>
auto with_world_files(CommandContext& ctx, const std::string& instance_id, const std::string& folder, Fn&& fn)
    -> launcher_core::Result<std::invoke_result_t<Fn&, const std::filesystem::path&>, AppError> {
  ORVI_TRY(dir, lookup_world(ctx.state, instance_id, folder));
  auto lock = services::worlds(ctx.state)->files_lock(dir);
  std::lock_guard guard(*lock);
  return fn(dir);
}

// worlds_background_pick, worlds_background_fit, worlds_background_clear.
void register_background_commands(registry::CommandRegistry& reg);
// worlds_auto_covers_list, worlds_auto_cover_lock, worlds_auto_cover_unlock.
void register_auto_cover_commands(registry::CommandRegistry& reg);

}  // namespace launcher_app::commands::worlds
