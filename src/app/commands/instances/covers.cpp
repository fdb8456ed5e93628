// Instance covers: instances_cover_set_preset, instances_cover_clear and instances_cover_pick.
#include "app/commands/instances/instances.h"
#include "app/registry/describe_std.h"
#include "app/services/dialogs.h"
#include "app/services/instances.h"
#include "app/services/worlds.h"
#include "core/fs/json_read.h"
#include "core/instance/edit.h"
#include "core/paths.h"
#include "core/redact.h"
#include "core/text/unicode.h"

namespace launcher_app::commands::instances {

namespace instance = launcher_core::instance;
namespace cover = launcher_core::saves::cover;
namespace stdfs = std::filesystem;
using launcher_core::err;
using launcher_core::Result;
using launcher_core::Unit;
using registry::ExecMode;
using registry::make_command;

namespace {

// 1 to 32 bytes of a-z, 0-9, "-", ":" and "_".
bool valid_preset(std::string_view p) {
  // The size is counted in bytes, not characters. "star:blue-2" passes with 11 bytes; an empty
  // text and one of 33 bytes are turned away here.
  if (p.empty() || p.size() > 32) return false;
  for (char c : p) {
    // Capitals, spaces and the bytes of non-ASCII characters all fall outside these ranges, so
    // "Star:blue" fails at its first letter. Only the spelling is tested, not whether such a
    // preset exists.
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == ':' || c == '_')) return false;
  }
  return true;
}

// Finds the folder in which an instance's covers are kept, and is the first step of all three
// commands.
Result<stdfs::path, AppError> instance_folder(const AppState& state, const std::string& id) {
  // The config itself isn't needed. Loading it proves that the instance exists, so that no cover
  // is written for an id without a record.
  ORVI_TRY(config, services::load_instance_or_app_error(state, id));
  (void)config;
  auto dir = launcher_core::paths::instance_dir(services::current_game_dir(state), id);
  // The path builder can refuse an id, and that refusal is passed on as path.unsafe instead of a
  // path being put together by hand.
  if (!dir) return err(AppError::from_error("path.unsafe", dir.error()));
  return std::move(dir).value();
}

// Removes the custom cover and stores `preset` (none: no preset).
Result<Unit, AppError> set_cover(AppState& state, const std::string& id, std::optional<std::string> preset) {
  // Serves both the preset command and the clear command; clearing is the same work with no
  // preset. The folder lookup comes first so that an unknown id changes nothing.
  ORVI_TRY(dir, instance_folder(state, id));
  {
    // custom.json is read, changed and written whole: one change of an instance's covers at a time.
    auto lock = services::worlds(state)->files_lock(dir);
    // The mutex is held through lock, declared before the guard and therefore released after it.
    // cover_pick takes its lock from the same files_lock call, so the two can't rewrite an
    // instance's index at the same time.
    std::lock_guard guard(*lock);
    (void)cover::clear_instance_cover(dir);
  }
  // A record gone meanwhile leaves nothing to store the preset in.
  auto edited = instance::edit_instance_config(services::current_game_dir(state), id,
                                               [&](instance::InstanceConfig& c) { c.cover_preset = std::move(preset); });
  if (!edited) return err(services::instance_failed(edited.error()));
  return Unit{};
}

// Stores a picked picture as the instance's custom cover.
Result<Unit, cover::CoverError> store_cover(const stdfs::path& dir, const stdfs::path& picked, uint64_t now_ms) {
  // Reading comes before anything is stored, so a file that isn't accepted as a picture leaves the
  // current cover as it was. The caller must hold the folder's files_lock.
  ORVI_TRY(picture, cover::read_picked_picture(picked));
  // The time keeps the name different from that of the previous cover: 1700000000000 with the
  // extension png gives "instance-1700000000000.png". The extension comes from the picture's info,
  // not from the name of the picked file.
  const std::string name = "instance-" + std::to_string(now_ms) + "." + picture.info.extension;
  ORVI_TRY(fit, cover::store_custom_picture(dir, name, picture,
                                            [](cover::CustomIndex& index, const cover::CustomEntry& entry) {
                                              // Must be read before index.instance is overwritten,
                                              // or the new file's name would be returned as the
                                              // old one. It stays empty when the instance had no
                                              // custom cover.
                                              std::optional<std::string> old;
                                              if (index.instance) old = index.instance->file;
                                              index.instance = entry;
                                              return old;
                                            }));
  (void)fit;
  return Unit{};
}

// Answers true when a cover was stored and false when the user closed the dialog. The instance is
// looked up before the dialog opens, so an unknown one fails without showing a window.
Result<bool, AppError> cover_pick(CommandContext& ctx, const std::string& id) {
  ORVI_TRY(dir, instance_folder(ctx.state, id));
  ORVI_TRY(picked, services::await_dialog_path(ctx, services::DialogKind::Image));
  if (!picked) return false;
  const uint64_t now_ms = launcher_core::redact::now_unix_ms();
  // Fetched after the dialog and locked only for the storing, so a window left open doesn't hold
  // up other changes to this instance's covers.
  auto lock = services::worlds(ctx.state)->files_lock(dir);
  // The guard is created inside the closure so that locking and unlocking happen on the thread
  // that does the work, as a mutex requires.
  auto stored = ctx.run_blocking([&] {
    std::lock_guard guard(*lock);
    return store_cover(dir, *picked, now_ms);
  });
  if (!stored) return err(AppError::make("background.invalid", stored.error().to_string()));
  return true;
}

}  // namespace

void register_cover_commands(registry::CommandRegistry& reg) {
  reg.add(make_command("instances_cover_set_preset", ExecMode::Inline, {"instance_id", "preset"},
                       " 切换实例默认微光矢量封面预设（`<徽章>:<色板>`）；同时清除手动上传的实例封面图。",
                       [](CommandContext& ctx, std::string id, std::optional<std::string> preset) {
                         std::optional<std::string> kept;
                         // Spaces around the value are dropped: " star:blue " is stored as
                         // "star:blue". A value that fails valid_preset leaves kept empty, so it
                         // acts like no preset at all and is not reported as an error.
                         if (preset) {
                           std::string trimmed(launcher_core::text::trim(*preset));
                           if (valid_preset(trimmed)) kept = std::move(trimmed);
                         }
                         return set_cover(ctx.state, id, std::move(kept));
                       }));
  reg.add(make_command("instances_cover_clear", ExecMode::Inline, {"instance_id"},
                       " 清除实例自定义封面与预设，恢复默认自动封面。",
                       [](CommandContext& ctx, std::string id) { return set_cover(ctx.state, id, std::nullopt); }));
  reg.add(registry::fails_as("background.save_failed", "保存实例封面失败", "instance_cover", make_command("instances_cover_pick", ExecMode::Task, {"instance_id"},
                       " 给实例挑选本地自定义封面（PNG / JPG），保存在 `instances/<id>/Orvi/covers/`（关联实例也不改动原启动器目录）。",
                       [](CommandContext& ctx, std::string id) { return cover_pick(ctx, id); })));
}

}  // namespace launcher_app::commands::instances
