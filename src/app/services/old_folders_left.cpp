/*
 * Finds the leftover folders that need a notice by comparing those left now with a JSON list in
 * the data folder. A leftover missing from the old list gets a notice, and the list of all present
 * leftovers replaces the old one when they differ. With A and B noted and B and C left, only C is
 * returned, and B and C are written.
 */
#include "app/services/old_folders_left.h"

#include <algorithm>
#include <string_view>

#include "app/logging.h"
#include "core/fs/atomic.h"
#include "core/fs/read_file.h"
#include "core/instance/migrate.h"

namespace launcher_app::services {

namespace {

namespace stdfs = std::filesystem;

// The old folders the player was told of, as their paths.
struct OldFoldersTold {
  std::vector<std::string> folders;
  // Order counts: the same folders in another order compare unequal, which costs a rewrite but
  // brings no new notice.
  bool operator==(const OldFoldersTold&) const = default;
};
ORVI_JSON_RECORD(OldFoldersTold, "OldFoldersTold", ORVI_FIELD(folders, "folders", launcher_core::json::kDefault))

OldFoldersTold read_told(const stdfs::path& file) {
  // A failed read, as when no list exists yet, gives an empty list, so each leftover counts as
  // new.
  auto bytes = launcher_core::fs::read_regular_file(file, 256 * 1024);
  if (!bytes) return {};
  auto told = launcher_core::json::from_json_lenient<OldFoldersTold>(*bytes);
  return told ? std::move(*told) : OldFoldersTold{};
}

OldFolderLeftNotice notice_of(const launcher_core::instance::OldFolderLeft& left) {
  const std::string rest = left.folder.string();
  const std::string to = left.moved_to.string();
  const std::string name = left.folder.filename().string();
  const launcher_core::ShownText shown = launcher_core::shown_text(
      "老实例 " + name + " 已经搬到 " + to + "，但旧文件夹 " + rest +
          " 里有些东西删不掉（可能是别的用户的）：已经没有用了，可以自己删掉这个文件夹；启动器能删时会自己删",
      "app.oldFolderLeft", {{"name", name}, {"to", to}, {"rest", rest}});
  return {rest, shown.words, shown.text};
}

}  // namespace

std::vector<OldFolderLeftNotice> old_folders_to_tell(const stdfs::path& data_dir, const stdfs::path& game_dir) {
  if (data_dir.empty() || game_dir.empty()) return {};
  const stdfs::path file = data_dir / std::string(kOldFoldersToldName);
  const OldFoldersTold told = read_told(file);
  OldFoldersTold now;
  std::vector<OldFolderLeftNotice> out;
  for (const auto& left : launcher_core::instance::old_folders_left(game_dir)) {
    const std::string folder = left.folder.string();
    now.folders.push_back(folder);
    if (std::ranges::find(told.folders, folder) == told.folders.end()) out.push_back(notice_of(left));
  }
  // What is gone is forgotten: a folder left again later is told again.
  if (now != told) {
    // A failed write is only logged and the notices are still returned; the next call reads the
    // old list and may tell them again.
    if (!launcher_core::fs::atomic::atomic_write(file, launcher_core::json::to_json(now)).ok())
      log_warn("launcher_app_lib::instances", "没记下已经告诉玩家的旧文件夹", {debug_field("file", file.string())});
  }
  return out;
}

}  // namespace launcher_app::services
