/*
 * Works out the base folder that holds a game directory's backups and carries zips and index from
 * one base folder to another. The folder comes from a key made of a readable name and a path hash,
 * or is a fixed subfolder of the game directory. Both moves share the same two steps, moving the
 * files and merging the source index into the destination's, but run them in opposite order. In
 * either order the source index is deleted last, after its entries are saved at the destination,
 * so a run that stopped early can be repeated.
 */
#include "core/saves/backup_dir.h"

#include <openssl/sha.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "base/hex.h"
#include "core/fs/json_read.h"
#include "core/text/unicode.h"

namespace launcher_core::saves {

namespace {

// Alphabetic covers letters of any script, and the three number categories add digits and signs
// such as the superscript two. Punctuation fails the test: a dot or a slash becomes an underscore
// in the key.
bool key_char_kept(UChar32 c) {
  if (c == ' ' || c == '-' || c == '_') return true;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto cat = u_charType(c);
  return cat == U_DECIMAL_DIGIT_NUMBER || cat == U_LETTER_NUMBER || cat == U_OTHER_NUMBER;
}

// Tries a rename first, which fails between file systems, and then falls back to copy, check and
// delete. `listed` is the size the caller read before the move and matters for the fallback alone.
BackupStatus move_one_file(const std::filesystem::path& from, const std::filesystem::path& to, uint64_t listed) {
  std::error_code ec;
  std::filesystem::rename(from, to, ec);
  if (!ec) return {};
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return err(BackupError::io(to, ec));
  const auto copied = std::filesystem::file_size(to, ec);
  // A copy of the wrong length is deleted again while the source is still untouched, so the file
  // can be moved by a later run.
  if (ec || copied != listed) {
    std::error_code ignored;
    std::filesystem::remove(to, ignored);
    return err(BackupError::io_text(to, "复制校验长度不一致"));
  }
  // The source goes only after the copy's length matched. If this removal fails, the file exists
  // in both places and the error ends the move.
  std::filesystem::remove(from, ec);
  if (ec) return err(BackupError::io(from, ec));
  return {};
}

}  // namespace

namespace {

// "<name>-<8 hex>": the name from `named_by`'s last part, the hash from the canonical path.
std::string backup_key(const std::filesystem::path& named_by, const std::filesystem::path& canonical) {
  // Lowercased before hashing, so two spellings of the path that differ only in case give the same
  // hash.
  const std::string lowered = text::to_lower_full(text::from_utf8_lossy(canonical.string()));
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(lowered.data()), lowered.size(), digest);
  // The first 4 bytes of the digest give the 8 hex digits.
  const std::string hash = to_hex(digest, 4);
  const std::string last = text::from_utf8_lossy(named_by.filename().string());
  std::string name;
  int32_t i = 0;
  const auto len = static_cast<int32_t>(last.size());
  // Counts code points, not bytes: `U8_NEXT` moves `i` past a whole character, so 32 three-byte
  // characters take 96 bytes of the name and none is cut in half.
  for (int taken = 0; i < len && taken < 32; ++taken) {
    UChar32 c;
    U8_NEXT(last.data(), i, len, c);
    if (key_char_kept(c)) {
      char buf[4];
      int32_t n = 0;
      UBool bad = false;
      U8_APPEND(buf, n, 4, c, bad);
      if (!bad) name.append(buf, static_cast<size_t>(n));
    } else {
      name += '_';
    }
  }
  const std::string trimmed(text::trim(name));
  // A folder "My.Pack" gives "My_Pack-" and the hash. A path with no last part, such as the root,
  // leaves the name empty and gets the "instance-" form.
  return trimmed.empty() ? "instance-" + hash : trimmed + "-" + hash;
}

// A folder that cannot be resolved, for example because it does not exist, stands for itself, and
// `resolved` tells the caller which case it got.
std::filesystem::path canonical_or_self(const std::filesystem::path& game_dir, bool& resolved) {
  std::error_code ec;
  auto canonical = std::filesystem::canonical(game_dir, ec);
  resolved = !ec;
  return ec ? game_dir : canonical;
}

}  // namespace

std::string custom_backup_key(const std::filesystem::path& game_dir) {
  bool resolved = false;
  const auto canonical = canonical_or_self(game_dir, resolved);
  // The name comes from the folder itself, not from a link it was reached through: every caller,
  // whichever spelling of the path it holds, names the same folder.
  return backup_key(canonical, canonical);
}

std::optional<std::string> link_named_backup_key(const std::filesystem::path& game_dir) {
  bool resolved = false;
  const auto canonical = canonical_or_self(game_dir, resolved);
  if (!resolved) return std::nullopt;
  std::string old = backup_key(game_dir, canonical);
  // Both keys carry the same hash, so they differ only in the name: a link "current" to a folder
  // "Pack" gives a key starting "current-" against "Pack-", while a link that is also called
  // "Pack" gives none.
  if (old == backup_key(canonical, canonical)) return std::nullopt;
  return old;
}

std::filesystem::path backup_base_path(const std::filesystem::path& game_dir,
                                       const std::optional<std::filesystem::path>& custom_dir) {
  if (!custom_dir) return game_dir / "Orvi";
  return *custom_dir / custom_backup_key(game_dir);
}

