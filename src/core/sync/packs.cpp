#include "core/sync/packs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

#include "core/fs/remove_tree.h"
#include "core/paths.h"
#include "core/sync/library.h"
#include "core/sync/pull.h"
#include "core/text/unicode.h"

namespace launcher_core::sync {

namespace stdfs = std::filesystem;

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

constexpr fs::RemovalLines kPackRemovalLines{kSyncLogTarget, "已清理上次没删完的共享包", "清理上次没删完的共享包失败"};

// Removes a pack the sync placed in an instance's pack folder. The folder is the player's however
// it is kept (a link to another disk, a mount point): the removal stays within it as it is
// reached; only a link or a mount it finds inside it is refused. A stop fails the placing; an
// entry the removal refuses does not (it stays where it is, as it always did).
Status<SyncError> remove_placed(const stdfs::path& pack, const std::function<bool()>& stopping) {
  if (fs::remove_tree(pack, {.within = pack.parent_path(), .stopping = stopping}).stopped)
    return err(sync_error_with_path(std::make_error_code(std::errc::operation_canceled), pack));
  return Unit{};
}

bool safe_recorded_name(std::string_view name) {
  return !name.starts_with(".") && paths::push_safe_segment(name).ok();
}

std::vector<std::string> safe_names(std::vector<std::string> names) {
  std::erase_if(names, [](const std::string& n) { return !safe_recorded_name(n); });
  return names;
}

// Copies a file over `to` and gives it the source's modification time, so the next pull finds it
// up to date by size and time.
std::error_code copy_keeping_time(const stdfs::path& from, const stdfs::path& to) {
  std::error_code ec;
  (void)fs::remove_tree(to, {.within = to.parent_path(), .stopping = {}});  // the folder being filled
  stdfs::copy_file(from, to, stdfs::copy_options::overwrite_existing, ec);
  if (ec) return ec;
  struct stat st {};
  if (::stat(from.c_str(), &st) != 0) return last_error();
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::utimensat(AT_FDCWD, to.c_str(), times, 0) != 0) return last_error();
  return {};
}

std::error_code link_or_copy_file(const stdfs::path& from, const stdfs::path& to, const FileOps& ops) {
  if (!ops.hard_link(from, to)) return {};
  return copy_keeping_time(from, to);
}

}  // namespace

const FileOps& FileOps::real() {
  static const FileOps ops{[](const stdfs::path& from, const stdfs::path& to) -> std::error_code {
    if (::link(from.c_str(), to.c_str()) != 0) return last_error();
    return {};
  }};
  return ops;
}

stdfs::path shared_folder_path(const stdfs::path& game_dir, SharedFolderKind kind) {
  const stdfs::path root = library_folder(game_dir);
  switch (kind) {
    case SharedFolderKind::Root: return root;
    case SharedFolderKind::ResourcePacks: return root / "resourcepacks";
    case SharedFolderKind::ShaderPacks: return root / "shaderpacks";
  }
  return root;
}

