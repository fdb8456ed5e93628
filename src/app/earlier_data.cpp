#include "app/earlier_data.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "app/logging.h"
#include "app/start.h"
#include "base/uuid.h"
#include "core/auth/accounts_file.h"
#include "core/config/settings_json.h"
#include "core/fs/atomic.h"
#include "core/fs/move_copies.h"
#include "core/fs/own_work.h"
#include "core/fs/read_file.h"
#include "core/fs/remove_tree.h"
#include "core/fs/set_aside.h"
#include "core/fs/stage.h"
#include "platform/folders.h"
#include "platform/file_lock.h"

namespace launcher_app {
namespace stdfs = std::filesystem;
namespace lfs = launcher_core::fs;

namespace {

constexpr std::string_view kTarget = "launcher_app_lib::start";
// The ledger the earlier folder carries: it moves in with the data.
constexpr std::string_view kCarriedOwn = "own-work";
// accounts.json and settings.json are small; anything larger is not the launcher's, so it counts
// as the player's.
constexpr size_t kReadCap = 4 * 1024 * 1024;

bool is_real_dir(const stdfs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_missing(const stdfs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) != 0 && errno == ENOENT;
}

std::optional<UnmovedNote> read_note(const stdfs::path& folder) {
  auto bytes = lfs::read_regular_file(folder / std::string(kUnmovedNoteName), 64 * 1024);
  if (!bytes) return std::nullopt;
  auto note = launcher_core::json::from_json_lenient<UnmovedNote>(*bytes);
  if (!note) return std::nullopt;
  return std::move(*note);
}

bool write_note(const stdfs::path& folder, const UnmovedNote& note) {
  return lfs::atomic::atomic_write(folder / std::string(kUnmovedNoteName), launcher_core::json::to_json(note)).ok();
}

// Whether the folder holds something of the player's: an account, an instance in its own game
// folder, a game folder chosen elsewhere. What cannot be read counts as the player's.
bool holds_players_work(const stdfs::path& folder) {
  if (auto bytes = lfs::read_regular_file(folder / std::string(launcher_core::auth::kAccountsFileName), kReadCap)) {
    auto accounts = launcher_core::json::from_json_lenient<launcher_core::auth::AccountsFile>(*bytes);
    if (!accounts || !accounts->accounts.empty()) return true;
  } else if (bytes.error().kind != lfs::ReadFileError::Kind::NotFound) {
    return true;
  }
  if (auto bytes = lfs::read_regular_file(folder / "settings.json", kReadCap)) {
    auto settings = launcher_core::json::from_json_lenient<launcher_core::config::Settings>(*bytes);
    if (!settings || settings->game.directory) return true;
  } else if (bytes.error().kind != lfs::ReadFileError::Kind::NotFound) {
    return true;
  }
  const stdfs::path game = folder / "minecraft";
  if (is_missing(game)) return false;
  if (!is_real_dir(game)) return true;
  const stdfs::path instances = game / "instances";
  if (is_missing(instances)) return false;
  if (!is_real_dir(instances)) return true;
  std::error_code ec;
  for (stdfs::directory_iterator it(instances, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(".qorn-")) return true;
  }
  return static_cast<bool>(ec);
}

// The folder at `dest` is a failed start's whose earlier folder is `source`: the note says so.
bool is_unmoved_folder(const stdfs::path& dest, const stdfs::path& source) {
  const auto note = read_note(dest);
  return note && stdfs::path(note->earlier).lexically_normal() == source.lexically_normal();
}

// Whether a launcher runs on the data folder `data` now (its lock is held, or cannot be checked).
// The check's lock is held in `held` until the caller lets it go.
bool launcher_runs_on(const stdfs::path& data, std::optional<launcher_platform::FileLock>& held) {
  if (held) return false;
  if (is_missing(data)) return false;
  auto lock = launcher_platform::FileLock::acquire(data / std::string(kLockFileName));
  if (!lock) return true;
  held = std::move(*lock);
  return false;
}

lfs::FolderMove data_move(lfs::OwnWork& ledger) {
  return lfs::FolderMove{.how = lfs::FolderRename::NoReplace,
                         .own = &ledger,
                         .stopping = {},
                         .note_source = lfs::FolderMove::SourceNote::Carried,
                         .carried_own = kCarriedOwn,
                         .unlist_source = {}};
}

// Where the data move of `source` into `dest` leaves what a kill cut off, and its mark's one move.
lfs::MovePlaces data_move_places(const stdfs::path& source, const stdfs::path& dest) {
  return {dest, {}, {data_folder_move(source, dest)}};
}

AppDataMove failed_move(const stdfs::path& source, const stdfs::path& dest, int error, bool unmoved) {
  AppDataMove out{AppDataMove::Kind::MoveFailed, source, dest, launcher_platform::os_error_text(error)};
  out.unmoved = unmoved;
  return out;
}

// The move once more, over a failed start's folder at `dest`: set aside (noted in the earlier
// folder's ledger, which the move carries in), the earlier folder moved in, what was set aside
// removed; a move that fails again puts it back.
AppDataMove move_over_unmoved(const stdfs::path& source, const stdfs::path& dest) {
  lfs::OwnWork ledger(source / std::string(kCarriedOwn), lfs::OwnWork::Reading::Partial);
  lfs::take_move_copies(ledger, data_move_places(source, dest), {}, kCarriedOwn);
  const stdfs::path aside =
      dest.parent_path() / (std::string(lfs::kSetAsidePrefix) + launcher_core::uuid::new_simple() + "-" + dest.filename().string());
  lfs::OwnWork::Note noted = lfs::OwnWork::note(&ledger, aside);
  if (const std::error_code set = lfs::atomic::rename_no_replace(dest, aside)) {
    noted.settle();
    return failed_move(source, dest, set.value(), true);
  }
  if (const std::error_code moved = lfs::rename_folder(source, dest, data_move(ledger))) {
    const std::error_code back = lfs::atomic::rename_no_replace(aside, dest);
    if (!back) noted.settle();  // otherwise the next start takes it, and moves the folder
    return failed_move(source, dest, moved.value(), true);
  }
  noted.follow(source, dest);
  const lfs::TreeRemoval removed = lfs::remove_tree(aside, lfs::RemoveOptions{dest.parent_path(), {}});
  if (removed.removed()) noted.settle();
  else log_warn(kTarget, "搬回定名前的数据后，没删掉那次没搬成时用的文件夹，下次启动再删",
                {debug_field("dir", aside.string()), LogField{"error", removed.error.message()}});
  return {AppDataMove::Kind::Moved, source, dest, {}};
}

std::string unmoved_words(const stdfs::path& folder, const std::string& error) {
  return "之前的数据还在 " + folder.string() + "，这次没能搬到新位置（" + error +
         "）。启动器先用一个新的空文件夹，下次启动会再试着搬过来";
}

std::string kept_words(const stdfs::path& folder) {
  return "之前的数据还在 " + folder.string() + "，没有搬过来：新位置里已经有你之后添加的账号或实例，两边不会合并";
}

}  // namespace

launcher_core::fs::MarkedMove data_folder_move(const stdfs::path& source, const stdfs::path& dest) {
  return lfs::marked_move_of("data-folder-move", source, dest);
}

void AppDataMoveHolds::release() {
  for (const int fd : fds_) ::close(fd);
  fds_.clear();
}

std::vector<AppDataMove> move_earlier_app_data(std::string_view current_id, std::string_view earlier_id,
                                               const std::vector<stdfs::path>& bases, AppDataMoveHolds* holds) {
  std::vector<AppDataMove> out;
  if (current_id == earlier_id) return out;
  AppDataMoveHolds until_return;
  AppDataMoveHolds& held = holds ? *holds : until_return;
  // A failed start's folder is moved over only while no launcher runs on the data folder (the
  // first base's); its lock is held for the moves.
  std::optional<launcher_platform::FileLock> data_lock;
  for (const auto& base : bases) {
    const stdfs::path source = base / earlier_id;
    const stdfs::path dest = base / current_id;
    struct stat st;
    if (::lstat(source.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    // Another start moving it now holds it: this one waits, then looks again (a folder moved is
    // that start's to tell).
    const int fd = ::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    held.keep(fd);
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    if (::lstat(source.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    if (::lstat(dest.c_str(), &st) == 0) {
      // A move that stood, cut off while it removed its source, is finished: never moved twice.
      lfs::OwnWork moved(dest / std::string(kCarriedOwn), lfs::OwnWork::Reading::Partial);
      lfs::finish_cut_moves(moved, data_move_places(source, dest));
      if (is_missing(source)) continue;
      if (S_ISDIR(st.st_mode) && is_unmoved_folder(dest, source)) {
        if (holds_players_work(dest)) {
          AppDataMove kept{AppDataMove::Kind::BothExist, source, {}, {}};
          kept.kept = true;
          out.push_back(std::move(kept));
          continue;
        }
        if (!launcher_runs_on(bases.front() / current_id, data_lock)) {
          out.push_back(move_over_unmoved(source, dest));
          continue;
        }
      }
      out.push_back({AppDataMove::Kind::BothExist, source, {}, {}});
      continue;
    }
    if (errno != ENOENT) {
      out.push_back(failed_move(source, dest, errno, false));
      continue;
    }
    // What a start cut off in the copy left beside the folder goes before the move is tried again.
    lfs::OwnWork ledger(source / std::string(kCarriedOwn), lfs::OwnWork::Reading::Partial);
    // The source's removal is noted in the ledger the copy carries (it moves in with the data): a
    // copy cut off before it stood takes that note's mark with it.
    lfs::take_move_copies(ledger, data_move_places(source, dest), {}, kCarriedOwn);
    if (const std::error_code moved = lfs::rename_folder(source, dest, data_move(ledger)); !moved) {
      out.push_back({AppDataMove::Kind::Moved, source, dest, {}});
    } else if (moved == std::errc::file_exists) {
      out.push_back({AppDataMove::Kind::BothExist, source, {}, {}});
    } else {
      out.push_back(failed_move(source, dest, moved.value(), true));
    }
  }
  return out;
}

std::optional<EarlierData> EarlierDataNotice::take() {
  if (taken_.exchange(true)) return std::nullopt;
  if (auto note = read_note(note_.parent_path()); note && !note->told) {
    note->told = true;
    if (!write_note(note_.parent_path(), *note))
      log_warn(kTarget, "没记下已经告诉过玩家旧数据的位置", {debug_field("file", note_.string())});
  }
  return shown_;
}

std::shared_ptr<EarlierDataNotice> note_unmoved_data(const std::vector<AppDataMove>& moves, const stdfs::path& data) {
  std::shared_ptr<EarlierDataNotice> notice;
  for (const auto& m : moves) {
    const bool failed = m.kind == AppDataMove::Kind::MoveFailed && m.unmoved;
    if (!failed && !m.kept) continue;
    const stdfs::path dest = m.kind == AppDataMove::Kind::MoveFailed ? m.destination : m.source.parent_path() / data.filename();
    if (!is_real_dir(dest)) continue;
    auto note = read_note(dest);
    if (failed && (!note || stdfs::path(note->earlier).lexically_normal() != m.source.lexically_normal())) {
      note = UnmovedNote{m.source.string(), m.error, false};
      if (!write_note(dest, *note))
        log_warn(kTarget, "没记下这次用的新位置是没搬成时开的，下次启动不会再搬", {debug_field("dir", dest.string())});
    }
    if (!note || note->told || dest.lexically_normal() != data.lexically_normal()) continue;
    const std::string error = failed ? m.error : std::string();
    EarlierData shown;
    shown.folder = m.source.string();
    if (failed) {
      shown.words = unmoved_words(m.source, error);
      shown.text = launcher_core::LocalText{"app.earlierData.unmoved", {{"folder", shown.folder}, {"error", error}}};
    } else {
      shown.words = kept_words(m.source);
      shown.text = launcher_core::LocalText{"app.earlierData.kept", {{"folder", shown.folder}}};
    }
    notice = std::make_shared<EarlierDataNotice>(std::move(shown), dest / std::string(kUnmovedNoteName));
  }
  return notice;
}

}  // namespace launcher_app
