/*
 * Finds, reads and thins out the files that launches leave behind under a game directory. Ids pass
 * is_valid_record_id before they become file names, and folder scans drop names that fail the same
 * test. Files are opened through open_regular, which checks the descriptor it will read from, and
 * open_record_file first compares canonical paths. Listing and pruning both start from the sorted
 * ids of the .json files, so a record exists for them as long as its .json does. Nothing is cached
 * or locked here: a file can vanish between two steps, which is why a missing file is often an
 * ordinary answer and not a failure.
 */
#include "core/launch/record/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "base/log.h"
#include "core/fs/atomic.h"
#include "core/fs/json_read.h"
#include "core/fs/read_file.h"
#include "core/redact.h"
#include "core/text/unicode.h"

namespace launcher_core::launch::record {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kStoreTarget = "launcher_core::launch::record";

// Has to be called right after the failing call, because any later library call may overwrite
// errno.
std::error_code errno_code() { return std::error_code(errno, std::generic_category()); }

// not_a_directory counts as missing too: when a parent of the path is a plain file, the file asked
// for cannot exist either.
bool is_not_found_code(const std::error_code& ec) {
  return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

// Whether `inner` lies in `outer` (component-wise).
bool within(const stdfs::path& outer, const stdfs::path& inner) {
  // Comparing whole components keeps a sibling with a longer name out: /g/ab starts with the text
  // /g/a but its second component differs. A path lies within itself, since the loop then ends
  // without a mismatch.
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *o != *i) return false;
  }
  return true;
}

RecordIoError path_error(const paths::SafePathError& e) {
  return RecordIoError{std::make_error_code(std::errc::invalid_argument), e.to_string()};
}

// A file that is already gone counts as removed. Pruning relies on this, as it asks for all three
// extensions of an id without knowing which were written.
void remove_logged(const stdfs::path& file) {
  std::error_code ec;
  stdfs::remove(file, ec);
  if (ec && !is_not_found_code(ec)) {
    ::launcher_core::log::warn(kStoreTarget, "删除旧的启动记录失败", {{"error", ec.message()}, {"file", fs::display_path(file)}});
  }
}

using FileHandle = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Opens `path` for reading without waiting (a FIFO or a device answers at once) and keeps it only
// when it is a regular file; its size in `size`.
Result<FileHandle, std::error_code> open_regular(const stdfs::path& path, std::uintmax_t* size = nullptr) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return err(errno_code());
  struct stat st{};
  std::error_code ec;
  // The check looks at the open descriptor and not at the path, so the file that is tested is the
  // file that is read, even if the name is replaced meanwhile.
  if (::fstat(fd, &st) != 0) ec = errno_code();
  else if (!S_ISREG(st.st_mode)) ec = fs::not_regular_file_error();
  if (ec) {
    ::close(fd);
    return err(ec);
  }
  // From here the stream owns the descriptor and fclose closes both. Only when fdopen fails does
  // the descriptor still have to be closed by hand.
  FileHandle file(::fdopen(fd, "rb"), &std::fclose);
  if (!file) {
    // Saved before close(), which may change errno.
    const std::error_code ec = errno_code();
    ::close(fd);
    return err(ec);
  }
  if (size) *size = static_cast<std::uintmax_t>(st.st_size);
  return file;
}

}  // namespace

bool RecordIoError::not_found() const { return is_not_found_code(code); }

RecordIoError RecordIoError::from_code(std::error_code ec, const stdfs::path& path) {
  return RecordIoError{ec, fs::display_path(path) + ": " + ec.message()};
}

stdfs::path launches_dir(const stdfs::path& game_dir) { return game_dir / "Orvi" / "launches"; }

