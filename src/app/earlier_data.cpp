#include "app/earlier_data.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "app/earlier_data_folder.h"
#include "app/logging.h"
#include "app/start.h"
#include "base/uuid.h"
#include "core/fs/atomic.h"
#include "core/fs/move_copies.h"
#include "core/fs/own_work.h"
#include "core/fs/read_file.h"
#include "core/fs/remove_tree.h"
#include "core/fs/set_aside.h"
#include "core/fs/stage.h"
#include "core/kill_point.h"
#include "platform/folders.h"
#include "platform/file_lock.h"

namespace launcher_app {
namespace stdfs = std::filesystem;
namespace lfs = launcher_core::fs;

namespace {

constexpr std::string_view kTarget = "launcher_app_lib::start";
// The ledger the earlier folder carries: it moves in with the data.
constexpr std::string_view kCarriedOwn = kOwnWorkFolder;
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

std::optional<MovedNote> read_moved_note(const stdfs::path& folder) {
  auto bytes = lfs::read_regular_file(folder / std::string(kMovedNoteName), 256 * 1024);
  if (!bytes) return std::nullopt;
  auto note = launcher_core::json::from_json_lenient<MovedNote>(*bytes);
  if (!note) return std::nullopt;
  return std::move(*note);
}

bool write_moved_note(const stdfs::path& folder, const MovedNote& note) {
  return lfs::atomic::atomic_write(folder / std::string(kMovedNoteName), launcher_core::json::to_json(note)).ok();
}

bool same_folder(const std::string& noted, const stdfs::path& folder) {
  return stdfs::path(noted).lexically_normal() == folder.lexically_normal();
}

// The folder at `dest` is a failed start's whose earlier folder is `source`: the note says so.
bool is_unmoved_folder(const stdfs::path& dest, const stdfs::path& source) {
  const auto note = read_note(dest);
  return note && same_folder(note->earlier, source);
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

// The data folder's move: what it could not read, or could not remove once it stood, is the
// player's to be told (`report`).
lfs::FolderMove data_move(lfs::OwnWork& ledger, lfs::FolderMove::Report& report) {
  return lfs::FolderMove{.how = lfs::FolderRename::NoReplace,
                         .own = &ledger,
                         .stopping = {},
                         .note_source = lfs::FolderMove::SourceNote::Carried,
                         .carried_own = kCarriedOwn,
                         .unlist_source = {},
                         .report = &report};
}

// Where the data move of `source` into `dest` leaves what a kill cut off, and its mark's one move.
lfs::MovePlaces data_move_places(const stdfs::path& source, const stdfs::path& dest) {
  return {dest, {}, {data_folder_move(source, dest)}};
}

AppDataMove failed_move(const stdfs::path& source, const stdfs::path& dest, int error, bool unmoved,
                        std::string unreadable = {}) {
  AppDataMove out{AppDataMove::Kind::MoveFailed, source, dest, launcher_platform::os_error_text(error)};
  out.unmoved = unmoved;
  out.unreadable = std::move(unreadable);
  return out;
}

// Which of the launcher's folders a text tells of: the data folder, or the local-data folder (its
// texts' own keys and argument names, so one notice can tell of both).
struct Told {
  bool local = false;
  std::string key(std::string_view kind) const {
    std::string k(kind);
    if (local) k[0] = static_cast<char>(k[0] - 'a' + 'A');
    return std::string("app.earlierData.") + (local ? "local" : "") + k;
  }
  std::string arg(std::string_view name) const {
    std::string a(name);
    if (local) a[0] = static_cast<char>(a[0] - 'a' + 'A');
    return (local ? "local" : "") + a;
  }
  std::string data(const stdfs::path& folder) const {
    return (local ? "之前的本地数据（日志和界面窗口的资料）还在 " : "之前的数据还在 ") + folder.string();
  }
};

launcher_core::ShownText left_text(const Told& t, const lfs::FolderMove::Report& report) {
  const std::string error = launcher_platform::os_error_text(report.left.value());
  const std::string folder = report.left_at.string();
  return launcher_core::shown_text(std::string(t.local ? "之前的本地数据" : "之前的数据") + "已经搬到新位置，但旧文件夹 " + folder +
                                       " 里有些东西删不掉（" + error + "）：已经没有用了，可以自己删掉这个文件夹",
                                   t.key("left"), {{t.arg("rest"), folder}, {t.arg("error"), error}});
}

launcher_core::ShownText moved_over_text(const stdfs::path& source, const std::vector<launcher_core::ShownText>& not_kept) {
  const launcher_core::ShownText what = not_kept_text(not_kept);
  launcher_core::ShownText out("之前的数据已经从 " + source.string() + " 搬过来了。没搬成的那段时间用的文件夹里，这些没有留下：" + what.words,
                               what.text);
  out.text.key = "app.earlierData.movedOver";
  out.text.args["folder"] = source.string();
  out.text.args["whatKey"] = what.text.key;
  out.text.args["what"] = what.words;
  return out;
}

// Adds `told` to what `folder` notes a later start is to tell of the move of `source` (first, or
// after what is noted already), and that what stayed of the source is no data to move
// (`at_source`).
void add_to_moved_note(const stdfs::path& folder, const stdfs::path& source, launcher_core::ShownText told, bool first,
                       bool at_source) {
  MovedNote note{source.string(), at_source, {}};
  std::vector<launcher_core::ShownText> parts;
  if (auto noted = read_moved_note(folder); noted && same_folder(noted->earlier, source)) {
    note.left = note.left || noted->left;
    if (noted->untold) parts.emplace_back(noted->untold->words, noted->untold->text);
  }
  parts.insert(first ? parts.begin() : parts.end(), std::move(told));
  const launcher_core::ShownText all = parts.size() == 1 ? parts[0] : launcher_core::joined_text(parts, launcher_core::JoinStyle::List);
  note.untold = EarlierData{source.string(), all.words, all.text};
  if (!write_moved_note(folder, note))
    log_warn(kTarget, "没记下搬过来的旧数据有什么要告诉玩家", {debug_field("dir", folder.string())});
}

// Once the move of `source` into `dest` stood and what of the source it could not remove is
// known: noted in `dest` with what the move of the folder moved over noted to tell (before the
// note of the source's removal goes: `FolderMove::Report::noting_left`). What stayed under the
// source's own name is no data left to move.
void note_left(const stdfs::path& source, const stdfs::path& dest, const Told& t, const lfs::FolderMove::Report& report) {
  if (!report.left) return;
  const bool at_source = report.left_at.lexically_normal() == source.lexically_normal();
  add_to_moved_note(dest, source, left_text(t, report), false, at_source);
}

// The move once more, over a failed start's folder at `dest` that keeps nothing of the player's
// (`not_kept`: what of it the move does not keep). What to tell of it is noted in the earlier
// folder first, so the move carries it in whatever cuts it; then `dest` is set aside (noted in the
// earlier folder's ledger, which the move carries in too), the earlier folder moved in, what was
// set aside removed. A move that fails again puts `dest` back and drops the note.
AppDataMove move_over_unmoved(const stdfs::path& source, const stdfs::path& dest, const Told& t,
                              const std::vector<launcher_core::ShownText>& not_kept) {
  lfs::OwnWork ledger(source / std::string(kCarriedOwn), lfs::OwnWork::Reading::Partial);
  lfs::take_move_copies(ledger, data_move_places(source, dest), {}, kCarriedOwn);
  const std::optional<launcher_core::ShownText> told =
      not_kept.empty() ? std::nullopt : std::optional(moved_over_text(source, not_kept));
  bool carried = !told;
  if (told) {
    carried = write_moved_note(source, MovedNote{source.string(), false, EarlierData{source.string(), told->words, told->text}});
    if (!carried) log_warn(kTarget, "没能先在旧数据里记下要告诉玩家的话，搬完再记", {debug_field("dir", source.string())});
  } else if (const std::error_code stale = lfs::atomic::remove_with_retry(source / std::string(kMovedNoteName))) {
    log_warn(kTarget, "旧数据里有一份以前的搬家记录删不掉", {debug_field("dir", source.string()), LogField{"error", stale.message()}});
  }
  const auto drop_note = [&] {
    if (told && carried) (void)lfs::atomic::remove_with_retry(source / std::string(kMovedNoteName));
  };
  lfs::FolderMove::Report report;
  report.noting_left = [&](const lfs::FolderMove::Report& r) { note_left(source, dest, t, r); };
  const stdfs::path aside =
      dest.parent_path() / (std::string(lfs::kSetAsidePrefix) + launcher_core::uuid::new_simple() + "-" + dest.filename().string());
  lfs::OwnWork::Note noted = lfs::OwnWork::note(&ledger, aside);
  if (const std::error_code set = lfs::atomic::rename_no_replace(dest, aside)) {
    noted.settle();
    drop_note();
    return failed_move(source, dest, set.value(), true);
  }
  launcher_core::kill_point("earlier-data-set-aside");
  if (const std::error_code moved = lfs::rename_folder(source, dest, data_move(ledger, report))) {
    const std::error_code back = lfs::atomic::rename_no_replace(aside, dest);
    if (!back) {
      noted.settle();  // otherwise the next start takes it, and moves the folder
      drop_note();
    }
    return failed_move(source, dest, moved.value(), true, report.unreadable);
  }
  noted.follow(source, dest);
  if (!carried) add_to_moved_note(dest, source, *told, true, false);
  launcher_core::kill_point("earlier-data-moved-over");
  const lfs::TreeRemoval removed = lfs::remove_tree(aside, lfs::RemoveOptions{dest.parent_path(), {}});
  if (removed.removed()) noted.settle();
  else log_warn(kTarget, "搬回定名前的数据后，没删掉那次没搬成时用的文件夹，下次启动再删",
                {debug_field("dir", aside.string()), LogField{"error", removed.error.message()}});
  return {AppDataMove::Kind::Moved, source, dest, {}};
}

std::string unmoved_words(const Told& t, const stdfs::path& folder, const std::string& error) {
  return t.data(folder) + "，这次没能搬到新位置（" + error + "）。启动器先用一个新的空文件夹，下次启动会再试着搬过来";
}

std::string unreadable_words(const Told& t, const stdfs::path& folder, const std::string& file, const std::string& error) {
  return t.data(folder) + "，这次没能搬到新位置：里面的文件 " + file + " 读不了（" + error +
         "）。把它改成你能读的（或者删掉它），下次启动会再试着搬过来；启动器先用一个新的空文件夹";
}

std::string unopened_words(const Told& t, const stdfs::path& folder, const std::string& dir, const std::string& error) {
  return t.data(folder) + "，这次没能搬到新位置：里面的文件夹 " + dir + " 打不开（" + error +
         "）。把它改成你能打开的（或者删掉它），下次启动会再试着搬过来；启动器先用一个新的空文件夹";
}

std::string kept_for_words(const Told& t, const stdfs::path& folder, const std::string& files) {
  return t.data(folder) + "，没有搬过来：新位置里有启动器认不出（或读不了）的 " + files +
         "，当作你的东西留着，两边不会合并。要搬过来，就把它们移走，下次启动会再试";
}

std::string kept_words(const stdfs::path& folder) {
  return "之前的数据还在 " + folder.string() + "，没有搬过来：新位置里已经有你之后添加的账号或实例，两边不会合并";
}

// What to tell of the move `m` of a failed start's folder, into the folder `t` tells of.
EarlierData failed_or_kept(const AppDataMove& m, const Told& t) {
  const bool failed = m.kind == AppDataMove::Kind::MoveFailed;
  const std::string folder = m.source.string();
  EarlierData shown;
  shown.folder = folder;
  if (failed && m.unreadable.ends_with('/')) {
    const std::string dir = m.unreadable.substr(0, m.unreadable.size() - 1);
    shown.words = unopened_words(t, m.source, dir, m.error);
    shown.text = {t.key("unopened"), {{t.arg("folder"), folder}, {t.arg("file"), dir}, {t.arg("error"), m.error}}};
  } else if (failed && !m.unreadable.empty()) {
    shown.words = unreadable_words(t, m.source, m.unreadable, m.error);
    shown.text = {t.key("unreadable"), {{t.arg("folder"), folder}, {t.arg("file"), m.unreadable}, {t.arg("error"), m.error}}};
  } else if (failed) {
    shown.words = unmoved_words(t, m.source, m.error);
    shown.text = {t.key("unmoved"), {{t.arg("folder"), folder}, {t.arg("error"), m.error}}};
  } else if (!m.unknown.empty()) {
    const std::string files = launcher_core::listed_words(m.unknown);
    shown.words = kept_for_words(t, m.source, files);
    shown.text = {t.key("keptFor"), {{t.arg("folder"), folder}, {t.arg("files"), files}}};
    shown.text.lists[t.arg("files")] = m.unknown;
  } else {
    shown.words = kept_words(m.source);
    shown.text = {"app.earlierData.kept", {{"folder", folder}}};
  }
  return shown;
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
                                               const std::vector<stdfs::path>& bases, AppDataMoveHolds* holds,
                                               const OwnFiles& declared) {
  std::vector<AppDataMove> out;
  if (current_id == earlier_id) return out;
  AppDataMoveHolds until_return;
  AppDataMoveHolds& held = holds ? *holds : until_return;
  // A failed start's folder is moved over only while no launcher runs on the data folder (the
  // first base's); its lock is held for the moves.
  std::optional<launcher_platform::FileLock> data_lock;
  OwnFiles own = start_own_files();
  own.add(declared);
  for (const auto& base : bases) {
    const bool data_base = &base == &bases.front();
    const Told told{.local = !data_base};
    const auto read_interim = [&](const stdfs::path& folder) {
      return read_interim_folder(folder, data_base ? own.data : own.local, data_base ? InterimKind::Data : InterimKind::LocalData);
    };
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
      // What a move that stood could not remove of its source is no data to move: the move is made.
      if (S_ISDIR(st.st_mode)) {
        if (const auto made = read_moved_note(dest); made && made->left && same_folder(made->earlier, source)) continue;
      }
      if (S_ISDIR(st.st_mode) && is_unmoved_folder(dest, source)) {
        InterimFolder interim = read_interim(dest);
        const bool free = !interim.holds_players_work() && !launcher_runs_on(bases.front() / current_id, data_lock);
        // Read once more under the data folder's lock: what the move does not keep is as it tells.
        if (free) interim = read_interim(dest);
        if (interim.holds_players_work()) {
          AppDataMove kept{AppDataMove::Kind::BothExist, source, {}, {}};
          kept.kept = true;
          if (!interim.accounts_or_instances) kept.unknown = interim.unknown;
          out.push_back(std::move(kept));
          continue;
        }
        if (free) {
          out.push_back(move_over_unmoved(source, dest, told, interim.not_kept));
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
    lfs::FolderMove::Report report;
    report.noting_left = [&](const lfs::FolderMove::Report& r) { note_left(source, dest, told, r); };
    if (const std::error_code moved = lfs::rename_folder(source, dest, data_move(ledger, report)); !moved) {
      out.push_back({AppDataMove::Kind::Moved, source, dest, {}});
    } else if (moved == std::errc::file_exists) {
      out.push_back({AppDataMove::Kind::BothExist, source, {}, {}});
    } else {
      out.push_back(failed_move(source, dest, moved.value(), true, report.unreadable));
    }
  }
  return out;
}

std::optional<EarlierData> EarlierDataNotice::take() {
  if (taken_.exchange(true)) return std::nullopt;
  if (told_) told_();
  return shown_;
}

std::shared_ptr<EarlierDataNotice> note_unmoved_data(const std::vector<AppDataMove>& moves, const stdfs::path& data,
                                                     const stdfs::path& local) {
  std::vector<EarlierData> parts;
  std::vector<std::function<void()>> noted;
  const auto told_of = [&](const stdfs::path& dest) -> std::optional<Told> {
    if (dest.lexically_normal() == data.lexically_normal()) return Told{.local = false};
    if (!local.empty() && dest.lexically_normal() == local.lexically_normal()) return Told{.local = true};
    return std::nullopt;
  };
  // What a move that stood left to tell (this start's, or an earlier one's the player never took).
  std::vector<stdfs::path> moved_told;
  for (const stdfs::path& folder : {data, local}) {
    if (folder.empty()) continue;
    auto made = read_moved_note(folder);
    if (!made || !made->untold) continue;
    parts.push_back(*made->untold);
    moved_told.push_back(folder.lexically_normal());
    noted.push_back([folder, made = *made]() mutable {
      made.untold.reset();
      const bool kept =
          made.left ? write_moved_note(folder, made) : !lfs::atomic::remove_with_retry(folder / std::string(kMovedNoteName));
      if (!kept) log_warn(kTarget, "没记下已经告诉过玩家旧数据搬过来的事", {debug_field("dir", folder.string())});
    });
  }
  // Why the data was not moved, or that it stays apart: what is still untold of it.
  for (const auto& m : moves) {
    const bool failed = m.kind == AppDataMove::Kind::MoveFailed && m.unmoved;
    if (!failed && !m.kept) continue;
    const stdfs::path dest = m.kind == AppDataMove::Kind::MoveFailed ? m.destination : m.source.parent_path() / data.filename();
    if (!is_real_dir(dest)) continue;
    auto note = read_note(dest);
    if (failed && (!note || !same_folder(note->earlier, m.source))) {
      note = UnmovedNote{m.source.string(), m.error, false};
      if (!write_note(dest, *note))
        log_warn(kTarget, "没记下这次用的新位置是没搬成时开的，下次启动不会再搬", {debug_field("dir", dest.string())});
    }
    // A failed move is told once; that the data stays apart for good is told once more.
    const auto told = told_of(dest);
    if (!note || (failed ? note->told : note->kept_told) || !told) continue;
    // What a move into the folder that stood noted is told first, alone of that folder.
    if (std::find(moved_told.begin(), moved_told.end(), dest.lexically_normal()) != moved_told.end()) continue;
    parts.push_back(failed_or_kept(m, *told));
    noted.push_back([dest, kept = m.kept] {
      auto now = read_note(dest);
      if (!now) return;
      now->told = true;
      if (kept) now->kept_told = true;
      if (!write_note(dest, *now))
        log_warn(kTarget, "没记下已经告诉过玩家旧数据的位置", {debug_field("file", (dest / std::string(kUnmovedNoteName)).string())});
    });
  }
  if (parts.empty()) return nullptr;
  EarlierData shown = parts.front();
  if (parts.size() > 1) {
    std::vector<launcher_core::ShownText> texts;
    for (const auto& part : parts) texts.emplace_back(part.words, part.text);
    const launcher_core::ShownText all = launcher_core::joined_text(texts, launcher_core::JoinStyle::List);
    shown.words = all.words;
    shown.text = all.text;
  }
  return std::make_shared<EarlierDataNotice>(std::move(shown), [noted = std::move(noted)] {
    for (const auto& note : noted) note();
  });
}

}  // namespace launcher_app