std::vector<std::string> list_pack_names(const stdfs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (stdfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = text::from_utf8_lossy(it->path().filename().string());
    if (name.starts_with(".")) continue;
    std::error_code sec;
    if (it->is_symlink(sec)) continue;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

uint64_t pack_size(const stdfs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  if (S_ISLNK(st.st_mode)) return 0;
  if (!S_ISDIR(st.st_mode)) return static_cast<uint64_t>(st.st_size);
  uint64_t total = 0;
  std::error_code ec;
  for (stdfs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    const uint64_t part = pack_size(it->path());
    total = part > std::numeric_limits<uint64_t>::max() - total ? std::numeric_limits<uint64_t>::max() : total + part;
  }
  return total;
}

std::vector<SharedPackEntry> list_shared_packs(const stdfs::path& game_dir, SharedFolderKind kind) {
  if (kind == SharedFolderKind::Root) return {};
  const stdfs::path folder = shared_folder_path(game_dir, kind);
  std::vector<SharedPackEntry> rows;
  for (const auto& name : list_pack_names(folder)) {
    const stdfs::path p = folder / name;
    struct stat st {};
    const bool dir = ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    rows.push_back({name, dir, static_cast<double>(pack_size(p))});
  }
  return rows;
}

SyncPackManifest read_pack_manifest(const stdfs::path& instance_dir) {
  auto bytes = read_whole_file(instance_dir / "Orvi" / kPackManifestFile, 4u << 20);
  if (!bytes || !bytes->has_value()) return {};
  auto parsed = json::from_json<SyncPackManifest>(**bytes);
  if (!parsed) return {};
  return {safe_names(std::move(parsed->resource_packs)), safe_names(std::move(parsed->shader_packs))};
}

Status<SyncError> write_pack_manifest(const stdfs::path& instance_dir, const SyncPackManifest& manifest) {
  return write_sync_file(instance_dir / "Orvi" / kPackManifestFile, json::to_json_pretty(manifest) + "\n");
}

Status<SyncError> link_or_copy_tree(const stdfs::path& source, const stdfs::path& destination, const FileOps& ops) {
  // One folder at a time from the list of those still to place: no recursion, however deep the
  // pack goes, and a folder deeper than any pack holds fails the placing with its path.
  constexpr int kMaxPackDepth = 256;
  struct Pending {
    stdfs::path from;
    stdfs::path to;
    int depth = 0;
  };
  std::vector<Pending> pending{{source, destination, 0}};
  while (!pending.empty()) {
    const Pending here = std::move(pending.back());
    pending.pop_back();
    std::error_code ec;
    stdfs::create_directories(here.to, ec);
    if (ec) return err(sync_error_with_path(ec, here.to));
    std::vector<stdfs::directory_entry> entries;
    for (stdfs::directory_iterator it(here.from, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    if (ec) return err(sync_error_with_path(ec, here.from));
    for (const auto& e : entries) {
      std::error_code sec;
      const auto st = e.symlink_status(sec);
      if (sec || stdfs::is_symlink(st)) continue;
      const stdfs::path to = here.to / e.path().filename();
      if (stdfs::is_directory(st)) {
        if (here.depth >= kMaxPackDepth)
          return err(sync_error_with_path(std::make_error_code(std::errc::filename_too_long), e.path()));
        pending.push_back({e.path(), to, here.depth + 1});
      } else if (auto fe = link_or_copy_file(e.path(), to, ops)) {
        return err(sync_error_with_path(fe, to));
      }
    }
  }
  return Unit{};
}

Result<size_t, SyncError> place_shared_packs(const stdfs::path& library_kind_folder, const stdfs::path& instance_dir,
                                             std::string_view folder_name, std::vector<std::string>& recorded,
                                             const std::function<bool()>& stopping, const FileOps& ops) {
  const std::vector<std::string> library = list_pack_names(library_kind_folder);
  const stdfs::path target_folder = instance_dir / folder_name;
  const auto was_recorded = [&](const std::string& n) {
    return std::find(recorded.begin(), recorded.end(), n) != recorded.end();
  };
  // An instance pack folder that is not a folder is left alone: nothing is removed or placed
  // there. One kept elsewhere (a link to a folder, a mount point) is the player's folder still.
  struct stat tf {};
  if (::lstat(target_folder.c_str(), &tf) == 0 && !S_ISDIR(tf.st_mode) &&
      (!S_ISLNK(tf.st_mode) || ::stat(target_folder.c_str(), &tf) != 0 || !S_ISDIR(tf.st_mode)))
    return size_t{0};
  for (const auto& name : recorded) {
    if (!safe_recorded_name(name)) continue;
    if (std::find(library.begin(), library.end(), name) != library.end()) continue;
    if (auto r = remove_placed(target_folder / name, stopping); !r) return err(std::move(r).error());
  }
  if (!library.empty()) {
    if (auto c = create_folder(target_folder); !c) return err(std::move(c).error());
  }
  std::vector<std::string> now;
  size_t placed = 0;
  for (const auto& name : library) {
    const stdfs::path src = library_kind_folder / name;
    const stdfs::path dst = target_folder / name;
    struct stat ds {};
    const bool dst_exists = ::lstat(dst.c_str(), &ds) == 0;
    if (dst_exists && !was_recorded(name)) continue;  // the player's own
    struct stat ss {};
    if (::lstat(src.c_str(), &ss) != 0) return err(sync_error_with_path(last_error(), src));
    const bool src_dir = S_ISDIR(ss.st_mode);
    if (dst_exists && S_ISDIR(ds.st_mode) == src_dir) {
      const bool up_to_date = src_dir || (ds.st_size == ss.st_size && ds.st_mtim.tv_sec == ss.st_mtim.tv_sec &&
                                          ds.st_mtim.tv_nsec == ss.st_mtim.tv_nsec);
      if (up_to_date) {
        now.push_back(name);
        continue;
      }
    }
    if (dst_exists) {
      if (auto r = remove_placed(dst, stopping); !r) return err(std::move(r).error());
    }
    if (src_dir) {
      if (auto r = link_or_copy_tree(src, dst, ops); !r) return err(std::move(r).error());
    } else if (auto fe = link_or_copy_file(src, dst, ops)) {
      return err(sync_error_with_path(fe, dst));
    }
    ++placed;
    now.push_back(name);
  }
  recorded = std::move(now);
  return placed;
}

Result<std::vector<SharedPackEntry>, SyncError> remove_shared_pack(const stdfs::path& game_dir, SharedFolderKind kind,
                                                                   std::string_view name,
                                                                   const std::function<bool()>& stopping) {
  if (kind == SharedFolderKind::Root) return std::vector<SharedPackEntry>{};
  if (!paths::push_safe_segment(name)) return err(SyncError::source_not_found());
  const stdfs::path folder = shared_folder_path(game_dir, kind);
  const stdfs::path p = folder / name;
  // One rename takes it out of the listing (and out of every pull) before its entries go.
  if (const auto aside = fs::set_aside(p, kPackRemovalLines)) {
    const fs::TreeRemoval r = fs::remove_aside(*aside, stopping);
    if (r.error) return err(sync_error_with_path(r.error, p));
    // Not renamed (a refused rename): a stop would leave the half pack listed under its name.
    if (r.stopped && aside->tree == p)
      return err(sync_error_with_path(std::make_error_code(std::errc::operation_canceled), p));
  }
  return list_shared_packs(game_dir, kind);
}

std::vector<fs::SetAsideTree> set_aside_shared_packs(const stdfs::path& game_dir) {
  std::vector<fs::SetAsideTree> trees;
  for (const auto kind : {SharedFolderKind::ResourcePacks, SharedFolderKind::ShaderPacks}) {
    for (auto& t : fs::set_aside_in(shared_folder_path(game_dir, kind), [](std::string_view) { return kPackRemovalLines; }))
      trees.push_back(std::move(t));
  }
  return trees;
}

}  // namespace launcher_core::sync
