#include "core/fs/stage.h"
#include "core/saves/restore.h"

#include <fcntl.h>
#include <stdio.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "base/log.h"
#include "base/uuid.h"
#include "core/content/archives/world.h"
#include "core/content/archives/zip_reader.h"
#include "core/fs/atomic.h"
#include "core/fs/entry.h"
#include "core/fs/json_read.h"
#include "core/fs/read_file.h"
#include "core/fs/remove_tree.h"
#include "core/fs/set_aside.h"
#include "core/fs/tree_copy.h"
#include "core/fs/walk.h"
#include "core/kill_point.h"
#include "core/paths.h"
#include "core/saves/level.h"
#include "core/saves/world_files.h"
#include "core/text/unicode.h"

namespace launcher_core::saves {

namespace {

constexpr std::string_view kRestoreLogTarget = "launcher_core::saves::restore";
// A marker names one world and two folders; anything larger is not one.
constexpr size_t kMarkerCap = 1 << 20;

bool restore_exists(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(p, ec)) && !ec;
}

BackupStatus remove_tree(const std::filesystem::path& p) {
  if (const auto rm = fs::remove_tree(p, {.within = p.parent_path(), .stopping = {}}); rm.error)
    return err(BackupError::io(p, rm.error));
  return {};
}

// A name a restore gives its work folders: ".qorn-<kind>-" and a token of ASCII letters and
// digits, one name right in saves.
bool own_work_folder(std::string_view name, std::string_view kind) {
  const std::string prefix = std::string(kOwnFolderPrefix) + std::string(kind) + "-";
  if (!name.starts_with(prefix)) return false;
  const std::string_view token = name.substr(prefix.size());
  return !token.empty() && token.size() <= 64 && std::ranges::all_of(token, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
         });
}

constexpr fs::RemovalLines kWorkFolderLines{kRestoreLogTarget, "已清理恢复留下的文件夹", "清理恢复留下的文件夹失败"};

// A work folder of a restore leaves its name at once, whatever it holds: one rename sets it aside
// in saves, and `set_aside` gets it for its removal, which needs no marker any more. One that
// cannot be renamed (a refused rename) is removed in place, and what that removal cannot take
// whole (a mount point in it, an entry it may not delete) is set aside for the next start's sweep
// of saves. Cancelled when `stopping` ended that removal: the rest stays under its name, for the
// marker to name again.
BackupStatus clear_work_folder(const std::filesystem::path& saves, const std::filesystem::path& dir,
                               const std::function<bool()>& stopping,
                               const std::function<void(fs::SetAsideTree)>& set_aside) {
  auto aside = fs::set_aside(dir, kWorkFolderLines);
  if (!aside) return {};  // nothing there
  if (aside->tree != dir) {
    // The game may start while a folder set aside is being removed: it is no world from now on.
    content::archives::no_longer_a_world(aside->tree);
    if (set_aside) set_aside(std::move(*aside));
    return {};
  }
  const auto cleared = fs::remove_or_set_aside(dir, {.within = saves, .stopping = stopping});
  if (cleared.removal.stopped) return err(BackupError::cancelled());
  if (!cleared.cleared()) return err(BackupError::io(dir, cleared.removal.error));
  if (cleared.aside)
    log::warn(kRestoreLogTarget, "恢复留下的文件夹删不完，改名留给下次启动清理",
              {{"dir", fs::display_path(dir)}, {"error", cleared.removal.error.message()}});
  return {};
}

// The first mount point inside `world` (a folder or file something is mounted on; a link is no
// such thing, it moves as a link), or none.
std::optional<std::filesystem::path> mount_point_inside(const std::filesystem::path& world) {
  std::optional<std::filesystem::path> found;
  fs::walk_tree(world, {.enter = [](std::string_view, int) { return true; },
                        .file = {},
                        .stopping = [&found] { return found.has_value(); },
                        .led_out = [&found](const char* name, const fs::Entry& seen, const std::filesystem::path& folder) {
                          if (!found && !seen.is_link()) found = folder / name;
                        }});
  return found;
}

