#include "core/fs/set_aside.h"

#include <fcntl.h>
#include <stdio.h>

#include <string>
#include <system_error>

#include "base/log.h"
#include "base/uuid.h"
#include "core/fs/entry.h"
#include "core/fs/json_read.h"
#include "core/fs/remove_tree.h"

namespace launcher_core::fs {

namespace {

constexpr size_t kHexLength = 32;
// The old name kept in the new one: a file name holds at most 255 bytes.
constexpr size_t kKeptNameBytes = 200;

// The old name kept in a set-aside name; empty for a name without one.
std::string_view old_name_of(std::string_view name) {
  name.remove_prefix(kSetAsidePrefix.size());
  if (name.size() <= kHexLength + 1 || name[kHexLength] != '-') return {};
  return name.substr(kHexLength + 1);
}

}  // namespace

bool is_set_aside_name(std::string_view name) { return name.starts_with(kSetAsidePrefix); }

bool is_old_leftover(const std::filesystem::path& path, std::filesystem::file_time_type now) {
  std::error_code ec;
  const auto st = std::filesystem::symlink_status(path, ec);
  if (ec || !std::filesystem::exists(st)) return false;
  if (std::filesystem::is_symlink(st)) return true;
  const auto changed = std::filesystem::last_write_time(path, ec);
  return !ec && now - changed >= kLeftoverAge;
}

bool is_real_folder(const std::filesystem::path& dir) {
  const auto node = entry_at(AT_FDCWD, dir.c_str());
  return node && node->is_dir() && !leads_out_at(dir);
}

Clearing remove_or_set_aside(const std::filesystem::path& tree, const RemoveOptions& options) {
  Clearing out{remove_tree(tree, options), std::nullopt};
  if (out.removal.removed() || out.removal.stopped) return out;
  if (auto aside = set_aside(tree, {}); aside && aside->tree != tree) out.aside = aside->tree;
  return out;
}

std::optional<SetAsideTree> set_aside(const std::filesystem::path& tree, const RemovalLines& lines) {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(tree, ec))) return std::nullopt;
  SetAsideTree out{tree, tree, lines};
  // A mount point stays where it is (the removal refuses it); anything else is renamed.
  if (is_mount_point(tree)) return out;
  const std::string old_name = tree.filename().string().substr(0, kKeptNameBytes);
  const auto renamed = tree.parent_path() / (std::string(kSetAsidePrefix) + uuid::new_simple() + "-" + old_name);
  std::filesystem::rename(tree, renamed, ec);
  if (!ec) out.tree = renamed;
  return out;
}

std::optional<SetAsideTree> set_aside_at(int dir_fd, const std::filesystem::path& dir, const std::string& name,
                                         const RemovalLines& lines,
                                         const std::function<void(int dir_fd, const std::string& name)>& opened) {
  const auto folder = entry_of_fd(dir_fd);
  const auto node = entry_at(dir_fd, name.c_str());
  if (!folder || !node || leads_out(*node, *folder)) return std::nullopt;
  SetAsideTree out{dir / name, dir / name, lines};
  const std::string renamed = std::string(kSetAsidePrefix) + uuid::new_simple() + "-" + name.substr(0, kKeptNameBytes);
  const bool moved = ::renameat(dir_fd, name.c_str(), dir_fd, renamed.c_str()) == 0;
  if (moved) out.tree = dir / renamed;
  if (opened) opened(dir_fd, moved ? renamed : name);
  return out;
}

std::vector<SetAsideTree> set_aside_in(const std::filesystem::path& dir,
                                       const std::function<RemovalLines(std::string_view old_name)>& lines_for,
                                       LastLink dir_link) {
  std::vector<SetAsideTree> out;
  if (dir_link == LastLink::Refuse && !is_real_folder(dir)) return out;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!is_set_aside_name(name)) continue;
    const std::string_view old_name = old_name_of(name);
    out.push_back({old_name.empty() ? it->path() : dir / std::string(old_name), it->path(),
                   lines_for ? lines_for(old_name) : RemovalLines{}});
  }
  return out;
}

namespace {

// One tree, logged with its own lines: true when it is gone.
bool remove_leftover(const SetAsideTree& t, const std::function<bool()>& stopping) {
  const TreeRemoval r = remove_tree(t.tree, {.within = t.tree.parent_path(), .stopping = stopping});
  if (r.stopped)
    log::info(t.lines.log_target, "启动器要退出，剩下的留到下次启动再清理", {{"dir", display_path(t.folder)}});
  else if (r.error)
    log::warn(t.lines.log_target, t.lines.failed, {{"error", r.error.message()}, {"dir", display_path(t.folder)}});
  else log::info(t.lines.log_target, t.lines.done, {{"dir", display_path(t.folder)}});
  return r.removed();
}

}  // namespace

void remove_set_aside(const std::vector<SetAsideTree>& trees, const std::function<bool()>& stopping) {
  for (const auto& t : trees) {
    remove_leftover(t, stopping);
    if (stopping && stopping()) return;
  }
}

}  // namespace launcher_core::fs
