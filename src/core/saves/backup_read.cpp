// Reading a backup zip (declared in restore.h): what it holds, the room it needs and its
// extraction.
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/content/archives/world.h"
#include "core/content/archives/zip_reader.h"
#include "core/fs/atomic.h"
#include "core/fs/json_read.h"
#include "core/saves/restore.h"
#include "core/text/unicode.h"

namespace launcher_core::saves {

namespace {

constexpr size_t kRestoreReadBuffer = 262144;
constexpr size_t kRestoreWriteBuffer = 8192;
constexpr zip_uint64_t kLinkTargetCap = 4096;
// Left free on the disk after a restore, for the game and everything else that writes there.
constexpr uint64_t kRestoreSpareBytes = 64ull << 20;

// What a backup may declare. A world's files are mostly compressed already (region chunks, gzip
// NBT), so its backup unpacks to a few times the zip at most; far beyond that the zip is made to
// fill the disk. Small worlds of text files get the floor whatever their ratio.
constexpr uint64_t kBackupRatio = 100;
constexpr uint64_t kBackupRatioFloor = 256ull << 20;

using ZipPtr = std::unique_ptr<zip_t, void (*)(zip_t*)>;

Result<ZipPtr, BackupError> open_backup(const std::filesystem::path& zip) {
  int zerr = 0;
  ZipPtr archive(zip_open(zip.c_str(), ZIP_RDONLY, &zerr), &zip_discard);
  if (archive) return archive;
  if (zerr == ZIP_ER_OPEN || zerr == ZIP_ER_NOENT) {
    return err(BackupError::io(zip, std::error_code(errno ? errno : ENOENT, std::generic_category())));
  }
  zip_error_t ze;
  zip_error_init_with_code(&ze, zerr);
  BackupError e = BackupError::corrupt(zip_error_strerror(&ze));
  zip_error_fini(&ze);
  return err(std::move(e));
}

bool made_on_unix(zip_t* archive, zip_uint64_t i, zip_uint32_t* attr = nullptr) {
  zip_uint8_t opsys = 0;
  zip_uint32_t a = 0;
  if (zip_file_get_external_attributes(archive, i, 0, &opsys, &a) < 0) return false;
  if (attr) *attr = a;
  return opsys == ZIP_OPSYS_UNIX;
}

bool zip_entry_is_link(zip_t* archive, zip_uint64_t i) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attr = 0;
  if (zip_file_get_external_attributes(archive, i, 0, &opsys, &attr) < 0 || attr == 0) return false;
  if (opsys == ZIP_OPSYS_DOS) return false;
  if (opsys != ZIP_OPSYS_UNIX && (attr >> 16) == 0) return false;
  return ((attr >> 16) & 0xA000) == 0xA000;
}

// The entry's name: UTF-8 as it stands; other bytes as they stand when the entry was made on a
// Unix host (file names there are bytes), else read as code page 437.
Result<std::string, BackupError> entry_name(zip_t* archive, zip_uint64_t i) {
  const char* raw = zip_get_name(archive, i, ZIP_FL_ENC_RAW);
  if (!raw) return err(BackupError::corrupt(zip_strerror(archive)));
  std::string name(raw);
  if (!text::is_valid_utf8(name) && !made_on_unix(archive, i)) {
    const char* guessed = zip_get_name(archive, i, ZIP_FL_ENC_GUESS);
    if (!guessed) return err(BackupError::corrupt(zip_strerror(archive)));
    name = guessed;
  }
  return name;
}

// The path inside the world of an entry name: backslashes read as separators, the top folder
// dropped, trailing separators removed. Empty for the top folder's own entry and for a name
// without a top folder.
std::string world_relative(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  const auto slash = name.find('/');
  if (slash == std::string::npos) return {};
  std::string rest = name.substr(slash + 1);
  while (!rest.empty() && rest.back() == '/') rest.pop_back();
  return rest;
}

// `rest` below `target`: every segment kept as its bytes (names are bytes here), "." and empty
// segments skipped; a leading separator, a ".." segment or a NUL byte is refused.
Result<std::filesystem::path, BackupError> world_entry_path(const std::filesystem::path& target, std::string_view rest) {
  if (rest.starts_with('/')) return err(BackupError::unsafe({paths::SafePathError::Kind::Absolute, std::string(rest)}));
  if (rest.find('\0') != std::string_view::npos) {
    return err(BackupError::unsafe({paths::SafePathError::Kind::InvalidName, std::string(rest)}));
  }
  std::filesystem::path out = target;
  size_t pos = 0;
  bool any = false;
  while (pos <= rest.size()) {
    const size_t end = std::min(rest.find('/', pos), rest.size());
    const std::string_view piece = rest.substr(pos, end - pos);
    pos = end + 1;
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") return err(BackupError::unsafe({paths::SafePathError::Kind::ParentDir, std::string(rest)}));
    out /= std::string(piece);
    any = true;
  }
  if (!any) return err(BackupError::unsafe({paths::SafePathError::Kind::Empty, {}}));
  return out;
}

Result<std::string, BackupError> read_entry_text(zip_t* archive, zip_uint64_t i, zip_uint64_t cap) {
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> in(zip_fopen_index(archive, i, 0), &zip_fclose);
  if (!in) return err(BackupError::corrupt(zip_strerror(archive)));
  std::string out(static_cast<size_t>(cap) + 1, '\0');
  const zip_int64_t n = zip_fread(in.get(), out.data(), out.size());
  if (n < 0) return err(BackupError::corrupt(zip_file_strerror(in.get())));
  if (static_cast<zip_uint64_t>(n) > cap) return err(BackupError::corrupt("链接指向的路径太长"));
  out.resize(static_cast<size_t>(n));
  return out;
}

BackupStatus copy_entry(zip_t* archive, zip_uint64_t i, zip_uint64_t declared, const std::filesystem::path& out_path,
                        std::vector<char>& buffer, uint64_t& done) {
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> in(zip_fopen_index(archive, i, 0), &zip_fclose);
  if (!in) return err(BackupError::corrupt(zip_strerror(archive)));
  std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(out_path.c_str(), "wb"), &std::fclose);
  if (!out) return err(BackupError::io(out_path, std::error_code(errno, std::generic_category())));
  std::setvbuf(out.get(), nullptr, _IOFBF, kRestoreWriteBuffer);
  uint64_t written = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
    if (n < 0) return err(BackupError::corrupt(zip_file_strerror(in.get())));
    if (n == 0) break;
    written += static_cast<uint64_t>(n);
    if (written > declared) return err(BackupError::corrupt("条目比记录的大小还长：" + out_path.filename().string()));
    if (std::fwrite(buffer.data(), 1, static_cast<size_t>(n), out.get()) != static_cast<size_t>(n)) {
      return err(BackupError::io(out_path, std::error_code(errno, std::generic_category())));
    }
  }
  if (std::fflush(out.get()) != 0) return err(BackupError::io(out_path, std::error_code(errno, std::generic_category())));
  done += written;
  return {};
}