// Moves the world aside into `old_dir`. Where the kernel will not rename it (a folder of an
// overlay's lower layer) it is copied aside and then removed (fs::rename_folder), and a mount point
// inside it can leave with neither: such a world is refused with nothing moved, as it stands.
// The copy's room was checked as part of `needed`; a stop ends it with the world whole.
BackupStatus move_world_aside(const std::filesystem::path& world, const std::filesystem::path& old_dir, uint64_t needed,
                              const std::function<bool()>& stopping) {
  std::error_code ec;
  std::filesystem::rename(world, old_dir, ec);
  if (fs::is_cross_device(ec)) {
    if (auto at = mount_point_inside(world)) return err(BackupError::holds_mount(*at));
    // The world's removal once its copy is aside takes its level files first: a half world is
    // never listed under its name.
    ec = fs::rename_folder(world, old_dir,
                           {.how = fs::FolderRename::Replace,
                            .own = nullptr,
                            .stopping = stopping,
                            .note_source = fs::FolderMove::SourceNote::None,
                            .carried_own = {},
                            .unlist_source = [](const std::filesystem::path& w) { content::archives::no_longer_a_world(w); }});
  }
  if (ec == std::errc::operation_canceled) return err(BackupError::cancelled());
  if (ec == std::errc::no_space_on_device) {
    fs::Room room;
    return err(BackupError::no_space(needed, fs::room_at(old_dir.parent_path(), room) ? room.free_bytes : 0));
  }
  if (ec) return err(BackupError::io(world, ec));
  return {};
}

// Puts the world moved aside into `old_dir` beside the world's folder `folder` (whose remainder
// cannot go) under the first free "<folder> (2)", "<folder> (3)", …: listed under a name of its
// own, nothing deleted. The name taken.
Result<std::string, BackupError> put_beside(const std::filesystem::path& saves, const std::filesystem::path& old_dir,
                                            const std::string& folder) {
  for (int n = 2; n < 1000; ++n) {
    const std::string name = folder + " (" + std::to_string(n) + ")";
    if (!world_folder_wanted(name) || !paths::push_safe_segment(name)) break;
    const std::error_code ec = fs::rename_folder(old_dir, saves / name, fs::FolderRename::NoReplace);
    if (!ec) return name;
    if (ec != std::errc::file_exists && ec != std::errc::directory_not_empty) return err(BackupError::io(old_dir, ec));
  }
  return err(BackupError::io(old_dir, std::make_error_code(std::errc::file_exists)));
}

// What the settle did with what stood at a restore's old-world folder while the world was missing.
enum class MovedAside { Nothing, PutBack, Removed, Left };

// Renames the entry `from` of the folder `dir` to `to` only when the entry the rename moves is
// `seen` (the one looked at): anything swapped in at the name meanwhile is moved back to where it
// was (or, that taken, set aside), and the answer is "try again". EXDEV as the kernel says it.
std::error_code rename_seen(const fs::HeldFolderRef& dir, const std::string& from, const std::string& to,
                            const fs::Entry& seen) {
  if (::renameat2(dir->fd(), from.c_str(), dir->fd(), to.c_str(), RENAME_NOREPLACE) != 0)
    return {errno, std::generic_category()};
  const auto moved = fs::entry_at(dir->fd(), to.c_str());
  if (moved && moved->device == seen.device && moved->inode == seen.inode) return {};
  if (::renameat2(dir->fd(), to.c_str(), dir->fd(), from.c_str(), RENAME_NOREPLACE) != 0)
    (void)fs::set_aside(dir, to, kWorkFolderLines);
  log::warn(kRestoreLogTarget, "恢复留下的文件夹被换掉了，留到下次启动再处理", {{"dir", fs::display_path(dir->named() / from)}});
  return std::make_error_code(std::errc::resource_unavailable_try_again);
}

