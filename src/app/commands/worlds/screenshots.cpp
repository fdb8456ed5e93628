/*
 * Lists an instance's screenshots and opens its screenshot folder or a world's folder in the file
 * manager. Each command first resolves the instance to its game directory and stops with the
 * lookup's error if that fails. Both opening commands end in open_folder, which gives their
 * failures the same error code and differs just in the label. The screenshot folder is created on
 * demand, while a world's folder must already exist.
 */
#include "app/commands/worlds/screenshots.h"

#include <system_error>
#include <vector>

#include "app/commands/worlds/notes.h"
#include "app/registry/describe_std.h"
#include "app/services/images.h"
#include "app/services/instances.h"
#include "core/paths.h"
#include "core/saves/screenshots.h"
#include "platform/opener.h"

namespace launcher_app::commands::worlds {

namespace {

using launcher_core::err;
using launcher_core::Result;
using launcher_core::Unit;

// Shows a folder in the file manager; "folder.open_failed" ("打不开" + label) when it cannot.
Result<Unit, AppError> open_folder(const std::filesystem::path& folder, const std::string& label) {
  if (auto opened = launcher_platform::opener::open_path(folder); !opened)
    return err(AppError::make("folder.open_failed", "打不开" + label).with_detail(opened.error()));
  return Unit{};
}

Result<std::vector<ScreenshotView>, AppError> instances_screenshots(CommandContext& ctx, const std::string& instance_id) {
  ORVI_TRY(game_dir, services::load_instance_and_dir_or_app_error(ctx.state, instance_id));
  // File work happens on the blocking pool, and the pictures get their addresses afterwards. An
  // instance without screenshots gives an empty list and not an error.
  auto shots = ctx.run_blocking([&] { return launcher_core::saves::list_screenshots(game_dir); });
  std::vector<ScreenshotView> out;
  out.reserve(shots.size());
  // Each picture's path is turned into an image address, so no path reaches the interface. Moving
  // the name out does not disturb `path`, which is a separate member.
  for (auto& s : shots) out.push_back(ScreenshotView{services::image_url(ctx.state, s.path), std::move(s.name), s.taken_at});
  return out;
}

Result<Unit, AppError> instances_open_screenshots(CommandContext& ctx, const std::string& instance_id) {
  ORVI_TRY(game_dir, services::load_instance_and_dir_or_app_error(ctx.state, instance_id));
  const auto folder = game_dir / "screenshots";
  std::error_code ec;
  // An existing folder is not an error for create_directories, so opening the folder a second time
  // goes the same way as the first.
  std::filesystem::create_directories(folder, ec);
  // Covers something other than a folder sitting at that path. The checks run left to right:
  // creation reported no error, the path is no directory, and the query itself reported no error,
  // so an error is set by hand. A real system error is kept as it is.
  if (!ec && !std::filesystem::is_directory(folder, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) return err(AppError::make("folder.open_failed", "打不开截图文件夹").with_detail(ec.message()));
  return open_folder(folder, "截图文件夹");
}

Result<Unit, AppError> worlds_open_folder(CommandContext& ctx, const std::string& instance_id, const std::string& folder) {
  // lookup_world proves the world exists but returns the game directory, so the world's path is
  // joined again below. The second join has its own error branch because its result must be
  // checked before use.
  ORVI_TRY(game_dir, lookup_world(ctx.state, instance_id, folder));
  auto world = launcher_core::paths::join_relative_safe(game_dir / "saves", folder);
  if (!world) return err(AppError::from_error("path.unsafe", world.error()));
  return open_folder(world.value(), "存档文件夹");
}

}  // namespace

// The screenshot list scans a folder and is registered as Task; the two opening commands are
// Inline.
void register_folder_commands(registry::CommandRegistry& reg) {
  using registry::ExecMode;
  using registry::make_command;
  reg.add(registry::fails_as("screenshots.failed", "读取截图失败", make_command("instances_screenshots", ExecMode::Task, {"instance_id"}, " 实例的截图，新的在前。",
                       &instances_screenshots)));
  reg.add(make_command("instances_open_screenshots", ExecMode::Inline, {"instance_id"},
                       " 打开实例的截图文件夹（还没有就建一个）。", &instances_open_screenshots));
  reg.add(make_command("worlds_open_folder", ExecMode::Inline, {"instance_id", "folder"}, " 打开一个存档的文件夹。",
                       &worlds_open_folder));
}

}  // namespace launcher_app::commands::worlds
