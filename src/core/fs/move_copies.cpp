#include "core/fs/move_copies.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/log.h"
#include "core/fs/entry.h"
#include "core/fs/json_read.h"
#include "core/fs/own_work.h"
#include "core/fs/remove_tree.h"
#include "core/fs/set_aside.h"

namespace launcher_core::fs {

namespace fsys = std::filesystem;

namespace {

constexpr std::string_view kMoveCopiesLog = "launcher_core::fs";
constexpr size_t kMoveCopyHex = 32;

bool is_move_copy_hex(std::string_view s) {
  return std::ranges::all_of(s, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// `.qorn-removing-<32 hex>-<the moved folder's name>`, exactly as `rename_folder` names its copy.
bool is_move_copy_name(std::string_view name) {
  if (!name.starts_with(kSetAsidePrefix)) return false;
  name.remove_prefix(kSetAsidePrefix.size());
  return name.size() > kMoveCopyHex + 1 && is_move_copy_hex(name.substr(0, kMoveCopyHex)) && name[kMoveCopyHex] == '-';
}

enum class MoveStep { RealFolder, Link, Missing, Other };
MoveStep move_step_at(const fsys::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return MoveStep::Missing;
  if (S_ISLNK(st.st_mode)) return MoveStep::Link;
  return S_ISDIR(st.st_mode) ? MoveStep::RealFolder : MoveStep::Other;
}

// Whether `dir` is one of the game folder's places for a move's copy, each step a real folder (the
// first, `instances` or `versions`, as the launcher reaches it: a player may keep it elsewhere).
bool is_game_place(const fsys::path& game_dir, const fsys::path& dir) {
  const auto rel = steps_below(game_dir, dir);
  if (!rel || rel->empty()) return false;
  std::vector<std::string> parts;
  for (const auto& part : *rel) parts.push_back(part.string());
  const bool shape = (parts[0] == "instances" && parts.size() <= 3 &&
                      (parts.size() < 3 || parts[2] == "resourcepacks" || parts[2] == "shaderpacks")) ||
                     (parts[0] == "versions" && parts.size() == 2);
  if (!shape) return false;
  fsys::path at = game_dir / parts[0];
  const MoveStep first = move_step_at(at);
  if (first != MoveStep::RealFolder && first != MoveStep::Link) return false;
  for (size_t i = 1; i < parts.size(); ++i) {
    at /= parts[i];
    if (move_step_at(at) != MoveStep::RealFolder) return false;
  }
  return true;
}

}  // namespace

MoveRecord check_move_record(std::string_view bytes, const MovePlaces& places) {
  const size_t slash = bytes.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? bytes : bytes.substr(slash + 1);
  if (!is_move_copy_name(last)) return MoveRecord::Other;
  if (bytes.find('\0') != std::string_view::npos) return MoveRecord::Damaged;
  const fsys::path entry{std::string(bytes)};
  if (!entry.is_absolute() || entry.lexically_normal() != entry) return MoveRecord::Damaged;
  const fsys::path dir = entry.parent_path();
  // Beside the data folder, only the copy of the data folder's own move.
  const bool data_place = !places.data_dir.empty() && dir == places.data_dir.parent_path().lexically_normal() &&
                          last.substr(kSetAsidePrefix.size() + kMoveCopyHex + 1) == places.data_dir.filename().native();
  const bool game_place = !places.game_dir.empty() && is_game_place(places.game_dir, dir);
  if (!data_place && !game_place) return MoveRecord::Damaged;
  const MoveStep here = move_step_at(entry);
  return here == MoveStep::RealFolder || here == MoveStep::Missing ? MoveRecord::Copy : MoveRecord::Damaged;
}

OwnKind move_copy_kind(const MovePlaces& places) {
  return {.name = "folder-move-copy",
          .named = [](std::string_view name) { return is_move_copy_name(name); },
          .shape = OwnKind::Shape::Folder,
          .places = [places] {
            std::vector<OwnPlace> out;
            if (!places.data_dir.empty()) out.push_back({places.data_dir.parent_path(), false});
            if (!places.game_dir.empty()) {
              out.push_back({places.game_dir / "instances", true});
              out.push_back({places.game_dir / "versions", true});
            }
            return out;
          }};
}

void take_move_copies(OwnWork& own, const MovePlaces& places, const std::function<bool()>& stopping) {
  for (const auto& claim : own.claims(move_copy_kind(places))) {
    if (stopping && stopping()) return;
    // Beside the data folder, only the copy of the data folder's own move.
    if (check_move_record(claim.entry.native(), places) != MoveRecord::Copy) {
      log::warn(kMoveCopiesLog, "搬文件夹的记录不是启动器自己的副本，记录丢掉，什么都没动", {{"path", display_path(claim.entry)}});
      own.settle(claim);
      continue;
    }
    const TreeRemoval r = remove_tree(claim.entry, {.within = claim.within, .stopping = stopping});
    if (r.stopped) return;  // the rest, noted still, at the next start
    if (!r.removed() && !is_not_found_error(r.error)) {
      log::warn(kMoveCopiesLog, "上次搬文件夹时复制了一半的副本删不掉，下次再试",
                {{"dir", display_path(claim.entry)}, {"error", r.error.message()}});
      continue;
    }
    log::info(kMoveCopiesLog, "清理了上次搬文件夹时复制了一半的副本", {{"dir", display_path(claim.entry)}});
    own.settle(claim);
  }
}

}  // namespace launcher_core::fs