// With the world's folder missing, what stands at the old world's folder `from` of saves: a real
// folder goes back as the world `to`; anything else (a link, a file: no world of this one) goes
// itself, never what it names. Each acts on the entry looked at (`rename_seen`); a mount point is
// left for the work folder's clearing.
Result<MovedAside, BackupError> settle_moved_aside(const std::filesystem::path& saves, const std::string& from,
                                                   const std::string& to, const std::function<BackupStatus()>& noting_copy,
                                                   const std::function<bool()>& stopping) {
  const auto dir = fs::hold_folder(saves, fs::LastLink::Follow);  // saves as the world list reaches it
  const auto place = dir ? fs::entry_of_fd(dir->fd()) : std::nullopt;
  const auto seen = place ? fs::entry_at(dir->fd(), from.c_str()) : std::nullopt;
  if (!seen) return MovedAside::Nothing;
  if (!seen->same_place(*place)) return MovedAside::Left;
  if (!seen->is_dir()) {
    const std::string aside = std::string(fs::kSetAsidePrefix) + uuid::new_simple() + "-" + from;
    if (const auto ec = rename_seen(dir, from, aside, *seen)) return err(BackupError::io(saves / from, ec));
    fs::remove_set_aside({{saves / from, saves / aside, kWorkFolderLines, dir}});
    return MovedAside::Removed;
  }
  const std::error_code ec = rename_seen(dir, from, to, *seen);
  if (!ec) return MovedAside::PutBack;
  if (!fs::is_cross_device(ec)) return err(BackupError::io(saves / from, ec));
  // A folder the kernel will not rename (an overlay's lower layer) is copied; the copy opens what
  // it copies without following a link and checks each folder it enters. The marker tells first
  // that it does, so a cut in the source's removal is told from the restore's own copy aside.
  if (auto noted = noting_copy(); !noted) return err(noted.error());
  // A stop ends the copy with the old world whole where it was, or, the copy in place, its
  // source's removal: the marker, telling that it is being put back, stays for the next start,
  // which copies it again or (the world in place) clears what is left of the source.
  const fs::FolderMove move{.how = fs::FolderRename::NoReplace, .own = nullptr, .stopping = stopping,
                            .note_source = fs::FolderMove::SourceNote::None, .carried_own = {}, .stop_removal = true};
  if (const auto copied = fs::rename_folder(saves / from, saves / to, move)) {
    if (copied == std::errc::operation_canceled) return err(BackupError::cancelled());
    return err(BackupError::io(saves / from, copied));
  }
  if (stopping && stopping() && restore_exists(saves / from)) return err(BackupError::cancelled());
  return MovedAside::PutBack;
}

// Whatever stands at the marker's place goes: a file, a link (never what it names), a pipe, or a
// folder with everything in it.
BackupStatus remove_marker(const std::filesystem::path& marker) {
  std::error_code ec;
  const auto st = std::filesystem::symlink_status(marker, ec);
  if (std::filesystem::is_directory(st)) return remove_tree(marker);
  std::filesystem::remove(marker, ec);
  if (ec && !fs::is_not_found_error(ec)) return err(BackupError::io(marker, ec));
  return {};
}

// Where a world moved aside under an unreadable marker goes back: the world whose backup has its
// fingerprint when that world's folder is missing (a restore saves the world it replaces, or
// found it already saved); failing that, when no world claims it, its level name or its own
// folder name without the prefix, whichever is free. Empty: its world is in place, it stays.
// Cancelled when `stopping` ended the listing of the world.
Result<std::string, BackupError> home_of_moved_aside(const std::filesystem::path& saves, const std::filesystem::path& aside,
                                                     const std::optional<std::filesystem::path>& base,
                                                     const std::function<bool()>& stopping) {
  auto free_name = [&](const std::string& name) {
    std::error_code ec;
    return world_folder_wanted(name) && paths::push_safe_segment(name) &&
           !std::filesystem::exists(std::filesystem::symlink_status(saves / name, ec));
  };
  if (base) {
    auto fp = world_fingerprint(aside, stopping);
    if (!fp && fp.error().kind == BackupError::Kind::Cancelled) return err(fp.error());
    if (fp) {
      bool claimed = false;
      for (const auto& [folder, wi] : load_world_index(*base)) {
        if (!std::ranges::any_of(wi.entries, [&](const BackupEntry& e) { return e.fingerprint == fp.value(); })) continue;
        if (free_name(folder)) return folder;
        claimed = true;
      }
      if (claimed) return std::string();
    }
  }
  if (auto dat = read_level_dat(aside)) {
    if (auto name = level_name_of(dat->root); name && free_name(*name)) return *name;
  }
  const std::string own = aside.filename().string().substr(kOwnFolderPrefix.size());
  for (int n = 1; n < 1000; ++n) {
    std::string name = n == 1 ? own : own + " (" + std::to_string(n) + ")";
    if (free_name(name)) return name;
  }
  return std::string();
}

