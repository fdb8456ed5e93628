// Which launcher a folder or an instance of another launcher belongs to, with its label, and the
// names in another launcher's game folder that belong to that launcher rather than to the player.
// Shared by the instance record (its link to another launcher's folder) and the linked and
// foreign launchers.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"

namespace launcher_core::external {

enum class Launcher { Official, Pcl, Hmcl, Prism, MultiMc, CurseForge, AtLauncher, ModrinthApp, Other };
ORVI_JSON_ENUM(Launcher, {Launcher::Official, "official", " Minecraft 官方启动器"}, {Launcher::Pcl, "pcl"},
               {Launcher::Hmcl, "hmcl"}, {Launcher::Prism, "prism"},
               {Launcher::MultiMc, "multiMc", " MultiMC（和 Prism 同一种实例格式）"},
               {Launcher::CurseForge, "curseForge"}, {Launcher::AtLauncher, "atLauncher"},
               {Launcher::ModrinthApp, "modrinthApp"}, {Launcher::Other, "other", " 认不出是谁的 `.minecraft`"})
constexpr std::string_view orvi_registry_module(const Launcher*) { return "launcher_core::external"; }
constexpr std::string_view orvi_registry_doc(const Launcher*) { return " 是哪家启动器的东西"; }

// "官方启动器", "PCL", "HMCL", "Prism", "MultiMC", "CurseForge", "ATLauncher", "Modrinth App",
// "其他启动器": the name shown in group names and log lines.
std::string_view launcher_label(Launcher launcher);

// The 19 top-level entries of another launcher's game folder that a copy of a linked instance
// leaves out: the 16 fixed names of the launchers and the shared game store, then the linked
// version's own "<v>.json", "<v>.jar" and "<v>-natives".
std::vector<std::string> launcher_own_names(std::string_view linked_version);

// Whether `game_dir` is the official launcher's own game folder (".minecraft" in the user's home
// folder on this system).
bool is_official_game_folder(const std::filesystem::path& game_dir, const std::filesystem::path& home);

}  // namespace launcher_core::external
