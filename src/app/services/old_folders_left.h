// What the player is told of the old-layout migration's moves that stood where the old folder
// could not be emptied (core/instance/migrate.h `old_folders_left`): each such folder once, at the
// first ask of a run; from then on it is noted as told in the data folder, and told again only if
// it comes back after a start found it gone.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"
#include "core/local_text.h"

namespace launcher_app::services {

// The note of the folders told of, at the top of the data folder (the launcher's own file).
inline constexpr std::string_view kOldFoldersToldName = "old-folders-told.json";

struct OldFolderLeftNotice {
  std::string folder;             // the old folder, in `versions`
  std::string words;              // the launcher's own words
  launcher_core::LocalText text;  // worded in the interface's language
  bool operator==(const OldFolderLeftNotice&) const = default;
};
ORVI_JSON_RECORD(OldFolderLeftNotice, "OldFolderLeftNotice", ORVI_FIELD(folder, "folder"), ORVI_FIELD(words, "words"),
                 ORVI_FIELD(text, "text"))
constexpr std::string_view orvi_registry_module(const OldFolderLeftNotice*) { return "launcher_app_lib::commands"; }
constexpr std::string_view orvi_registry_doc(const OldFolderLeftNotice*) {
  return "老实例搬到 instances/ 之后旧文件夹删不掉时告诉玩家的话：旧文件夹在哪儿，搬到了哪儿";
}

// The old folders of the game directory `game_dir` the player was not told of yet, noted as told
// now in the data folder `data_dir`.
std::vector<OldFolderLeftNotice> old_folders_to_tell(const std::filesystem::path& data_dir,
                                                     const std::filesystem::path& game_dir);

}  // namespace launcher_app::services