// A marker that cannot be read (a folder, a pipe, too large, refused), does not parse or names
// folders a restore never makes names no world. Every world moved aside beside the worlds (a
// real folder of a restore's own name, right in saves) is moved
// back when its own folder is missing and stays where it is otherwise; none is deleted. Then the
// marker goes, so one damaged file never blocks the game directory.
BackupStatus settle_unreadable_marker(const std::filesystem::path& game_dir, const std::optional<std::filesystem::path>& base,
                                      const std::string& why, const std::function<bool()>& stopping) {
  const auto saves = saves_path(game_dir);
  std::vector<std::filesystem::path> aside;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(saves, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    if (own_work_folder(it->path().filename().string(), "old") && !it->is_symlink(sec) && it->is_directory(sec)) {
      aside.push_back(it->path());
    }
  }
  std::sort(aside.begin(), aside.end());
  for (const auto& old : aside) {
    auto found = home_of_moved_aside(saves, old, base, stopping);
    if (!found) return err(found.error());
    const std::string& home = found.value();
    if (home.empty()) {
      log::warn(kRestoreLogTarget, "挪开的世界原来的位置有世界了，留着不动", {{"folder", fs::display_path(old)}});
      continue;
    }
    ec = fs::rename_folder(old, saves / home);
    if (ec) return err(BackupError::io(old, ec));
    log::warn(kRestoreLogTarget, "上次恢复没做完，放回了原来的世界", {{"folder", home}});
  }
  log::error(kRestoreLogTarget, "恢复记号读不懂，删掉", {{"error", why}});
  return remove_marker(restore_marker_path(game_dir));
}

// The files and empty folders of `world` that `zip` lacks or holds otherwise: Incomplete naming
// the first.
BackupStatus backup_holds(const std::filesystem::path& zip, const std::vector<WorldFile>& files) {
  auto contents = backup_contents(zip);
  if (!contents) return err(contents.error());
  for (const auto& f : files) {
    auto it = contents->entries.find(f.rel_path);
    if (it == contents->entries.end() || it->second.folder != f.folder || it->second.size != f.size ||
        it->second.link != f.link_target.has_value()) {
      return err(BackupError::incomplete(text::from_utf8_lossy(f.rel_path)));
    }
  }
  return {};
}

// The safety copy: a backup that holds every file of the world now there, found among the world's
// backups by its fingerprint or made (reason BeforeRestore, never pruning: lowering the keep count
// must not delete the backup about to be restored), and checked against the world's files.
BackupStatus keep_what_the_restore_replaces(const RestoreRequest& rq, const std::filesystem::path& world,
                                            const BackupHooks& hooks) {
  auto files = world_files(world, hooks.walk_stop());
  if (!files) return err(files.error());
  if (files->empty()) return {};
  const Fingerprint fp = fingerprint_of_files(files.value());
  const BackupIndex index = load_world_index(rq.base);
  if (auto it = index.find(rq.folder); it != index.end()) {
    for (const auto& e : it->second.entries) {
      if (!(e.fingerprint == fp)) continue;
      auto zip = backup_zip_path(rq.base, rq.folder, e.id);
      if (zip && regular_file_at(zip.value()) && backup_holds(zip.value(), files.value())) return {};
    }
  }
  BackupHooks quiet;
  quiet.cancelled = hooks.cancelled;
  quiet.now_ms = hooks.now_ms;
  quiet.entry_limit = hooks.entry_limit;
  quiet.quitting = hooks.quitting;
  quiet.set_aside = hooks.set_aside;
  BackupRequest safety{rq.game_dir, rq.base, rq.folder, BackupReason::BeforeRestore, UINT32_MAX};
  safety.require_level_dat = false;  // a world whose level.dat is lost is still the player's
  auto made = create_backup(safety, quiet);
  if (!made) return err(made.error());
  auto zip = backup_zip_path(rq.base, rq.folder, made->id);
  if (!zip) return err(zip.error());
  return backup_holds(zip.value(), files.value());
}

// Both renames done (the backup sits in the world's place, the old world beside it), none of it
// a recovery's copy back: what is left is clean-up, and the restore counts as done.
bool swapped(const RestoreMarker& m, const std::filesystem::path& world, const std::filesystem::path& saves) {
  return !m.copying_back() && restore_exists(world) && restore_exists(saves / m.old_dir) && !restore_exists(saves / m.new_dir);
}

}  // namespace

