// Modpacks: the store of pack choices waiting for the player's confirmation; at start, the work
// folders of pack imports that no job can resume or retry any more are removed from the game
// directory's `.qorn-tmp` (those of retryable pack jobs stay up to 7 days so a retry reuses what
// they downloaded) in the background, and a pack update a crash cut off is undone before the other
// recoveries (a launch of its instance waits for that); the retry starters of online installs and pack-file imports.
#include "app/services/modpack_import.h"
#include "app/services/modpack_install.h"
#include "app/services/modpack_update.h"
#include "app/services/start_tasks.h"
#include "app/setup/module.h"
#include "app/setup/setup.h"
#include "app/state.h"
#include "base/clock.h"
#include "core/modpack/archive.h"
#include "core/fs/set_aside.h"
#include "core/modpack/pack_imports.h"

namespace launcher_app::modules::modpacks {

namespace {

launcher_core::Status<std::string> setup(SetupContext& s) {
  namespace mp = launcher_core::modpack;
  s.state.module_services.put(std::make_shared<services::PendingPacks>());
  s.state.module_services.put(std::make_shared<services::PendingPackUpdates>());
  s.state.module_services.put(std::make_shared<services::PendingPackSettles>());
  const auto game_dir = s.state.game_dir.get();
  // An update a crash interrupted is undone in the background, ahead of the other recoveries,
  // each instance under its game directory's turn, taken now (a launch of it waits for its settle).
  auto unsettled = std::make_shared<std::vector<services::UnsettledPackUpdate>>(
      services::hold_unsettled_pack_updates(s.state, game_dir));
  if (!unsettled->empty())
    services::run_after_start(s.state, [&state = s.state, game_dir, unsettled] {
      services::settle_pack_updates_at_start(state, game_dir, std::move(*unsettled));
    }, true);
  // The leftover work folders are only set aside now (one rename each: no work of this run can
  // reach them); deleting them, however large, is left to the blocking pool.
  auto trees = services::set_aside_pack_update_leftovers(game_dir);
  if (s.state.jobs) {
    const auto file_key = [](const std::filesystem::path& pack) -> std::optional<std::string> {
      return mp::pack_file_job_key(pack);
    };
    // An import a stop cut off after it moved its instance in is done: no retry imports it again.
    // Read from its work folder, so before that folder is set aside.
    mp::settle_finished_pack_imports(*s.state.jobs, game_dir, file_key);
    const auto keep = mp::pending_pack_import_folders(*s.state.jobs, file_key);
    for (const auto& dir : mp::unfinished_pack_import_folders(game_dir, keep, false, launcher_core::system_clock()))
      if (auto aside = launcher_core::fs::set_aside(dir)) trees.push_back(std::move(*aside));
  }
  if (!trees.empty())
    services::run_blocking_after_start(s.state, [trees = std::move(trees)] {
      launcher_core::fs::remove_set_aside(trees, "launcher_core::modpack", "已清理没做完的整合包导入");
    });
  return launcher_core::ok_unit();
}

}  // namespace

Module module() {
  return Module{.name = "modpacks",
                .setup = &setup,
                .needs = {"jobs", "game_directory"},
                .add_retry_starters = &services::register_modpack_install_starters};
}

}  // namespace launcher_app::modules::modpacks
