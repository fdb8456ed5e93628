/*
 * Files enter the store by rename where possible and otherwise through a temporary copy, and leave
 * it as copies whose hash is checked before they reach their target. Every path to an object comes
 * from object_path, which refuses text that is not a SHA-1. store_put_file and
 * store_move_expecting hash the source and hand over to store_put_hashed, while
 * store_put_expecting leaves the source in place. Temporary names carry a fresh UUID, and
 * sweep_store_part_files recognises leftovers by that name alone, so it must not run while a copy
 * into the store is under way.
 */
#include "core/content/store.h"

#include <sys/stat.h>

#include "base/log.h"
#include "base/uuid.h"
#include "core/fs/atomic.h"
#include "core/fs/beneath.h"
#include "core/fs/set_aside.h"
#include "core/fs/sha1.h"

namespace launcher_core::content::store {
namespace {

constexpr std::string_view kStoreLog = "launcher_core::content";

bool is_regular_following(const std::filesystem::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Reads errno, so it has to be called right after the failed call, before anything else can
// overwrite the value.
std::error_code store_errno() { return std::error_code(errno, std::generic_category()); }

bool is_lower_hex(std::string_view text, size_t size) {
  if (text.size() != size) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// "<40 hex>.part-<32 hex>" whose object belongs in the folder `bucket`.
bool is_part_file_name(std::string_view name, std::string_view bucket) {
  constexpr std::string_view kPart = ".part-";
  // The length must be 40 + 6 + 32 = 78. Checking it first keeps the substr calls below within
  // range.
  if (name.size() != 40 + kPart.size() + 32) return false;
  return is_lower_hex(name.substr(0, 40), 40) && name.substr(0, 2) == bucket && name.substr(40, kPart.size()) == kPart &&
         is_lower_hex(name.substr(40 + kPart.size()), 32);
}

void remove_temp_logged(const std::filesystem::path& tmp) {
  // A temporary file that is already gone counts as cleaned up, so callers may use this whether or
  // not the file was created.
  if (const std::error_code ec = fs::beneath::unlink(tmp); ec && ec != std::errc::no_such_file_or_directory) {
    log::warn(kStoreLog, "清理临时文件失败", {{"cleanup", ec.message()}, {"file", fs::display_path(tmp)}});
  }
}

// Whether the object at `path` holds the bytes its name says (and, when given, the size).
bool object_is_sound(const std::filesystem::path& path, std::string_view sha1, std::optional<uint64_t> size) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // The size comparison is cheap and spares hashing an object that is plainly cut short or
  // overlong; without a given size the hash alone decides.
  if (size && static_cast<uint64_t>(st.st_size) != *size) return false;
  auto digest = fs::sha1_file(path);
  return digest && fs::same_digest(*digest, sha1);
}

}  // namespace

bool is_sha1_text(std::string_view text) {
  if (text.size() != 40) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// Validation comes first, so no separator or ".." can get into the path. Lower-casing gives one
// path per hash: a text starting "AB12" leads to objects/ab/ab12..., the same as "ab12".
Result<std::filesystem::path, IoFailure> object_path(const ContentStore& store, std::string_view sha1) {
  if (!is_sha1_text(sha1)) return err(IoFailure::input("不是有效的 SHA-1：" + std::string(sha1)));
  std::string lower(sha1);
  for (char& c : lower)
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  return store.root / "objects" / lower.substr(0, 2) / lower;
}

bool has_object(const ContentStore& store, std::string_view sha1) {
  auto p = object_path(store, sha1);
  return p && is_regular_following(*p);
}

// The last extension is replaced, not extended: "a.jar" becomes "a.part-<32 hex>". An object's
// name has no extension, so there the suffix is simply appended, which is the form the sweep looks
// for.
std::filesystem::path part_path_for(const std::filesystem::path& destination) {
  std::filesystem::path tmp = destination;
  tmp.replace_extension(".part-" + uuid::new_simple());
  return tmp;
}

Status<IoFailure> copy_via_temp(const std::filesystem::path& source, const std::filesystem::path& destination) {
  std::error_code ec;
  if (destination.has_parent_path()) {
    std::filesystem::create_directories(destination.parent_path(), ec);
    if (ec) return err(IoFailure::os(ec));
  }
  // The temporary file lies beside the destination, so the rename stays within one folder and
  // replaces the destination in one step; a reader never sees half a copy.
  const std::filesystem::path tmp = part_path_for(destination);
  std::filesystem::copy_file(source, tmp, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return err(IoFailure::os(ec));
  if (::rename(tmp.c_str(), destination.c_str()) != 0) {
    // The error is saved before the cleanup, whose own system calls may change errno.
    const std::error_code failed = store_errno();
    remove_temp_logged(tmp);
    return err(IoFailure::os(failed));
  }
  return ok_unit();
}

Result<std::string, IoFailure> store_put_file(const ContentStore& store, const std::filesystem::path& source) {
  auto digest = fs::sha1_file(source);
  if (!digest) return err(IoFailure::os(digest.error()));
  ORVI_TRY(put, store_put_hashed(store, source, *digest));
  (void)put;
  return *digest;
}

// The hash is not computed again for the source here; callers must pass the digest of its present
// bytes, as both callers in this file do.
Status<IoFailure> store_put_hashed(const ContentStore& store, const std::filesystem::path& source,
                                   std::string_view sha1) {
  ORVI_TRY(obj, object_path(store, sha1));
  if (is_regular_following(obj)) {
    struct stat st;
    std::optional<uint64_t> size;
    // If the source cannot be examined the size stays empty, and the existing object is judged by
    // its hash alone.
    if (::stat(source.c_str(), &st) == 0) size = static_cast<uint64_t>(st.st_size);
    if (object_is_sound(obj, sha1, size)) {
      // The store already has these bytes, so completing the move only means removing the source.
      if (::unlink(source.c_str()) != 0) return err(IoFailure::os(store_errno()));
      return ok_unit();
    }
    log::warn(kStoreLog, "仓库里的文件已损坏，换成这次收进来的", {{"file", fs::display_path(obj)}});
  }
  std::error_code ec;
  std::filesystem::create_directories(obj.parent_path(), ec);
  if (ec) return err(IoFailure::os(ec));
  // A rename also replaces a damaged object found above. It fails, for instance, when source and
  // store are on different file systems, and then the copy takes over.
  if (::rename(source.c_str(), obj.c_str()) == 0) return ok_unit();
  ORVI_TRY(copied, copy_via_temp(source, obj));
  (void)copied;
  // The source goes only after the object is in place. If this removal fails, an error is returned
  // although the object is already stored, and the source still exists.
  if (::unlink(source.c_str()) != 0) return err(IoFailure::os(store_errno()));
  return ok_unit();
}

Status<IoFailure> store_move_expecting(const ContentStore& store, const std::filesystem::path& source,
                                       std::string_view expected) {
  auto digest = fs::sha1_file(source);
  if (!digest) return err(IoFailure::os(digest.error()));
  // A mismatch returns before anything is moved, so the source stays where it was.
  if (!fs::same_digest(*digest, expected)) return err(IoFailure::data("移动途中文件内容变了，请重新下载"));
  return store_put_hashed(store, source, *digest);
}

Status<IoFailure> store_put_expecting(const ContentStore& store, const std::filesystem::path& source,
                                      std::string_view expected) {
  ORVI_TRY(obj, object_path(store, expected));
  if (object_is_sound(obj, expected, std::nullopt)) return ok_unit();
  std::error_code ec;
  std::filesystem::create_directories(obj.parent_path(), ec);
  if (ec) return err(IoFailure::os(ec));
  const std::filesystem::path tmp = obj.string() + ".part-" + uuid::new_simple();
  std::filesystem::copy_file(source, tmp, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return err(IoFailure::os(ec));
  auto fail = [&](IoFailure f) -> Status<IoFailure> {
    remove_temp_logged(tmp);
    return err(std::move(f));
  };
  // The copy is hashed, not the source, so a source that changes during copying is caught before
  // the rename gives the file its object name.
  auto digest = fs::sha1_file(tmp);
  if (!digest) return fail(IoFailure::os(digest.error()));
  if (!fs::same_digest(*digest, expected)) return fail(IoFailure::data("复制途中文件内容变了，请重新下载"));
  if (::rename(tmp.c_str(), obj.c_str()) != 0) return fail(IoFailure::os(store_errno()));
  return ok_unit();
}

size_t sweep_store_part_files(const ContentStore& store) {
  size_t removed = 0;
  std::error_code ec;
  // A linked store or objects folder is not swept: what it names is no folder of the launcher's.
  if (!fs::is_real_folder(store.root) || !fs::is_real_folder(store.root / "objects")) return removed;
  for (std::filesystem::directory_iterator buckets(store.root / "objects", ec), end; !ec && buckets != end; buckets.increment(ec)) {
    const std::string bucket = buckets->path().filename().string();
    // Each level has its own error code, so trouble in one bucket ends only that bucket's loop and
    // the outer loop goes on with the next.
    std::error_code bec;
    if (!is_lower_hex(bucket, 2) || !buckets->is_directory(bec) || buckets->is_symlink(bec)) continue;
    for (std::filesystem::directory_iterator it(buckets->path(), bec); !bec && it != end; it.increment(bec)) {
      std::error_code fec;
      // is_regular_file follows links, hence the separate symlink test; a link is left alone even
      // when its name fits.
      if (!is_part_file_name(it->path().filename().string(), bucket) || !it->is_regular_file(fec) || it->is_symlink(fec)) continue;
      if (!std::filesystem::remove(it->path(), fec) || fec) {
        log::warn(kStoreLog, "清理临时文件失败", {{"error", fec.message()}, {"file", fs::display_path(it->path())}});
        continue;
      }
      ++removed;
      log::info(kStoreLog, "已清理上次留下的临时文件", {{"file", fs::display_path(it->path())}});
    }
  }
  return removed;
}

Status<IoFailure> store_restore_object(const ContentStore& store, std::string_view sha1,
                                       const std::filesystem::path& target) {
  ORVI_TRY(obj, object_path(store, sha1));
  // A missing object is reported as the system's "no such file" error, which keeps it distinct
  // from a damaged one, a data failure.
  if (!is_regular_following(obj)) return err(IoFailure::os(std::make_error_code(std::errc::no_such_file_or_directory)));
  // The copy itself is hashed, so the bytes that reach the target are the ones verified.
  // The target may lie below a held stage folder: reached without following a link (fs/beneath.h).
  if (target.has_parent_path()) {
    if (const std::error_code made = fs::beneath::make_folders(target.parent_path())) return err(IoFailure::os(made));
  }
  const std::filesystem::path tmp = part_path_for(target);
  if (const std::error_code ec = fs::beneath::copy_file(obj, tmp)) {
    remove_temp_logged(tmp);
    return err(IoFailure::os(ec));
  }
  auto fail = [&](IoFailure f) -> Status<IoFailure> {
    remove_temp_logged(tmp);
    return err(std::move(f));
  };
  auto digest = fs::sha1_file(tmp);
  if (!digest) return fail(IoFailure::os(digest.error()));
  if (!fs::same_digest(*digest, sha1)) return fail(IoFailure::data("仓库里的文件已损坏（" + std::string(sha1) + "）"));
  // The target is replaced only by this last step, so an earlier failure leaves the file standing
  // there as it was.
  if (const std::error_code moved = fs::beneath::rename(tmp, target)) return fail(IoFailure::os(moved));
  return ok_unit();
}

}  // namespace launcher_core::content::store