std::optional<std::string> swapped_restore(const std::filesystem::path& game_dir) {
  auto bytes = fs::read_regular_file(restore_marker_path(game_dir), kMarkerCap);
  if (!bytes) return std::nullopt;
  auto marker = json::from_json<RestoreMarker>(bytes.value());
  if (!marker) return std::nullopt;
  const RestoreMarker& m = marker.value();
  if (!own_work_folder(m.old_dir, "old") || !own_work_folder(m.new_dir, "restore")) return std::nullopt;
  auto world = world_dir_checked(game_dir, m.folder);
  if (!world || !swapped(m, world.value(), saves_path(game_dir))) return std::nullopt;
  return m.folder;
}

std::filesystem::path restore_marker_path(const std::filesystem::path& game_dir) {
  return game_dir / "Orvi" / "world-restore.json";
}
bool restore_marker_exists(const std::filesystem::path& game_dir) { return restore_exists(restore_marker_path(game_dir)); }
std::filesystem::path saves_path(const std::filesystem::path& game_dir) { return game_dir / "saves"; }

Status<fs::atomic::JsonWriteError> write_restore_marker(const std::filesystem::path& target, const RestoreMarker& m) {
  return fs::atomic::atomic_write(target, json::to_json_pretty(m) + "\n");
}

BackupStatus recover_from_restore_marker(const std::filesystem::path& game_dir,
                                         const std::optional<std::filesystem::path>& base, std::string* finished_folder,
                                         const std::function<bool()>& stopping,
                                         const std::function<void(fs::SetAsideTree)>& set_aside) {
  const auto marker_path = restore_marker_path(game_dir);
  // The launcher writes the marker as a plain file: a link, like a folder or a pipe, is no marker.
  auto bytes = fs::read_regular_file(marker_path, kMarkerCap);
  if (!bytes) {
    if (bytes.error().kind == fs::ReadFileError::Kind::NotFound) return {};
    return settle_unreadable_marker(game_dir, base, bytes.error().to_string(), stopping);
  }
  auto marker = json::from_json<RestoreMarker>(bytes.value());
  if (!marker) return settle_unreadable_marker(game_dir, base, marker.error().to_string(), stopping);
  const RestoreMarker& m = marker.value();
  auto world = world_dir_checked(game_dir, m.folder);
  if (!world) return err(world.error());
  if (!m.old_dir.starts_with(kOwnFolderPrefix) || !m.new_dir.starts_with(kOwnFolderPrefix)) {
    log::error(kRestoreLogTarget, "恢复记号里的文件夹名不对，不动", {});
    return remove_marker(marker_path);
  }
  // A restore names only the two folders it makes, each one name right in saves: a path of more
  // names could lead through a link anywhere, so such a marker is no restore's.
  if (!own_work_folder(m.old_dir, "old") || !own_work_folder(m.new_dir, "restore"))
    return settle_unreadable_marker(game_dir, base, "恢复记号里的文件夹不是恢复自己建的", stopping);
  const auto saves = saves_path(game_dir);
  const auto old_dir = saves / m.old_dir;
  const auto new_dir = saves / m.new_dir;
  if (finished_folder && swapped(m, world.value(), saves)) *finished_folder = m.folder;
  // A world in its place beside both work folders, where no recovery was copying the old world
  // back, is what is left of the old world: a folder an overlay will not rename is copied aside
  // whole first and only then removed, and that removal was cut off. The whole copy aside is the
  // world; the remainder goes. (Where a recovery was copying it back, the world in its place is
  // that whole copy and the remainder is at `old_dir`: cleared below as what stood there.)
  if (!m.copying_back() && restore_exists(world.value()) && fs::is_real_folder(old_dir) && restore_exists(new_dir)) {
    if (auto r = clear_work_folder(saves, world.value(), stopping, set_aside); r) {
      log::warn(kRestoreLogTarget, "上次恢复挪开世界时被打断，删掉了没删完的旧文件夹", {{"folder", m.folder}});
    } else if (r.error().kind == BackupError::Kind::Cancelled) {
      return r;
    } else {
      // The remainder cannot go (a mount point in it): the whole world comes back beside it, so
      // it is listed, and nothing is deleted.
      auto beside = put_beside(saves, old_dir, m.folder);
      if (!beside) return err(beside.error());
      log::warn(kRestoreLogTarget, "世界原来的文件夹清不掉，挪开的世界放在了旁边",
                {{"folder", m.folder}, {"as", beside.value()}, {"error", r.error().to_string()}});
    }
  }
  // Only a real folder goes back as the world; a link under that name is no world of this one.
  // What stood at the old world's folder is settled there, never cleared again by its name.
  MovedAside moved = MovedAside::Left;
  if (!restore_exists(world.value())) {
    auto settled = settle_moved_aside(saves, m.old_dir, world.value().filename().string(), [&]() -> BackupStatus {
      if (m.copying_back()) return {};
      RestoreMarker back = m;
      back.putting_back = true;
      if (auto w = write_restore_marker(marker_path, back); !w) return err(BackupError::index_save(w.error().to_string()));
      kill_point("restore-putting-back");
      return {};
    }, stopping);
    if (!settled) return err(std::move(settled).error());
    moved = settled.value();
    if (moved == MovedAside::PutBack) log::warn(kRestoreLogTarget, "上次恢复没做完，放回了原来的世界", {{"folder", m.folder}});
  }
  if (moved == MovedAside::Left)
    if (auto r = clear_work_folder(saves, old_dir, stopping, set_aside); !r) return r;
  if (auto r = clear_work_folder(saves, new_dir, stopping, set_aside); !r) return r;
  kill_point("restore-cleaned");
  return remove_marker(marker_path);
}

