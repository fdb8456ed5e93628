// Modpacks: the store of pack choices waiting for the player's confirmation; at start, the work
// folders of pack imports that no job can resume or retry any more are removed from the game
// directory's `.qorn-tmp` (those of retryable pack jobs stay up to 7 days so a retry reuses what
// they downloaded); the retry starters of online installs and pack-file imports.
#include "app/services/modpack_import.h"
#include "app/services/modpack_install.h"
#include "app/services/modpack_update.h"
#include "app/setup/module.h"
#include "app/setup/setup.h"
#include "app/state.h"
#include "base/clock.h"
#include "core/modpack/archive.h"
#include "core/modpack/pack_imports.h"

namespace launcher_app::modules::modpacks {

namespace {

launcher_core::Status<std::string> setup(SetupContext& s) {
  namespace mp = launcher_core::modpack;
  s.state.module_services.put(std::make_shared<services::PendingPacks>());
  s.state.module_services.put(std::make_shared<services::PendingPackUpdates>());
  // Before any command is served: an update a crash interrupted is undone, leftover folders go.
  services::settle_pack_updates_at_start(s.state.game_dir.get());
  if (!s.state.jobs) return launcher_core::ok_unit();
  const auto file_key = [](const std::filesystem::path& pack) -> std::optional<std::string> {
    return mp::pack_file_job_key(pack);
  };
  // An import a stop cut off after it moved its instance in is done: no retry imports it again.
  mp::settle_finished_pack_imports(*s.state.jobs, s.state.game_dir.get(), file_key);
  const auto keep = mp::pending_pack_import_folders(*s.state.jobs, file_key);
  mp::clean_unfinished_pack_imports(s.state.game_dir.get(), keep, false, launcher_core::system_clock());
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
