// What the interface sees of a game folder of another launcher (mounted, found or picked): its
// id, its path for display, its group name, its launcher, how many versions it holds, whether it
// is gone and how many hidden versions could come back. And the recognition of a picked folder.
// Only reads the file system.
#pragma once

#include <utility>
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/external/launcher.h"
#include "core/json/json.h"
#include "core/linked/foreign_instance.h"

namespace launcher_core::linked {

struct LinkedRootView {
  std::string id;
  std::string path;
  std::string name;
  external::Launcher launcher = external::Launcher::Other;
  std::uint32_t versions = 0;
  bool missing = false;
  std::uint32_t hidden = 0;
  // Set when the mounted path was since replaced by a link to another folder (the player moved the
  // folder and linked it back): where the path leads now. Nothing there is read until the player
  // mounts it there, which checks the mount rules again.
  std::optional<std::string> moved_to;
  bool operator==(const LinkedRootView&) const = default;
};
ORVI_JSON_RECORD(LinkedRootView, "LinkedRootView", ORVI_FIELD(id, "id"),
                 ORVI_FIELD(path, "path", json::doc(" 只给界面显示")),
                 ORVI_FIELD(name, "name", json::doc(" 分组名（`PCL2`、`官方启动器`）")), ORVI_FIELD(launcher, "launcher"),
                 ORVI_FIELD(versions, "versions", json::doc(" 有几个版本")),
                 ORVI_FIELD(missing, "missing", json::doc(" 找不到了（移走、删掉了，或者是拔掉的移动硬盘）")),
                 ORVI_FIELD(hidden, "hidden", json::doc(" 从 Orvi 移除过、那边还在的版本有几个（可以「加回来」）")),
                 ORVI_FIELD(moved_to, "movedTo",
                            json::doc(" 挂上以后原来的路径被换成了指向别处的链接：现在指向哪里（挂到那里之前不读）；没换过为空")))
constexpr std::string_view orvi_registry_module(const LinkedRootView*) { return "launcher_app_lib::linked"; }

// One importable instance of another launcher: `id` goes to `foreign_import`.
struct ForeignView {
  std::string id;
  external::Launcher launcher = external::Launcher::Other;
  std::string name;
  std::string game_version;
  std::optional<std::string> loader;  // "NeoForge 21.1.77"; none for vanilla
  bool supported = true;
  bool operator==(const ForeignView&) const = default;
};
ORVI_JSON_RECORD(ForeignView, "ForeignView", ORVI_FIELD(id, "id"), ORVI_FIELD(launcher, "launcher"),
                 ORVI_FIELD(name, "name"), ORVI_FIELD(game_version, "gameVersion"),
                 ORVI_FIELD(loader, "loader", json::doc(" 例如「NeoForge 21.1.77」；原版为空")),
                 ORVI_FIELD(supported, "supported", json::doc(" 本启动器现在能不能装它的加载器")))
constexpr std::string_view orvi_registry_module(const ForeignView*) { return "launcher_app_lib::linked"; }

// The row of an instance (its id is the root id of its folder).
ForeignView foreign_view(const ForeignInstance& instance);

// What a picked or dropped folder is. `kind` "gameRoot": another launcher's game folder, with
// `root` (its `id` goes to `linked_roots_add`) and `linked` (mounted already). `kind` "foreign":
// instances of other launchers in `instances`, whose ids go to `foreign_import`.
struct FolderFound {
  std::string kind = "gameRoot";
  std::optional<LinkedRootView> root;
  std::optional<bool> linked;
  std::optional<std::vector<ForeignView>> instances;
  bool operator==(const FolderFound&) const = default;
};
ORVI_JSON_RECORD(FolderFound, "FolderFound", ORVI_FIELD(kind, "kind"), ORVI_FIELD(root, "root", json::kSkipIfEmpty),
                 ORVI_FIELD(linked, "linked", json::kSkipIfEmpty),
                 ORVI_FIELD(instances, "instances", json::kSkipIfEmpty))
constexpr std::string_view orvi_registry_module(const FolderFound*) { return "launcher_app_lib::linked"; }
// Described as a choice tagged by "kind": a game folder with its view and whether it is mounted,
// or another launcher's instances.
constexpr std::string_view orvi_registry_tag(const FolderFound*) { return "kind"; }
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> orvi_registry_tag_values(const FolderFound*) {
  return {{{"gameRoot", " 别家的游戏目录（`.minecraft`）：`root.id` 交给 `linked_roots_add` 挂上；`linked` 是已经挂上了"},
           {"foreign", " 别家启动器的实例：编号交给 `foreign_import`"}}};
}
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> orvi_registry_variant_fields(
    const FolderFound*) {
  return {{{"gameRoot", "root"}, {"gameRoot", "linked"}, {"foreign", "instances"}}};
}
constexpr std::string_view orvi_registry_doc(const FolderFound*) {
  return " 选到、拖进来的文件夹认出来是什么（界面只拿编号，路径只用来显示）";
}

// The view of a folder with its stored hidden version names (empty when not mounted).
LinkedRootView linked_root_view(const std::filesystem::path& root, const std::vector<std::string>& hidden,
                                const std::optional<std::filesystem::path>& official_root);

// The game folder of a picked folder: the folder or its `.minecraft` when either holds `versions`,
// else its parent or grandparent when that does (a folder picked inside `versions`).
std::optional<std::filesystem::path> game_root_of_picked(const std::filesystem::path& folder);

}  // namespace launcher_core::linked
