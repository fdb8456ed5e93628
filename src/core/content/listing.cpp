/*
 * Lists the content entries of one kind folder and gives the files their SHA-1s, reading bytes
 * only when the caller's hash map has no answer. capture_content_files runs the whole path: it
 * scans the folder, looks each file up by a key of folder, name, size and time, and hashes it on a
 * miss. New hashes go straight into the map, so those found before a failure stay there.
 * one_file_per_item is not part of that path, so a captured list can hold both twins.
 */
#include "core/content/listing.h"

#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "core/content/side_files.h"
#include "core/fs/sha1.h"
#include "core/text/unicode.h"

namespace launcher_core::content {
namespace {

// Letter case is ignored and one ".disabled" is cut before the ending is compared, so "A.JAR" and
// "a.jar.disabled" both count as mods. Folders count for shaders and resource packs whatever their
// name.
bool listing_counts(ContentKind kind, std::string_view name, bool is_dir) {
  if (is_dir) return kind != ContentKind::Mod;
  std::string lower = text::to_lower_full(name);
  if (lower.ends_with(kDisabledSuffix)) lower.resize(lower.size() - kDisabledSuffix.size());
  return lower.ends_with(kind == ContentKind::Mod ? ".jar" : ".zip");
}

}  // namespace

// Size and time are part of the key, so a file changed in either gets a new one: mod "a.jar" with
// 10 bytes at 5 ms gives "mods/a.jar|10|5".
std::string file_hash_key(ContentKind kind, std::string_view name_on_disk, uint64_t size, int64_t mtime_ms) {
  return std::string(kind_folder(kind)) + "/" + std::string(name_on_disk) + "|" + std::to_string(size) + "|" +
         std::to_string(mtime_ms < 0 ? 0 : mtime_ms);
}

Result<std::vector<ListedFile>, ContentError> list_content_files(const std::filesystem::path& instance_dir,
                                                                 ContentKind kind) {
  const auto dir = content_dir_for_kind(instance_dir, kind);
  std::vector<ListedFile> out;
  DIR* d = ::opendir(dir.c_str());
  if (!d) {
    if (errno == ENOENT || errno == ENOTDIR) return out;
    return err(ContentError::io(dir, std::error_code(errno, std::generic_category())));
  }
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == ".." || !text::is_valid_utf8(name)) continue;
    struct stat st;
    // Looks at a link itself, not its target, so the type check below can drop it. An entry that
    // vanished since it was read is passed over.
    if (::fstatat(::dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;  // links and specials
    const bool is_dir = S_ISDIR(st.st_mode);
    if (!listing_counts(kind, name, is_dir)) continue;
    ListedFile f;
    f.name_on_disk = name;
    f.is_dir = is_dir;
    // A folder pack is loaded whatever its name: only a file is switched off by its name.
    f.disabled = !is_dir && name.size() > kDisabledSuffix.size() && name.ends_with(kDisabledSuffix);
    f.name = f.disabled ? name.substr(0, name.size() - kDisabledSuffix.size()) : name;
    f.size = is_dir ? 0 : static_cast<uint64_t>(st.st_size);
    f.mtime_ms = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    out.push_back(std::move(f));
  }
  ::closedir(d);
  return out;
}

Result<std::string, ContentError> capture_file_sha1(const ContentPaths& paths, FileHashes& hashes, ContentKind kind,
                                                    const ListedFile& file, const std::function<bool()>& stopping) {
  const std::string key = file_hash_key(kind, file.name_on_disk, file.size, file.mtime_ms);
  if (auto it = hashes.find(key); it != hashes.end()) return it->second;
  const std::string other_name = file.name_on_disk.ends_with(kDisabledSuffix)
                                     ? file.name_on_disk.substr(0, file.name_on_disk.size() - kDisabledSuffix.size())
                                     : file.name_on_disk + std::string(kDisabledSuffix);
  // Switching a file on or off is a rename, which keeps size and modification time, so the hash
  // may sit under the other name. It is then copied to this key for the next lookup.
  if (auto it = hashes.find(file_hash_key(kind, other_name, file.size, file.mtime_ms)); it != hashes.end()) {
    std::string sha1 = it->second;
    hashes[key] = sha1;
    return sha1;
  }
  const auto path = content_dir_for_kind(paths.root, kind) / file.name_on_disk;
  auto digest = fs::sha1_file(path, stopping);
  if (!digest) return err(ContentError::io(path, digest.error()));
  hashes[key] = *digest;
  return std::move(digest).value();
}

std::vector<ListedFile> one_file_per_item(std::vector<ListedFile> listed) {
  std::set<std::string> plain;
  // The plain names are gathered first because a twin may be listed after its switched-off file.
  for (const ListedFile& f : listed)
    if (!f.disabled) plain.insert(f.name_on_disk);
  std::erase_if(listed, [&](const ListedFile& f) { return f.disabled && plain.contains(f.name); });
  return listed;
}

Result<std::vector<CapturedFile>, ContentError> capture_content_files(const ContentPaths& paths, FileHashes& hashes,
                                                                      ContentKind kind,
                                                                      const std::function<bool()>& stopping) {
  ORVI_TRY(listed, list_content_files(paths.root, kind));
  std::vector<CapturedFile> out;
  for (auto& f : listed) {
    if (f.is_dir) continue;
    ORVI_TRY(sha1, capture_file_sha1(paths, hashes, kind, f, stopping));
    out.push_back(CapturedFile{std::move(f), std::move(sha1)});
  }
  return out;
}

}  // namespace launcher_core::content