// No folder between `root` and `path` (both included below `root`) is a link: nothing of a
// restore is ever written through a link the backup itself brought.
bool no_link_on_the_way(const std::filesystem::path& root, const std::filesystem::path& path) {
  std::filesystem::path at = root;
  for (auto it = std::next(path.begin(), std::distance(root.begin(), root.end())); it != path.end(); ++it) {
    at /= *it;
    std::error_code ec;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(at, ec))) return false;
  }
  return true;
}

}  // namespace

Result<BackupContents, BackupError> backup_contents(const std::filesystem::path& zip) {
  ORVI_TRY(archive, open_backup(zip));
  BackupContents out;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  out.count = static_cast<uint64_t>(std::max<zip_int64_t>(count, 0));
  for (zip_int64_t si = 0; si < count; ++si) {
    const auto i = static_cast<zip_uint64_t>(si);
    zip_stat_t st;
    if (zip_stat_index(archive.get(), i, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
      ++out.files;  // unread: counted as a file, never as a folder the budget lets through
      continue;
    }
    out.unpacked_bytes += st.size;
    ORVI_TRY(name, entry_name(archive.get(), i));
    const bool folder = name.ends_with('/') || name.ends_with('\\');
    if (!folder) ++out.files;
    const std::string rest = world_relative(name);
    if (rest.empty()) continue;
    out.entries[rest] = BackupContents::Entry{folder ? 0 : st.size, !folder && zip_entry_is_link(archive.get(), i), folder};
  }
  return out;
}

uint64_t outside_unpacked_bound(uint64_t packed) {
  return packed <= kBackupRatioFloor / kBackupRatio ? kBackupRatioFloor
         : packed > UINT64_MAX / kBackupRatio     ? UINT64_MAX
                                                  : packed * kBackupRatio;
}

BackupStatus check_backup_declares_a_world(const std::filesystem::path& zip, uint64_t entries, uint64_t files,
                                           uint64_t declared, const std::optional<BackupBudget>& own,
                                           std::optional<uint64_t> max_entries) {
  const uint64_t folders = entries - std::min(entries, files);
  const uint64_t limit = max_entries.value_or(content::archives::kMaxArchiveEntries);
  if ((own ? folders : entries) > limit) {
    return err(BackupError::corrupt("条目超过 " + std::to_string(limit) + " 个，不像一个世界"));
  }
  if (own) {
    // Every entry is checked against its declared size while written: what the index recorded
    // when the backup was made bounds the whole restore.
    if (files > own->files || declared > own->bytes) {
      return err(BackupError::corrupt("里面有 " + std::to_string(files) + " 个文件、" + std::to_string(declared) +
                                      " 字节，做备份时记下的是 " + std::to_string(own->files) + " 个文件、" +
                                      std::to_string(own->bytes) + " 字节"));
    }
    return {};
  }
  std::error_code ec;
  const uint64_t packed = std::filesystem::file_size(zip, ec);
  if (ec) return err(BackupError::io(zip, ec));
  if (declared > outside_unpacked_bound(packed)) {
    return err(BackupError::corrupt("解开后有 " + std::to_string(declared) + " 字节，是备份本身的 " +
                                    std::to_string(declared / std::max<uint64_t>(packed, 1)) + " 倍，不像一个世界"));
  }
  return {};
}

BackupStatus check_room_for(uint64_t needed, const std::filesystem::path& where) {
  std::filesystem::path probe = where;
  std::error_code ec;
  while (!probe.empty() && !std::filesystem::exists(probe, ec)) probe = probe.parent_path();
  const auto space = std::filesystem::space(probe.empty() ? where : probe, ec);
  if (ec) return err(BackupError::io(where, ec));
  const uint64_t free_bytes = space.available > kRestoreSpareBytes ? space.available - kRestoreSpareBytes : 0;
  if (needed > free_bytes) return err(BackupError::no_space(needed, free_bytes));
  return {};
}

BackupStatus extract_backup(const std::filesystem::path& zip, const std::filesystem::path& target,
                            const BackupHooks& hooks, const std::optional<BackupBudget>& own) {
  ORVI_TRY(archive, open_backup(zip));
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  std::vector<zip_uint64_t> sizes(static_cast<size_t>(std::max<zip_int64_t>(count, 0)), 0);
  double total = 0;
  uint64_t declared = 0, files = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0) {
      ++files;  // unread: counted as a file, never as a folder the budget lets through
      continue;
    }
    const std::string_view name = (st.valid & ZIP_STAT_NAME) && st.name ? std::string_view(st.name) : std::string_view();
    if (!name.ends_with('/') && !name.ends_with('\\')) ++files;
    if (st.valid & ZIP_STAT_SIZE) {
      sizes[static_cast<size_t>(i)] = st.size;
      total += static_cast<double>(st.size);
      declared += st.size;
    }
  }
  // Every entry is checked against its declared size while written, so the sum is the most the
  // extraction writes: it must be a world's and fit before anything is written.
  if (auto world = check_backup_declares_a_world(zip, static_cast<uint64_t>(std::max<zip_int64_t>(count, 0)), files,
                                                declared, own, hooks.entry_limit);
      !world) {
    return world;
  }
  if (auto room = check_room_for(declared, target); !room) return room;
  std::error_code ec;
  std::filesystem::create_directories(target, ec);
  if (ec) return err(BackupError::io(target, ec));
  std::vector<char> buffer(kRestoreReadBuffer);
  uint64_t done = 0;
  // Links are made once every other file is written, so no file of the backup lands through one;
  // the level files come after them (a rename replaces a link under their name, never follows it).
  std::vector<std::pair<std::filesystem::path, std::string>> links;
  // The world's level files are written last (content/archives/world.h): the game lists no folder
  // of saves cut off before the rest is whole.
  std::vector<std::pair<zip_uint64_t, std::filesystem::path>> held;
  for (zip_int64_t si = 0; si < count; ++si) {
    const auto i = static_cast<zip_uint64_t>(si);
    if (hooks.cancelled && hooks.cancelled()) return err(BackupError::cancelled());
    ORVI_TRY(name, entry_name(archive.get(), i));
    const bool is_dir = name.ends_with('/') || name.ends_with('\\');
    const std::string rest = world_relative(name);
    if (rest.empty()) continue;
    ORVI_TRY(out, world_entry_path(target, rest));
    if (zip_entry_is_link(archive.get(), i)) {
      ORVI_TRY(to, read_entry_text(archive.get(), i, std::min(sizes[si], kLinkTargetCap)));
      if (to.empty()) return err(BackupError::corrupt("链接没写指向哪里：" + text::from_utf8_lossy(rest)));
      links.emplace_back(std::move(out), std::move(to));
      continue;
    }
    if (is_dir) {
      std::filesystem::create_directories(out, ec);
      if (ec) return err(BackupError::io(out, ec));
      continue;
    }
    std::filesystem::create_directories(out.parent_path(), ec);
    if (ec) return err(BackupError::io(out.parent_path(), ec));
    if (content::archives::is_world_level_file(rest)) {
      held.emplace_back(i, std::move(out));
      continue;
    }
    if (auto copied = copy_entry(archive.get(), i, sizes[si], out, buffer, done); !copied) return copied;
    if (hooks.progress) hooks.progress(static_cast<double>(done), total);
  }
  for (const auto& [at, to] : links) {
    if (!no_link_on_the_way(target, at.parent_path())) {
      return err(BackupError::corrupt("链接放在另一个链接里面：" + fs::display_path(at)));
    }
    std::filesystem::create_directories(at.parent_path(), ec);
    if (ec) return err(BackupError::io(at.parent_path(), ec));
    std::filesystem::create_symlink(to, at, ec);
    if (ec) return err(BackupError::io(at, ec));
  }
  if (!held.empty() && hooks.cancelled && hooks.cancelled()) return err(BackupError::cancelled());
  content::archives::level_dat_last(held, [](const auto& h) { return h.second.filename().string(); });
  for (const auto& [i, at] : held) {
    const std::filesystem::path temp = fs::atomic::temp_path_for(at);
    if (auto copied = copy_entry(archive.get(), i, sizes[i], temp, buffer, done); !copied) {
      std::filesystem::remove(temp, ec);
      return copied;
    }
    if (auto moved = fs::atomic::rename_with_retry(temp, at)) return err(BackupError::io(at, moved));
    if (hooks.progress) hooks.progress(static_cast<double>(done), total);
  }
  return {};
}

}  // namespace launcher_core::saves
