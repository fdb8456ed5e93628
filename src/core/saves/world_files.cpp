/*
 * Lists what a world folder holds, reduces that list to a fingerprint of count, bytes and newest
 * change, and finds worlds written since a given time. The listing walks the tree with its own
 * stack of folders still to visit and sorts the result at the end, so neither visiting order nor
 * directory order shows in it. The fingerprint is computed from that same list, which keeps it in
 * step with whatever the listing includes or leaves out. The search for changed worlds is separate
 * and looks at one file per world.
 */
#include "core/saves/world_files.h"

#include <algorithm>
#include <utility>

#include "base/log.h"
#include "core/fs/json_read.h"
#include "core/saves/level.h"
#include "core/text/unicode.h"

namespace launcher_core::saves {

namespace {

bool ascii_iequal_session_lock(const std::string& name) {
  static constexpr std::string_view kLock = "session.lock";
  if (name.size() != kLock.size()) return false;
  // The equal length checked above keeps kLock[i] in range; "SESSION.LOCK" matches as well.
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kLock[i]) return false;
  }
  return true;
}

}  // namespace

Result<std::vector<WorldFile>, BackupError> world_files(const std::filesystem::path& world_dir,
                                                        const std::function<bool()>& stopping) {
  std::vector<WorldFile> out;
  std::vector<std::pair<std::filesystem::path, std::string>> stack{{world_dir, std::string()}};
  while (!stack.empty()) {
    // Moved out before pop_back destroys the element; the pushes further down may also reallocate
    // the stack.
    auto [dir, prefix] = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec), end;
    if (ec) return err(BackupError::io(dir, ec));
    size_t kept = 0;  // entries listed below `dir`, folders to descend into included
    for (; it != end; it.increment(ec)) {
      if (ec) return err(BackupError::io(dir, ec));
      if (stopping && stopping()) return err(BackupError::cancelled());
      const std::string name = it->path().filename().string();
      const std::string rel = prefix.empty() ? name : prefix + "/" + name;
      // Comes before the type checks, so a folder, link or pipe with such a name ends the listing
      // too.
      if (name.find('\\') != std::string::npos) return err(BackupError::unstorable(it->path()));
      std::error_code sec;
      // symlink_status does not follow links, so a link to a folder is recorded rather than
      // entered, and a link pointing back up the tree cannot make the walk endless.
      const auto st = it->symlink_status(sec);
      if (sec) return err(BackupError::io(dir, sec));
      if (std::filesystem::is_symlink(st)) {
        const auto target = std::filesystem::read_symlink(it->path(), sec);
        if (sec) return err(BackupError::io(it->path(), sec));
        WorldFile f;
        f.rel_path = rel;
        f.path = it->path();
        f.link_target = target.string();
        f.size = f.link_target->size();
        out.push_back(std::move(f));
        ++kept;
        continue;
      }
      if (std::filesystem::is_directory(st)) {
        stack.emplace_back(it->path(), rel);
        ++kept;
        continue;
      }
      // A pipe or device would block the archive's read: only regular files are worlds' data.
      if (!std::filesystem::is_regular_file(st)) continue;
      // An empty prefix means the world's top level; a session.lock in a subfolder is listed like
      // other files.
      if (prefix.empty() && ascii_iequal_session_lock(name)) continue;
      WorldFile f;
      f.rel_path = rel;
      f.path = it->path();
      f.size = it->file_size(sec);
      if (sec) return err(BackupError::io(dir, sec));
      const auto mtime = it->last_write_time(sec);
      if (sec) return err(BackupError::io(dir, sec));
      f.modified = unix_ms_of(mtime);
      out.push_back(std::move(f));
      ++kept;
    }
    // Skipped pipes and devices do not count, so a folder holding nothing else is recorded as
    // empty. The world folder itself gets no entry: an empty world gives an empty list.
    if (kept == 0 && !prefix.empty()) {
      WorldFile f;
      f.rel_path = prefix;
      f.path = dir;
      f.folder = true;
      out.push_back(std::move(f));
    }
  }
  // Compares whole paths byte by byte, so "a-b" comes before "a/b".
  std::sort(out.begin(), out.end(), [](const WorldFile& a, const WorldFile& b) { return a.rel_path < b.rel_path; });
  return out;
}

// A link counts as one file with its target's length and time 0. A 100-byte file changed at 5 and
// a link to a 20-byte target give 2 files, 120 bytes, newest 5.
Fingerprint fingerprint_of_files(const std::vector<WorldFile>& files) {
  Fingerprint f;
  for (const auto& file : files) {
    if (file.folder) continue;
    ++f.files;
    f.bytes += file.size;
    f.newest = std::max(f.newest, file.modified);
  }
  return f;
}

Result<Fingerprint, BackupError> world_fingerprint(const std::filesystem::path& world_dir,
                                                   const std::function<bool()>& stopping) {
  auto files = world_files(world_dir, stopping);
  if (!files) return err(files.error());
  return fingerprint_of_files(files.value());
}

std::vector<std::string> worlds_changed_since(const std::filesystem::path& saves_dir, uint64_t cutoff_ms) {
  std::vector<std::string> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(saves_dir, ec), end;
  // A saves folder that cannot be opened looks the same to the caller as one with no changed
  // worlds.
  if (ec) return out;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (!text::is_valid_utf8(name) || !world_folder_wanted(name)) continue;
    std::error_code sec;
    if (it->is_symlink(sec) || sec) continue;
    // Without a readable level.dat this sets `sec`, which is how stray files and folders that are
    // not worlds drop out.
    const auto mtime = std::filesystem::last_write_time(it->path() / "level.dat", sec);
    if (sec) continue;
    if (unix_ms_of(mtime) >= cutoff_ms) out.push_back(name);
  }
  return out;
}

}  // namespace launcher_core::saves