std::vector<fs::SetAsideTree> restore_leftovers(const std::filesystem::path& game_dir) {
  static constexpr fs::RemovalLines kLines{kRestoreLogTarget, "已清理上次恢复留下的文件夹", "清理上次恢复留下的文件夹失败"};
  // saves as the world list reaches it (a linked saves folder followed), nothing followed inside.
  return fs::set_aside_in(saves_path(game_dir), [](std::string_view) { return kLines; }, fs::LastLink::Follow);
}

std::optional<BackupBudget> own_backup_budget(const std::filesystem::path& base, std::string_view folder,
                                              std::string_view id, const std::filesystem::path& zip) {
  const BackupIndex index = load_world_index(base);
  auto it = index.find(std::string(folder));
  if (it == index.end()) return std::nullopt;
  auto entry = std::ranges::find_if(it->second.entries, [&](const BackupEntry& e) { return e.id == id; });
  if (entry == it->second.entries.end() || entry->found) return std::nullopt;
  std::error_code ec;
  const uint64_t size = std::filesystem::file_size(zip, ec);
  if (ec || size != entry->size) return std::nullopt;
  if (entry->unpacked) return *entry->unpacked;
  // An entry of an earlier version. The sweep of those versions listed any zip it found unlisted
  // (one placed there by anything too) with counts read from that zip itself and no newest change
  // of a world: such an entry vouches for nothing and its zip keeps the outside bound. One made
  // here records its world's newest change; its world's counts stand for what it holds, and
  // whatever the outside bound allows stays allowed.
  if (entry->fingerprint.newest == 0) return std::nullopt;
  return BackupBudget{std::max(entry->fingerprint.files, content::archives::kMaxArchiveEntries),
                      std::max(entry->fingerprint.bytes, outside_unpacked_bound(size))};
}

