/*
 * Chooses a copier by the item's kind and turns that copier's own error into the one string the
 * caller gets. Worlds take two routes, a folder copied through place_incoming_world and anything
 * else handed to install_world_archive, and both carry the stop check and the call made before
 * naming. Data packs and schematics are single file copies that carry only the ownership record.
 */
#include "core/content/archives/placement.h"

#include "core/content/archives/copy.h"
#include "core/content/archives/world.h"
#include "core/paths.h"
#include "core/text/unicode.h"

namespace launcher_core::content::archives {

namespace {

Status<std::string> place_world_folder(const std::filesystem::path& source, const std::filesystem::path& saves,
                                       const Stopping& stopping, fs::OwnWork* own, const BeforeNaming& before_naming) {
  std::error_code ec;
  const auto level = std::filesystem::status(source / "level.dat", ec);
  // A directory named level.dat is refused with the same text as a failed status, before anything
  // is copied.
  if (ec || std::filesystem::is_directory(level)) return err(MapError{MapError::Kind::NoWorld, {}, {}, {}}.to_string());
  const std::string name = world_folder_name(text::from_utf8_lossy(source.filename().string()));
  CopyBudget budget;
  // The lambda captures by reference, so `budget` and `source` have to outlive this call; the copy
  // goes to the path it is handed, not to `name`.
  auto placed = place_incoming_world(
      saves, name,
      [&](const std::filesystem::path& incoming) { return copy_world_folder(source, incoming, budget, stopping); },
      stopping, own, before_naming);
  if (!placed) return err(placed.error().to_string());
  return ok_unit();
}

}  // namespace

Status<std::string> place_dropped_item(const DropPlacement& item) {
  const std::filesystem::path saves = item.game_folder / "saves";
  switch (item.kind) {
    case DropKind::DataPack: {
      if (!item.world) return err(std::string("数据包要装进一个世界"));
      // The world is one name below "saves": a path from the caller cannot lead elsewhere.
      auto world = paths::push_safe_segment(*item.world);
      if (!world) return err("复制数据包失败：" + world.error().to_string());
      std::error_code ec;
      // `ec` is not read: a missing world, a plain file of that name and a failed status all give
      // the same "no such file" text.
      if (!std::filesystem::is_directory(saves / *world, ec))
        return err("复制数据包失败：" + std::make_error_code(std::errc::no_such_file_or_directory).message());
      auto copied = copy_dropped_file(item.source, saves / *world / "datapacks", "datapack.zip", item.own);
      if (!copied) return err("复制数据包失败：" + copied.error().message());
      return ok_unit();
    }
    case DropKind::Schematic: {
      auto copied = copy_dropped_file(item.source, item.game_folder / "schematics", "schematic.litematic", item.own);
      if (!copied) return err("复制投影失败：" + copied.error().message());
      return ok_unit();
    }
    case DropKind::World: {
      std::error_code ec;
      const auto st = std::filesystem::status(item.source, ec);
      // A failed status is not reported here; the path goes on to the archive installer, whose
      // error becomes the text. The folder route ignores `title` and takes its name from the
      // source.
      if (!ec && std::filesystem::is_directory(st)) return place_world_folder(item.source, saves, item.stopping, item.own, item.before_naming);
      auto installed = install_world_archive(item.source, saves, item.title.value_or("地图"), item.stopping,
                                             default_world_limits(), item.own, item.before_naming);
      if (!installed) return err(installed.error().to_string());
      return ok_unit();
    }
    // Every other kind ends here with nothing written, as would a kind added to DropKind without a
    // case of its own.
    default: return err("「" + item.name + "」不能装进实例");
  }
}

}  // namespace launcher_core::content::archives