bool is_valid_record_id(std::string_view id) {
  if (id.empty() || id.size() > 40) return false;
  return std::all_of(id.begin(), id.end(),
                     [](char c) { return c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}

// The id is tested before any path is built. Its alphabet has no dot and no separator, so "..",
// "a/b" and "a.b" all end here; ext is appended as given.
paths::PathResult record_file_path(const stdfs::path& launches, std::string_view id, std::string_view ext) {
  if (!is_valid_record_id(id)) return err(paths::SafePathError{paths::SafePathError::Kind::InvalidName, std::string(id)});
  return paths::join_relative_safe(launches, std::string(id) + std::string(ext));
}

paths::PathResult record_log_path(const stdfs::path& game_dir, std::string_view id) {
  return record_file_path(launches_dir(game_dir), id, kLog);
}

Result<RecordFile, RecordIoError> open_record_file(const stdfs::path& game_dir, std::string_view id,
                                                   std::string_view ext) {
  const stdfs::path launches = launches_dir(game_dir);
  auto path = record_file_path(launches, id, ext);
  if (!path) return err(path_error(path.error()));
  std::error_code ec;
  // canonical() resolves symbolic links and fails on a path that does not exist, so a missing
  // record comes back from these calls as an error whose not_found() is true.
  const stdfs::path canon_game = stdfs::canonical(game_dir, ec);
  if (ec) return err(RecordIoError::from_code(ec, game_dir));
  const stdfs::path canon_launches = stdfs::canonical(launches, ec);
  if (ec) return err(RecordIoError::from_code(ec, launches));
  const stdfs::path canon_file = stdfs::canonical(path.value(), ec);
  if (ec) return err(RecordIoError::from_code(ec, path.value()));
  // The launches folder may itself be a link as long as it ends up inside the game directory. The
  // file must resolve to a direct child of it: a link to a file elsewhere changes parent_path()
  // and is refused.
  if (!within(canon_game, canon_launches) || canon_file.parent_path() != canon_launches) {
    return err(RecordIoError{std::make_error_code(std::errc::permission_denied), "启动记录路径超出实例"});
  }
  RecordFile out;
  std::uintmax_t size = 0;
  auto opened = open_regular(canon_file, &size);
  if (!opened) return err(RecordIoError::from_code(opened.error(), canon_file));
  out.file.reset(std::move(opened).value().release());
  out.size = size;
  return out;
}

std::vector<std::string> list_launch_record_ids(const stdfs::path& launches) {
  std::vector<std::string> ids;
  std::error_code ec;
  stdfs::directory_iterator it(launches, ec);
  if (ec) return ids;
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (!text::is_valid_utf8(name)) continue;
    // The size test demands at least one character before the extension, so a file named just
    // ".json" gives no empty id.
    if (name.size() <= kJson.size() || !std::string_view(name).ends_with(kJson)) continue;
    std::string id = name.substr(0, name.size() - kJson.size());
    if (!is_valid_record_id(id)) continue;
    ids.push_back(std::move(id));
  }
  // Directory order is unspecified. Pruning deletes from the front of this list, and the listing
  // uses it to break ties.
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::vector<LaunchRecord> list_launch_records(const stdfs::path& game_dir, const std::optional<std::string>& running_id) {
  const stdfs::path launches = launches_dir(game_dir);
  std::vector<LaunchRecord> out;
  for (const auto& id : list_launch_record_ids(launches)) {
    const stdfs::path file = launches / (id + std::string(kJson));
    auto loaded = load_launch_record(file);
    if (!loaded) {
      ::launcher_core::log::warn(kStoreTarget, "读取启动记录失败，跳过",
                {{"error", loaded.error().to_string() + ": " + loaded.error().source_text()}, {"file", fs::display_path(file)}});
      continue;
    }
    // A load can succeed and still hold no record; that is skipped without a warning.
    if (!loaded.value()) continue;
    LaunchRecord r = std::move(*loaded.value());
    // Without a running_id, every record stored as Running is reported as Interrupted.
    if (r.outcome == LaunchOutcome::Running && (!running_id || *running_id != r.id)) r.outcome = LaunchOutcome::Interrupted;
    out.push_back(std::move(r));
  }
  // The input is in ascending id order and the sort is stable, so records with equal start times
  // stay in that order.
  std::stable_sort(out.begin(), out.end(), [](const LaunchRecord& a, const LaunchRecord& b) {
    // Largest first in the total order of doubles (a NaN sorts by its sign, as that order says).
    auto key = [](double d) {
      int64_t bits;
      std::memcpy(&bits, &d, sizeof bits);
      // For a negative number the shift gives 63 one bits, which flips everything but the sign;
      // positive numbers stay as they are. Raw bits would put -2.0 above -1.0 (0xC000... against
      // 0xBFF0...); flipped they become 0xBFFF... and 0xC00F..., the right way round. Comparing
      // the doubles directly would give the sort no consistent order once a NaN appears.
      return bits ^ static_cast<int64_t>(static_cast<uint64_t>(bits >> 63) >> 1);
    };
    return key(a.started_at) > key(b.started_at);
  });
  return out;
}

void prune_launch_records(const stdfs::path& launches, size_t keep) {
  const auto ids = list_launch_record_ids(launches);
  // Guards the unsigned subtraction below. With 22 ids and keep 19 the first three go; with 5 ids
  // the difference would wrap to a huge count.
  if (ids.size() > keep) {
    for (size_t i = 0; i < ids.size() - keep; ++i) {
      // The .json goes first, so a prune that is cut short leaves only files that the orphan scan
      // of a later prune picks up.
      for (auto ext : {kJson, kLog, kCrash}) remove_logged(launches / (ids[i] + std::string(ext)));
    }
  }
  // Leftovers of records whose .json is gone (a failed first save, a deletion by hand).
  std::error_code ec;
  stdfs::directory_iterator it(launches, ec);
  if (ec) return;
  // Collected first and deleted after the scan, because removing entries during an iteration
  // leaves it unspecified whether the iterator still sees them.
  std::vector<stdfs::path> orphans;
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    for (auto ext : {kLog, kCrash}) {
      if (name.size() <= ext.size() || !std::string_view(name).ends_with(ext)) continue;
      const std::string id = name.substr(0, name.size() - ext.size());
      if (!is_valid_record_id(id)) continue;
      std::error_code exists_ec;
      // When the existence test itself fails, the file is kept: only a .json known to be absent
      // makes an orphan.
      if (!stdfs::exists(launches / (id + std::string(kJson)), exists_ec) && !exists_ec) orphans.push_back(it->path());
    }
  }
  for (const auto& file : orphans) remove_logged(file);
}

Result<std::string, RecordIoError> read_text_file_capped(const stdfs::path& path) {
  auto opened = open_regular(path);
  if (!opened) return err(RecordIoError::from_code(opened.error(), path));
  FileHandle f = std::move(opened).value();
  std::string bytes(kTextCap, '\0');
  const size_t n = std::fread(bytes.data(), 1, bytes.size(), f.get());
  if (std::ferror(f.get())) return err(RecordIoError::from_code(errno_code(), path));
  // A shorter file is cut to the bytes read. A longer one stops at the cap, possibly inside a
  // multi-byte character, which the lossy conversion below then replaces.
  bytes.resize(n);
  return text::from_utf8_lossy(bytes);
}

Result<std::optional<std::string>, RecordIoError> read_crash_report(const stdfs::path& game_dir, std::string_view id) {
  auto path = record_file_path(launches_dir(game_dir), id, kCrash);
  if (!path) return err(path_error(path.error()));
  auto text = read_text_file_capped(path.value());
  if (!text) {
    // Only a missing file turns into an empty answer; a bad id or a failed read stays an error.
    if (text.error().not_found()) return std::optional<std::string>();
    return err(std::move(text).error());
  }
  return std::optional<std::string>(std::move(text).value());
}

std::optional<stdfs::path> crash_report_in_instance(const stdfs::path& game_dir, std::string_view printed) {
  const std::string_view trimmed = text::trim(printed);
  // Accepts both separators whatever the platform: "C:\g\crash-reports\c.txt" and
  // "/g/crash-reports/c.txt" both give "c.txt". A path that ends in a separator leaves an empty
  // name and gives none.
  const size_t cut = trimmed.find_last_of("/\\");
  const std::string_view name = cut == std::string_view::npos ? trimmed : trimmed.substr(cut + 1);
  if (name.empty()) return std::nullopt;
  auto joined = paths::join_relative_safe(game_dir / "crash-reports", name);
  if (!joined) return std::nullopt;
  std::error_code ec;
  if (!stdfs::is_regular_file(joined.value(), ec)) return std::nullopt;
  return joined.value();
}

}  // namespace launcher_core::launch::record
