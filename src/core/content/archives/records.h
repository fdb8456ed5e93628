// What a dropped file or folder is, why it is not installed, and whether a dropped mod fits an
// instance: the records the drop intake shows to the interface.
#pragma once

#include <utility>
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"

namespace launcher_core::content::archives {

enum class DropKind { Modpack, Mod, ResourcePack, Shader, DataPack, World, Schematic, Bundle, Skin, Unknown };
ORVI_JSON_ENUM(DropKind, {DropKind::Modpack, "modpack"}, {DropKind::Mod, "mod"},
               {DropKind::ResourcePack, "resourcePack"}, {DropKind::Shader, "shader"},
               {DropKind::DataPack, "dataPack"}, {DropKind::World, "world"}, {DropKind::Schematic, "schematic"},
               {DropKind::Bundle, "bundle"}, {DropKind::Skin, "skin"}, {DropKind::Unknown, "unknown"})
constexpr std::string_view orvi_registry_module(const DropKind*) { return "launcher_core::content::dropped"; }
constexpr std::string_view orvi_registry_doc(const DropKind*) { return " 拖进来的东西是什么"; }

enum class DropProblem {
  Installer,       // a loader installer: the loader is chosen when an instance is made
  NestedBundle,    // a bundle inside a bundle (set by the unpacking)
  TooLarge,        // a bundle over 4 GB unpacked (set by the unpacking)
  GameDir,         // a whole game folder or another launcher's instance
  Folder,          // an ordinary folder
  Image,           // an image that is no skin
  UnknownArchive,  // an archive of nothing recognisable
  NotGameFile,     // neither an archive nor a game file
  Unreadable,      // cannot be read
};
ORVI_JSON_ENUM(DropProblem, {DropProblem::Installer, "installer"}, {DropProblem::NestedBundle, "nestedBundle"},
               {DropProblem::TooLarge, "tooLarge"}, {DropProblem::GameDir, "gameDir"},
               {DropProblem::Folder, "folder"}, {DropProblem::Image, "image"},
               {DropProblem::UnknownArchive, "unknownArchive"}, {DropProblem::NotGameFile, "notGameFile"},
               {DropProblem::Unreadable, "unreadable"})
constexpr std::string_view orvi_registry_module(const DropProblem*) { return "launcher_core::content::dropped"; }
constexpr std::string_view orvi_registry_doc(const DropProblem*) { return " 拖进来的东西为什么不能安装"; }

enum class ModFitKind { Fits, NoLoader, WrongLoader, WrongGame };
ORVI_JSON_ENUM(ModFitKind, {ModFitKind::Fits, "fits"}, {ModFitKind::NoLoader, "noLoader"},
               {ModFitKind::WrongLoader, "wrongLoader"}, {ModFitKind::WrongGame, "wrongGame"})
constexpr std::string_view orvi_registry_module(const ModFitKind*) { return "launcher_core::content::dropped"; }

// Whether a dropped mod fits an instance: {"kind":"fits"}, {"kind":"wrongLoader","needs":[…]},
// {"kind":"wrongGame","supports":[…]}.
struct ModFit {
  ModFitKind kind = ModFitKind::Fits;
  std::optional<std::vector<std::string>> needs;     // WrongLoader: the loaders the mod declares
  std::optional<std::vector<std::string>> supports;  // WrongGame: its newest release versions
  bool operator==(const ModFit&) const = default;
};
ORVI_JSON_RECORD(ModFit, "ModFit", ORVI_FIELD(kind, "kind"),
                 ORVI_FIELD(needs, "needs", json::kSkipIfEmpty),
                 ORVI_FIELD(supports, "supports", json::kSkipIfEmpty))
constexpr std::string_view orvi_registry_module(const ModFit*) { return "launcher_core::content::dropped"; }
// Described as a choice tagged by "kind": a wrong loader carries the loaders the mod declares, a
// wrong game version the versions it supports.
constexpr std::string_view orvi_registry_tag(const ModFit*) { return "kind"; }
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> orvi_registry_variant_fields(const ModFit*) {
  return {{{"wrongLoader", "needs"}, {"wrongGame", "supports"}}};
}
constexpr std::string_view orvi_registry_doc(const ModFit*) { return " 模组和实例是否匹配"; }

// The classification of one dropped path.
struct DroppedFile {
  std::filesystem::path path;
  std::string name;                  // the path's last component, invalid UTF-8 replaced
  std::vector<std::string> loaders;  // mods: "neoforge", "forge", "fabric", "quilt" as found
  std::optional<std::string> mod_id;
  std::optional<std::string> title;
  std::optional<std::string> version;
  std::optional<std::string> icon;  // raw image bytes, at most 262,144
  std::optional<std::string> from;  // the bundle it was unpacked from (set by the intake)
  uint64_t size = 0;
  DropKind kind = DropKind::Unknown;
  std::optional<DropProblem> problem;  // only with Unknown
};

// A mod jar of a folder.
struct FolderMod {
  std::string mod_id;
  std::string file_name;  // without a final ".disabled"
  std::optional<std::string> version;
  bool operator==(const FolderMod&) const = default;
};

}  // namespace launcher_core::content::archives
