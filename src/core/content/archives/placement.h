// Placing a dropped data pack, world or schematic into an instance: a data pack into the chosen
// world's "datapacks" folder (the world is a name below "saves", never a path from the caller),
// a schematic into the game folder's "schematics", a world folder or archive into "saves" under
// a free name. The result is success or the Chinese text the drop job shows for the item.
// Blocking: callers run it on the blocking pool.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "core/content/archives/records.h"
#include "core/content/archives/world.h"

namespace launcher_core::content::archives {

struct DropPlacement {
  std::filesystem::path source;          // the dropped file or folder
  std::string name;                      // the item's name, for the refusal text
  std::optional<std::string> title;      // names a world whose archive keeps level.dat at its root
  std::filesystem::path game_folder;     // the instance's game folder ("saves" lies below it)
  std::optional<std::string> world;      // data packs: the name of the chosen world in "saves"
  DropKind kind = DropKind::Unknown;     // only DataPack, World and Schematic are placed
  Stopping stopping;                     // the launcher quits: a world's copy or unpacking ends
  fs::OwnWork* own = nullptr;            // where an incoming world or file is recorded (none: nowhere)
  BeforeNaming before_naming{};          // a world: called once it is whole, before its naming rename
};

// Success, or the failure text ("数据包要装进一个世界", "复制数据包失败：…", "复制投影失败：…", a world
// install's text, "「name」不能装进实例").
Status<std::string> place_dropped_item(const DropPlacement& item);

}  // namespace launcher_core::content::archives
