// The drag-and-drop intake: its service (the drop registry, app/services/drops.h) and, once the
// game directory is known, the sweep of unpack folders and staged packs an earlier run left in
// the content store's tmp, on the blocking pool once the start is done (a quit stops it).
#include "app/services/drops.h"
#include "app/services/folder_inspect.h"
#include "app/services/instances.h"
#include "app/services/start_tasks.h"
#include "app/setup/module.h"
#include "app/setup/setup.h"
#include "core/drops/unpack_folder.h"

namespace launcher_app::modules::drops {

namespace {

launcher_core::Status<std::string> setup(SetupContext& s) {
  // A dropped folder is looked at as a picked one: a game folder to mount or instances to import.
  services::drop_service(s.state)->inspect_folder = [&state = s.state](const std::filesystem::path& folder)
      -> launcher_core::Result<std::optional<launcher_core::linked::FolderFound>, std::string> {
    auto found = services::inspect_folder(state, folder, false);
    if (!found) return launcher_core::err(std::move(found.error().code));
    return std::move(found).value();
  };
  const std::filesystem::path game_dir = services::current_game_dir(s.state);
  const std::filesystem::path tmp = game_dir / ".qorn-store" / "tmp";
  const auto now = std::filesystem::file_time_type::clock::now();
  services::run_blocking_after_start(s.state, [game_dir, tmp, now](const services::Stopping& stopping) {
    launcher_core::drops::sweep_unpack_leftovers(game_dir, tmp, now, stopping);
  });
  return launcher_core::ok_unit();
}

}  // namespace

Module module() { return Module{.name = "drops", .setup = &setup, .needs = {"game_directory"}}; }

}  // namespace launcher_app::modules::drops