namespace {

// Moves every file of each world folder of src/backups into dst/backups (links and folders inside
// a world folder stay), then removes the emptied folders.
BackupStatus move_world_folders(const std::filesystem::path& src, const std::filesystem::path& dst,
                                BackupMoveTotals& totals) {
  std::error_code ec;
  // When there is no backups folder, `ec` is set, the loop does not run and the result is success.
  std::filesystem::directory_iterator worlds(src / "backups", ec), end;
  for (; !ec && worlds != end; worlds.increment(ec)) {
    std::error_code wec;
    if (!std::filesystem::is_directory(worlds->path(), wec)) continue;
    const auto name = worlds->path().filename();
    const auto target_dir = dst / "backups" / name;
    std::filesystem::create_directories(target_dir, wec);
    if (wec) return err(BackupError::io(target_dir, wec));
    std::filesystem::directory_iterator files(worlds->path(), wec);
    for (; !wec && files != end; files.increment(wec)) {
      std::error_code fec;
      if (files->is_symlink(fec) || files->is_directory(fec)) continue;
      const uint64_t size = files->file_size(fec);
      // A file whose size cannot be read stays where it is, since the size is needed to check a
      // copy.
      if (fec) continue;
      if (auto moved = move_one_file(files->path(), target_dir / files->path().filename(), size); !moved) {
        return err(moved.error());
      }
      if (totals.moved_files != std::numeric_limits<uint32_t>::max()) ++totals.moved_files;
      // Compares with the room left instead of adding first, because an unsigned sum would wrap:
      // with 10 bytes of room and a size of 20, the total stays at the maximum.
      totals.moved_bytes = size > std::numeric_limits<uint64_t>::max() - totals.moved_bytes
                               ? std::numeric_limits<uint64_t>::max()
                               : totals.moved_bytes + size;
    }
    std::filesystem::remove(worlds->path(), wec);  // only when empty; failures are fine
  }
  std::error_code ignored;
  // Removes an empty folder only, so whatever was left behind keeps it in place.
  std::filesystem::remove(src / "backups", ignored);
  return {};
}

// Adds src's index to dst's, world by world (entries by id, the large-world answer where dst has
// none), and saves dst's.
BackupStatus merge_index_into(const std::filesystem::path& src, const std::filesystem::path& dst) {
  const BackupIndex source = load_world_index(src);
  BackupIndex target = load_world_index(dst);
  for (const auto& [folder, wi] : source) {
    WorldIndex& into = target[folder];
    // Tests whether the destination has an answer, not what it is: a stored "no" is kept even when
    // the source says "yes".
    if (!into.auto_large) into.auto_large = wi.auto_large;
    for (const auto& e : wi.entries) {
      // For an id on both sides the destination's entry wins, which lets the same index be merged
      // twice without duplicates.
      const bool known = std::ranges::any_of(into.entries, [&](const BackupEntry& t) { return t.id == e.id; });
      if (!known) into.entries.push_back(e);
    }
  }
  return save_world_index(dst, target);
}

}  // namespace

Result<BackupMoveTotals, BackupError> move_backup_tree(const std::vector<std::filesystem::path>& game_dirs,
                                                       const std::optional<std::filesystem::path>& from,
                                                       const std::optional<std::filesystem::path>& to) {
  BackupMoveTotals totals;
  for (const auto& g : game_dirs) {
    const auto src = backup_base_path(g, from);
    const auto dst = backup_base_path(g, to);
    // Needed for more than speed: with the same folder on both sides, the index would be merged
    // into itself and then deleted as the source.
    if (src.lexically_normal() == dst.lexically_normal()) continue;
    std::error_code ec;
    const bool has_tree = std::filesystem::exists(std::filesystem::symlink_status(src / "backups", ec));
    const bool has_index = std::filesystem::is_regular_file(src / "backups.json", ec);
    if (!has_tree && !has_index) continue;
    // An error here returns before the index is touched, so the next run finds it at the source
    // and merges it then.
    if (auto moved = move_world_folders(src, dst, totals); !moved) return err(moved.error());
    std::error_code ignored;
    if (std::filesystem::is_regular_file(src / "backups.json", ignored)) {
      if (auto merged = merge_index_into(src, dst); !merged) return err(merged.error());
      std::filesystem::remove(src / "backups.json", ignored);
    }
    // Only a folder inside a custom backup folder is removed, and only when empty; the game
    // directory's own one stays.
    if (from) std::filesystem::remove(src, ignored);
  }
  return totals;
}

Result<BackupMoveTotals, BackupError> adopt_link_named_backups(const std::filesystem::path& custom_dir,
                                                               const std::filesystem::path& game_dir) {
  BackupMoveTotals totals;
  const auto old_key = link_named_backup_key(game_dir);
  if (!old_key) return totals;
  const auto src = custom_dir / *old_key;
  std::error_code ec;
  // The link itself is examined, not its target, so a link under the old key is not followed.
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(src, ec))) return totals;
  const auto dst = backup_base_path(game_dir, custom_dir);
  // The index first: a stop after it leaves entries whose zips are still at the old place (not
  // listed, moved on the next run), never zips that no index lists.
  std::error_code ignored;
  const bool has_index = std::filesystem::is_regular_file(src / "backups.json", ignored);
  if (has_index) {
    if (auto merged = merge_index_into(src, dst); !merged) return err(merged.error());
  }
  if (auto moved = move_world_folders(src, dst, totals); !moved) return err(moved.error());
  // Kept until the files have moved. After a failed move the next call merges it again, and ids
  // already known are skipped.
  if (has_index) std::filesystem::remove(src / "backups.json", ignored);
  std::filesystem::remove(src, ignored);  // only when empty
  return totals;
}

}  // namespace launcher_core::saves
