#include "core/external/launcher.h"

namespace launcher_core::external {

std::vector<std::string> official_launcher_entries(std::string_view linked_version) {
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
  if (home.empty()) return false;
  std::error_code a, b;
  const auto dir = std::filesystem::weakly_canonical(game_dir, a);
  const auto official = std::filesystem::weakly_canonical(home / ".minecraft", b);
  return !a && !b && dir == official;
}

}  // namespace launcher_core::external
