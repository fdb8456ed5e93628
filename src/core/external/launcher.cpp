/*
 * Gives each launcher its display label, lists the entries of a game folder that belong to a
 * launcher rather than the player, and tells whether a folder is the official launcher's own. The
 * three functions share no state, and only the last one looks at the disk.
 */
#include "core/external/launcher.h"

namespace launcher_core::external {

std::string_view launcher_label(Launcher launcher) {
  switch (launcher) {
    case Launcher::Official: return "官方启动器";
    case Launcher::Pcl: return "PCL";
    case Launcher::Hmcl: return "HMCL";
    case Launcher::Prism: return "Prism";
    case Launcher::MultiMc: return "MultiMC";
    case Launcher::CurseForge: return "CurseForge";
    case Launcher::AtLauncher: return "ATLauncher";
    case Launcher::ModrinthApp: return "Modrinth App";
    case Launcher::Other: break;
  }
  return "其他启动器";
}

// The version's three names are built by appending text, so the dots in a version do no harm:
// "1.20.1" gives "1.20.1.json", "1.20.1.jar" and "1.20.1-natives".
std::vector<std::string> launcher_own_names(std::string_view linked_version) {
  std::vector<std::string> names = {"versions",
                                    "libraries",
                                    "assets",
                                    "runtime",
                                    "instances",
                                    "PCL",
                                    "BHL",
                                    "hmclversion.cfg",
                                    "launcher_profiles.json",
                                    "launcher_profiles_microsoft_store.json",
                                    "launcher_accounts.json",
                                    "launcher_accounts_microsoft_store.json",
                                    "launcher_settings.json",
                                    "launcher_log.txt",
                                    "launcher_msa_credentials.bin",
                                    "axolotl_config.json"};
  const std::string v(linked_version);
  names.push_back(v + ".json");
  names.push_back(v + ".jar");
  names.push_back(v + "-natives");
  return names;
}

bool is_official_game_folder(const std::filesystem::path& game_dir, const std::filesystem::path& home) {
  // With an empty home the path below would be a relative ".minecraft", resolved against the
  // current directory.
  if (home.empty()) return false;
  std::error_code a, b;
  const auto dir = std::filesystem::weakly_canonical(game_dir, a);
  const auto official = std::filesystem::weakly_canonical(home / ".minecraft", b);
  // Resolving both sides makes links and other spellings compare equal; a folder that cannot be
  // resolved counts as not official.
  return !a && !b && dir == official;
}

}  // namespace launcher_core::external