BackupStatus restore_world(const RestoreRequest& rq, const BackupHooks& hooks) {
  if (auto r = recover_from_restore_marker(rq.game_dir, rq.base, nullptr, hooks.quitting, hooks.set_aside); !r) return r;
  auto zip = backup_zip_path(rq.base, rq.folder, rq.backup_id);
  if (!zip) return err(zip.error());
  if (!regular_file_at(zip.value())) return err(BackupError::backup_not_found());
  auto world = world_dir_checked(rq.game_dir, rq.folder);
  if (!world) return err(world.error());
  // The restored world must fit beside the one it replaces before anything is made or moved.
  auto contents = backup_contents(zip.value());
  if (!contents) return err(contents.error());
  const auto own = own_backup_budget(rq.base, rq.folder, rq.backup_id, zip.value());
  if (auto sane = check_backup_declares_a_world(zip.value(), contents->count, contents->files, contents->unpacked_bytes, own,
                                                hooks.entry_limit);
      !sane)
    return sane;
  // Where the world it replaces must be copied aside (an overlay will not rename a folder of its
  // lower layer), that copy needs room too; a world the kernel renames in place needs none.
  uint64_t needed = contents->unpacked_bytes;
  if (restore_exists(world.value()) && fs::rename_copies(world.value())) {
    fs::Room room;
    const auto aside = fs::measure_tree(world.value(), fs::room_at(saves_path(rq.game_dir), room) ? room.block : 4096,
                                        hooks.walk_stop());
    if (aside.error == std::errc::operation_canceled) return err(BackupError::cancelled());
    if (!aside.error) needed += aside.bytes;
  }
  if (auto room = check_room_for(needed, saves_path(rq.game_dir)); !room) return room;

  std::error_code wec;
  if (std::filesystem::is_directory(std::filesystem::symlink_status(world.value(), wec))) {
    // A world's folder that something is mounted on cannot be renamed at all.
    if (fs::leads_out_at(world.value())) return err(BackupError::holds_mount(world.value()));
    if (auto kept = keep_what_the_restore_replaces(rq, world.value(), hooks); !kept) return kept;
  }

  const std::string token = uuid::new_simple();
  const RestoreMarker marker{rq.folder, std::string(kOwnFolderPrefix) + "old-" + token,
                             std::string(kOwnFolderPrefix) + "restore-" + token};
  const auto saves = saves_path(rq.game_dir);
  const auto old_dir = saves / marker.old_dir;
  const auto new_dir = saves / marker.new_dir;
  if (auto w = write_restore_marker(restore_marker_path(rq.game_dir), marker); !w) {
    return err(BackupError::index_save(w.error().to_string()));
  }
  // A restore that fails puts everything back at once, as the next recovery would: the old world
  // under its name, the work folders and the marker gone.
  auto clean_up = [&](BackupError e, std::string_view failed_line) -> BackupStatus {
    if (auto r = recover_from_restore_marker(rq.game_dir, rq.base, nullptr, hooks.quitting, hooks.set_aside); !r) {
      log::warn(kRestoreLogTarget, failed_line, {{"error", r.error().to_string()}});
    }
    return err(std::move(e));
  };
  constexpr std::string_view kHalfExtracted = "收拾解压了一半的备份失败";
  if (auto x = extract_backup(zip.value(), new_dir, hooks, own); !x) return clean_up(x.error(), kHalfExtracted);
  if (!regular_file_at(new_dir / "level.dat")) return clean_up(BackupError::corrupt("里面没有 level.dat"), kHalfExtracted);

  constexpr std::string_view kNotPutBack = "恢复没做成，放回原来的世界失败，下次再试";
  if (restore_exists(world.value())) {
    // A copy aside (an overlay) stops on a cancel or a quit, the world whole where it was.
    if (auto moved = move_world_aside(world.value(), old_dir, needed, hooks.walk_stop()); !moved)
      return clean_up(moved.error(), kNotPutBack);
  }
  if (hooks.between_renames && !hooks.between_renames()) return err(BackupError::cancelled());
  if (const std::error_code ec = fs::rename_folder(new_dir, world.value()))
    return clean_up(BackupError::io(world.value(), ec), kNotPutBack);
  kill_point("restore-swapped");
  // Done from here on: what tells so once the marker goes is written now, while it still does.
  if (hooks.restored) hooks.restored();

  // The restored world's fingerprint goes to its backup's entry (so it is known as that backup's),
  // while the marker still stands. A quit ends the listing: the restore is done all the same.
  BackupStatus recorded;
  if (auto fp = world_fingerprint(world.value(), hooks.quitting); !fp) {
    if (fp.error().kind == BackupError::Kind::Cancelled)
      log::info(kRestoreLogTarget, "启动器要退出，恢复的世界的指纹不记了", {{"folder", rq.folder}});
    else
      log::warn(kRestoreLogTarget, "恢复后读世界的指纹失败", {{"error", fp.error().to_string()}});
  } else {
    BackupIndex index = load_world_index(rq.base);
    if (auto it = index.find(rq.folder); it != index.end()) {
      for (auto& e : it->second.entries) {
        if (e.id == rq.backup_id) e.fingerprint = fp.value();
      }
    }
    recorded = save_world_index(rq.base, index);
  }
  kill_point("restore-recorded");
  // The old world leaves its name by one rename and the marker goes, at once whatever the world
  // holds; its removal is the caller's, in the background.
  const auto settled = recover_from_restore_marker(rq.game_dir, rq.base, nullptr, hooks.quitting, hooks.set_aside);
  if (!recorded) return recorded;
  if (!settled)
    log::warn(kRestoreLogTarget, "世界恢复好了，收拾旧世界失败，下次再试", {{"error", settled.error().to_string()}});
  log::info(kRestoreLogTarget, "世界恢复好了", {{"folder", rq.folder}, {"id", rq.backup_id}});
  return {};
}

}  // namespace launcher_core::saves
