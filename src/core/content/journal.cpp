/*
 * Carries out a batch of file changes to an instance so that it can be put back when it does not
 * finish. run_journal turns a JournalTxn into a list of steps, writes them to the journal file,
 * and only then lets do_step touch the files; deleting the journal ends the change. When a step
 * fails, undo_steps walks back over the finished ones. If that fails too, or the process stops
 * midway, the journal stays and recover_journal_change rolls back from it. run_journal does not
 * look for an older journal, so recover_before_change has to come first.
 */
#include "core/fs/stage.h"
#include "core/content/journal.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "base/log.h"
#include "core/content/side_files.h"
#include "core/content/store.h"
#include "core/fs/atomic.h"
#include "core/fs/read_file.h"
#include "core/fs/sha1.h"
#include "core/fs/temp_files.h"

namespace launcher_core::content {
namespace {

constexpr std::string_view kJournalLog = "launcher_core::content";
// 64 MiB (64 * 1,048,576 = 67,108,864 bytes), the limit for reading the journal back. The journal
// holds the whole former text of each file a write step replaces, so its size grows with those
// files.
constexpr size_t kJournalReadLimit = 64u << 20;

// Follows links, so a link whose target is gone counts as absent. Where such a link must count as
// present, as before placing a file, the code uses lstat instead.
bool exists_following(const std::filesystem::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

// Reads errno as it stands, so it has to be called before another library call can change it.
std::error_code journal_errno() { return std::error_code(errno, std::generic_category()); }

// Steps read back from a journal file pass through here as well as freshly planned ones, so a path
// that join_relative_safe refuses stops the step in either case.
Result<std::filesystem::path, ContentError> join_step(const std::filesystem::path& root, std::string_view rel) {
  auto joined = paths::join_relative_safe(root, rel);
  if (!joined) return err(ContentError::unsafe_path(joined.error()));
  return std::move(joined).value();
}

// The base of a step's path: the instance's own files ("Orvi/...") lie below its home, everything
// else below the game folder.
const std::filesystem::path& journal_step_base(const ContentPaths& paths, std::string_view rel) {
  // Only the whole first component counts, letter case included: "Orvi/a.json" goes below the home
  // folder, while "Orvi2/a.json" and "mods/Orvi/a.json" go below the game folder. A path without a
  // separator is compared whole, since substr then takes everything.
  return rel.substr(0, rel.find_first_of("/\\")) == "Orvi" ? paths.home_dir() : paths.root;
}

Result<std::filesystem::path, ContentError> join_step(const ContentPaths& paths, std::string_view rel) {
  return join_step(journal_step_base(paths, rel), rel);
}

// These words are stored in the journal as `op` and matched again by orvi_json_read. Changing one
// would make a journal that is already on disk unreadable.
std::string_view op_name(StepOp op) {
  switch (op) {
    case StepOp::Take: return "take";
    case StepOp::Place: return "place";
    case StepOp::Rename: return "rename";
    case StepOp::Write: return "write";
  }
  return "take";
}

std::string step_text(const Step& s) {
  if (s.op == StepOp::Rename) return "rename " + s.from + " -> " + s.to;
  return std::string(op_name(s.op)) + " " + s.path;
}

// ---- undo, by looking at the disk --------------------------------------------------------------

Status<ContentError> undo_step(const ContentPaths& paths, const Step& step, fs::OwnWork* own) {
  const store::ContentStore st{paths.store};
  // The journal does not record how far a run got, so recovery calls this for steps that may never
  // have run or were undone before. Each case therefore decides from what is on the disk now.
  switch (step.op) {
    case StepOp::Take: {
      ORVI_TRY(p, join_step(paths, step.path));
      // Something at the path means there is nothing to put back: the file was never taken, was
      // restored earlier, or has been put there by someone else, and it is not overwritten.
      if (exists_following(p)) return ok_unit();
      // Without the object nothing can be restored. Returning an error would keep the journal and
      // make each later recovery stop at this same step, so it is only logged.
      if (!store::has_object(st, step.sha1)) {
        log::warn(kJournalLog, "仓库里没有这个文件，放不回去（可能收走之前就被手动删了）", {{"path", fs::display_path(p)}});
        return ok_unit();
      }
      if (auto put = store::store_restore_object(st, step.sha1, p); !put) return err(ContentError::io(p, put.error()));
      return ok_unit();
    }
    case StepOp::Place: {
      ORVI_TRY(p, join_step(paths, step.path));
      struct stat sb;
      if (::lstat(p.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) return ok_unit();
      auto digest = fs::sha1_file(p);
      if (!digest) return err(ContentError::io(p, digest.error()));
      // Only a file that still has the recorded digest is removed. One that was edited or replaced
      // after it was placed stays.
      if (!fs::same_digest(*digest, step.sha1)) return ok_unit();
      // A file that vanished between the hashing and the unlink is already in the wanted state,
      // hence ENOENT is no error.
      if (::unlink(p.c_str()) != 0 && errno != ENOENT) return err(ContentError::io(p, journal_errno()));
      return ok_unit();
    }
    case StepOp::Rename: {
      ORVI_TRY(f, join_step(paths, step.from));
      ORVI_TRY(t, join_step(paths, step.to));
      // The move back needs the new name present and the old one free. If both exist, neither
      // folder is touched.
      if (!exists_following(t) || exists_following(f)) return ok_unit();
      const fs::FolderMove move{.how = fs::FolderRename::NoReplace, .own = own, .stopping = {}};
      if (auto moved = fs::rename_folder(t, f, move)) return err(ContentError::io(t, moved));
      return ok_unit();
    }
    case StepOp::Write: {
      ORVI_TRY(p, join_step(paths, step.path));
      auto current = read_optional_file(p);
      // Both sides are optionals, so "no file now" equals "no file before" and nothing is done. A
      // read that failed does not count as a match, and the code goes on to restore.
      if (current && *current == step.original) return ok_unit();
      // An original means the file existed and gets its old text back, even if that text is empty.
      // No original means the step created the file, so undoing it deletes the file.
      if (step.original) {
        if (auto w = fs::atomic::atomic_write(p, *step.original); !w) return err(ContentError::write(w.error()));
        return ok_unit();
      }
      if (::unlink(p.c_str()) != 0 && !fs::is_not_found_error(journal_errno()))
        return err(ContentError::io(p, journal_errno()));
      return ok_unit();
    }
  }
  return ok_unit();
}

bool is_hex32(std::string_view s) {
  if (s.size() != 32) return false;
  // The cast matters: isxdigit is undefined for a negative char, which a byte above 127 can be.
  for (char c : s)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Removes the temporaries the steps themselves may have left beside their files: the copy into a
// step's file ("<stem>.part-<32 hex>") and the atomic write of it (fs/temp_files.h, a long name's
// cut form too).
// Nothing else in those folders is touched.
void clean_step_temporaries(const ContentPaths& paths, const std::vector<Step>& steps) {
  // Grouped by folder so that each folder is listed once, however many steps touch it.
  std::map<std::filesystem::path, std::set<std::string>> names_by_dir;
  auto note = [&](std::string_view rel) {
    auto p = paths::join_relative_safe(journal_step_base(paths, rel), rel);
    // Cleaning is best effort: a path that cannot be joined is passed over and no error is
    // reported.
    if (!p) return;
    names_by_dir[p->parent_path()].insert(p->filename().string());
  };
  for (const auto& s : steps) {
    if (s.op == StepOp::Rename) {
      note(s.from);
      note(s.to);
    } else {
      note(s.path);
    }
  }
  for (const auto& [dir, names] : names_by_dir) {
    std::set<std::string> part_stems;
    // The copy's temporary name replaces the extension, so the stem is what has to match:
    // "lib-1.2.jar" gives "lib-1.2".
    for (const auto& n : names) part_stems.insert(std::filesystem::path(n).stem().string());
    DIR* d = ::opendir(dir.c_str());
    if (!d) continue;
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      bool ours = false;
      // The last dot separates the stem from the tag. In "lib-1.2.part-<32 hex>" it is at index 7,
      // "part-" fills 8 to 12 and the hex digits start at 13 (dot + 6). The "part-" comparison has
      // to come first, because it guarantees that the later substr does not start beyond the end
      // of the name.
      const auto dot = name.rfind('.');
      if (dot != std::string::npos && name.compare(dot + 1, 5, "part-") == 0 && is_hex32(name.substr(dot + 6)) &&
          part_stems.count(name.substr(0, dot)))
        ours = true;
      if (!ours)
        ours = std::ranges::any_of(names, [&name](const std::string& n) { return fs::atomic::is_temp_file_of(name, n); });
      if (!ours) continue;
      const std::filesystem::path file = dir / name;
      struct stat sb;
      // A folder or link that happens to have a matching name is left alone.
      if (::lstat(file.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) continue;
      if (::unlink(file.c_str()) == 0) {
        log::info(kJournalLog, "清掉了上次留下的临时文件", {{"file", fs::display_path(file)}});
      } else {
        log::warn(kJournalLog, "清临时文件失败", {{"error", journal_errno().message()}, {"file", fs::display_path(file)}});
      }
    }
    ::closedir(d);
  }
}

// Undoes the first `count` of `steps`, then clears temporaries for `all_steps`. The two differ
// after a failed run: the failing step is not undone, but it may have left a temporary behind.
Status<ContentError> undo_steps(const ContentPaths& paths, const std::vector<Step>& steps, size_t count,
                                const std::vector<Step>& all_steps, fs::OwnWork* own = nullptr) {
  std::optional<ContentError> first;
  // Last step first, because steps can share a path. To replace mods/a.jar the old file is taken
  // and the new one placed; undoing the take first would find the new file there and skip the
  // restore. With count 3 the loop visits 2, 1, 0, and with 0 it does not run.
  for (size_t i = count; i-- > 0;) {
    auto undone = undo_step(paths, steps[i], own);
    if (!undone) {
      log::warn(kJournalLog, "退回这一步失败，先退别的", {{"error", undone.error().to_string()}, {"step", step_text(steps[i])}});
      // One failure does not stop the rest, so as much as possible is put back. The caller gets
      // the first error; later ones are only logged.
      if (!first) first = std::move(undone).error();
    }
  }
  clean_step_temporaries(paths, all_steps);
  if (first) return err(std::move(*first));
  return ok_unit();
}

// ---- carrying a step out -----------------------------------------------------------------------

ContentError changed_meanwhile(const std::filesystem::path& p) {
  return ContentError::io(p, IoFailure::data("文件在这期间被改过，请再试一次"));
}

// A step as run_journal holds it in memory. Only `step` goes into the journal; `source` and
// `contents` do not, so a journal is enough to undo a change but not to finish it.
struct PlannedStep {
  Step step;
  std::optional<std::filesystem::path> source;  // Place
  std::string contents;                         // Write
};

Status<ContentError> do_step(const ContentPaths& paths, const PlannedStep& planned, fs::OwnWork* own) {
  const Step& step = planned.step;
  const store::ContentStore st{paths.store};
  switch (step.op) {
    case StepOp::Take: {
      ORVI_TRY(p, join_step(paths, step.path));
      // The file is hashed anew because undo looks it up in the store by the step's digest. If
      // other content were taken, that digest would not bring it back.
      auto digest = fs::sha1_file(p);
      if (!digest) return err(ContentError::io(p, digest.error()));
      if (!fs::same_digest(*digest, step.sha1)) return err(changed_meanwhile(p));
      if (auto put = store::store_put_hashed(st, p, *digest); !put) return err(ContentError::io(p, put.error()));
      return ok_unit();
    }
    case StepOp::Rename: {
      ORVI_TRY(f, join_step(paths, step.from));
      ORVI_TRY(t, join_step(paths, step.to));
      // This check gives the clear error in the usual case. NoReplace below covers a target that
      // appears after it, or a dangling link that exists_following does not see; both ways end in
      // the same error.
      if (exists_following(t)) return err(already_exists_error(t));
      if (auto moved = fs::rename_folder(f, t, {.how = fs::FolderRename::NoReplace, .own = own, .stopping = {}})) {
        if (moved == std::errc::file_exists) return err(already_exists_error(t));
        return err(ContentError::io(f, moved));
      }
      return ok_unit();
    }
    case StepOp::Place: {
      ORVI_TRY(p, join_step(paths, step.path));
      if (planned.source) {
        auto digest = fs::sha1_file(*planned.source);
        if (!digest) return err(ContentError::io(*planned.source, digest.error()));
        if (!fs::same_digest(*digest, step.sha1)) return err(changed_meanwhile(*planned.source));
      }
      struct stat sb;
      // lstat makes a dangling link count as occupying the path too. A place step never replaces:
      // an old file at this path needs its own take step, which runs earlier.
      if (::lstat(p.c_str(), &sb) == 0) return err(already_exists_error(p));
      std::error_code ec;
      // Undoing the step removes the placed file only, so folders created here remain after a
      // rollback.
      std::filesystem::create_directories(p.parent_path(), ec);
      if (ec) return err(ContentError::io(p.parent_path(), ec));
      // No source means the content is already in the store and is restored from there by its
      // digest.
      if (!planned.source) {
        if (auto put = store::store_restore_object(st, step.sha1, p); !put) return err(ContentError::io(p, put.error()));
        return ok_unit();
      }
      const std::error_code moved = fs::atomic::rename_no_replace(*planned.source, p);
      if (!moved) return ok_unit();
      // An occupied target is final. After another failure, such as a source on a different
      // filesystem, the file is copied instead.
      if (moved == std::errc::file_exists) return err(already_exists_error(p));
      if (auto copied = store::copy_via_temp(*planned.source, p); !copied) return err(ContentError::io(p, copied.error()));
      // The file is in place by now, so a source that cannot be deleted does not fail the step.
      if (::unlink(planned.source->c_str()) != 0) {
        log::debug(kJournalLog, "删除下载临时文件失败（文件夹最后整个删）",
                   {{"error", journal_errno().message()}, {"file", fs::display_path(*planned.source)}});
      }
      return ok_unit();
    }
    case StepOp::Write: {
      ORVI_TRY(p, join_step(paths, step.path));
      if (auto w = fs::atomic::atomic_write(p, planned.contents); !w) return err(ContentError::write(w.error()));
      return ok_unit();
    }
  }
  return ok_unit();
}

// Turns a failure into the sentence shown to the user, naming just the file and not its full path.
std::string io_reason(const std::filesystem::path& path, const IoFailure& f) {
  std::string name = fs::display_path(path.filename());
  // A path ending in a separator has an empty filename, so the whole path is shown instead.
  if (name.empty()) name = fs::display_path(path);
  // A data failure carries its explanation in the message, so it is handled before the error code
  // is looked at.
  if (f.invalid_data) return "「" + name + "」：" + f.message();
  const std::error_code& c = f.code;
  if (c == std::errc::device_or_resource_busy || c == std::errc::text_file_busy)
    return "「" + name + "」被别的程序占用（可能是游戏或杀毒软件）";
  if (c == std::errc::no_such_file_or_directory) return "找不到「" + name + "」";
  if (c == std::errc::permission_denied || c == std::errc::operation_not_permitted || c == std::errc::read_only_file_system)
    return "没有权限改「" + name + "」（可能是只读文件）";
  if (c == std::errc::file_exists) return "实例里已经有「" + name + "」";
  if (c == std::errc::no_space_on_device) return "磁盘空间不够";
  return "改「" + name + "」时出错：" + f.message();
}

}  // namespace

// ---- the journal file's steps ------------------------------------------------------------------

bool orvi_json_read(json::Reader& r, Step& v) {
  // Read as a generic value first, since the fields a step needs depend on `op`, which may come
  // anywhere in the object.
  nlohmann::json value;
  if (!r.read_generic(value)) return false;
  if (!value.is_object()) return r.fail_here("a step must be an object");
  auto text = [&](const char* key, std::string& out) {
    auto it = value.find(key);
    if (it == value.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  std::string op;
  if (!text("op", op)) return r.fail_here("a step without `op`");
  v = Step{};
  bool ok = false;
  if (op == "take" || op == "place") {
    v.op = op == "take" ? StepOp::Take : StepOp::Place;
    ok = text("path", v.path) && text("sha1", v.sha1);
  } else if (op == "rename") {
    v.op = StepOp::Rename;
    ok = text("from", v.from) && text("to", v.to);
  } else if (op == "write") {
    v.op = StepOp::Write;
    ok = text("path", v.path);
    // Missing or null means that the file did not exist before the step, while "" means that it
    // existed and was empty: undo deletes in the first case and writes an empty file in the
    // second. Another type is refused, because taking it for "no file" would lead to a deletion.
    auto it = value.find("original");
    if (ok && it != value.end() && !it->is_null()) {
      if (!it->is_string()) return r.fail_here("`original` must be text or null");
      v.original = it->get<std::string>();
    }
  } else {
    // An unknown step fails the read as a whole, so recovery sets the journal aside and does not
    // undo only the steps it understands.
    return r.fail_here("unknown step `" + op + "`");
  }
  if (!ok) return r.fail_here("a `" + op + "` step misses a field");
  return true;
}

void orvi_json_write(json::Writer& w, const Step& v) {
  w.begin_object();
  w.key("op");
  w.string(op_name(v.op));
  if (v.op == StepOp::Rename) {
    w.key("from");
    w.string(v.from);
    w.key("to");
    w.string(v.to);
  } else {
    w.key("path");
    w.string(v.path);
    if (v.op == StepOp::Write) {
      w.key("original");
      if (v.original) w.string(*v.original); else w.null();
    } else {
      w.key("sha1");
      w.string(v.sha1);
    }
  }
  w.end_object();
}

// ---- the transaction ---------------------------------------------------------------------------

std::string journal_path_key(std::string_view relative) { return std::string(relative); }

void JournalTxn::take(std::string path, std::string sha1) {
  // A path is taken once; a repeat is dropped and the first digest stays.
  if (!taken.insert(journal_path_key(path)).second) return;
  takes.push_back({std::move(path), std::move(sha1)});
}
void JournalTxn::rename(std::string from, std::string to) { renames.push_back({std::move(from), std::move(to)}); }
void JournalTxn::place_from_store(std::string path, std::string sha1) {
  // Unlike a take, a repeated place is not dropped: the second step would find the first one's
  // file and fail the run.
  placed.insert(journal_path_key(path));
  places.push_back({std::move(path), std::move(sha1), std::nullopt});
}
void JournalTxn::place_file(std::string path, std::string sha1, std::filesystem::path source) {
  placed.insert(journal_path_key(path));
  places.push_back({std::move(path), std::move(sha1), std::move(source)});
}
void JournalTxn::queue_write(std::string path, std::string contents) {
  const std::string key = journal_path_key(path);
  // The last write to a path wins and moves to the end of the queue. Queuing A, B, then A again
  // leaves B and the new A, so each path has one write step with one original.
  std::erase_if(writes, [&](const Write& w) { return journal_path_key(w.path) == key; });
  writes.push_back({std::move(path), std::move(contents)});
}
bool JournalTxn::places_path(std::string_view path) const { return placed.count(journal_path_key(path)) > 0; }

bool exists_in_transaction(const std::filesystem::path& root, const JournalTxn& txn, std::string_view relative) {
  const std::string key = journal_path_key(relative);
  // Placed is asked before taken: a file that is being replaced is in both sets and exists
  // afterwards. A path in neither set is looked up on the disk.
  if (txn.placed.count(key)) return true;
  if (txn.taken.count(key)) return false;
  auto p = paths::join_relative_safe(root, relative);
  return p && exists_following(*p);
}

// ---- the journal file --------------------------------------------------------------------------

std::filesystem::path journal_path(const std::filesystem::path& root) { return root / "Orvi" / "journal.json"; }
std::filesystem::path timeline_pending_path(const std::filesystem::path& home_dir) {
  return home_dir / "Orvi" / "timeline-pending.txt";
}

// Tells whether a change is waiting to be undone. The journal is written below the home folder, so
// that is the root to pass, not the game folder. A link at that place does not count.
bool journal_pending(const std::filesystem::path& root) {
  struct stat sb;
  return ::lstat(journal_path(root).c_str(), &sb) == 0 && S_ISREG(sb.st_mode);
}

// Removing journal.json is what settles a change, since recovery looks for that name alone. If the
// unlink fails, renaming it, for example to "journal.done-1234.json" at clock time 1234, has the
// same effect. If both fail, the journal stays in force.
void delete_journal(const std::filesystem::path& root, const Clock& clock) {
  const std::filesystem::path file = journal_path(root);
  if (::unlink(file.c_str()) == 0 || errno == ENOENT) return;
  // Saved now, because the calls below may overwrite errno.
  const std::error_code failed = journal_errno();
  const std::filesystem::path done = file.parent_path() / ("journal.done-" + std::to_string(clock.now_unix_ms()) + ".json");
  if (!fs::atomic::rename_no_replace(file, done)) {
    log::warn(kJournalLog, "删不掉改动日志，改名留着", {{"error", failed.message()}, {"aside", fs::display_path(done)}});
    return;
  }
  log::error(kJournalLog, "删除改动日志失败：下次打开会把这次改动当成没做完退回去", {{"error", failed.message()}});
}

// Gets an unusable journal out of the way so that it does not block later changes. Nothing is
// undone from it, and the files of the instance stay as they are.
void move_journal_aside(const std::filesystem::path& file, std::string_view why, const Clock& clock) {
  const std::filesystem::path aside =
      file.parent_path() / ("journal.broken-" + std::to_string(clock.now_unix_ms()) + ".json");
  log::error(kJournalLog, "改动日志读不懂，挪到一边", {{"why", std::string(why)}, {"aside", fs::display_path(aside)}});
  if (auto moved = fs::atomic::rename_no_replace(file, aside)) {
    log::error(kJournalLog, "挪开读不懂的改动日志失败", {{"error", moved.message()}});
  }
}

// Passes the full step count, because the journal does not say how many steps ran; undo_step sorts
// that out for each one.
Status<ContentError> rollback_journal(const ContentPaths& paths, const Journal& journal) {
  return undo_steps(paths, journal.steps, journal.steps.size(), journal.steps);
}

// The count covers all the names even when the list is cut at kChangeWhatNames, so a reader can
// tell how many are not listed.
ChangeWhat change_what(ChangeKind kind, const std::vector<std::string>& names) {
  ChangeWhat out{kind, {}, static_cast<uint32_t>(names.size())};
  for (size_t i = 0; i < names.size() && i < kChangeWhatNames; ++i) out.names.push_back(names[i]);
  return out;
}

Result<std::optional<std::string>, ContentError> recover_journal(const ContentPaths& paths, const Clock& clock) {
  auto recovered = recover_journal_change(paths, clock);
  if (!recovered) return err(std::move(recovered).error().error);
  if (!recovered.value()) return std::optional<std::string>{};
  return std::optional<std::string>(std::move(recovered.value()->summary));
}

// Has three outcomes: an empty optional when there was nothing it could undo, the change when it
// was rolled back, and a failure when the rollback did not complete.
Result<std::optional<RecoveredChange>, RecoveryFailure> recover_journal_change(const ContentPaths& paths,
                                                                               const Clock& clock) {
  const std::filesystem::path file = journal_path(paths.home_dir());
  auto bytes = fs::read_regular_file(file, kJournalReadLimit);
  if (!bytes) {
    // No journal is the normal case: the last change was settled.
    if (bytes.error().kind == fs::ReadFileError::Kind::NotFound) return std::optional<RecoveredChange>{};
    move_journal_aside(file, "读取文件失败：" + bytes.error().to_string(), clock);
    return std::optional<RecoveredChange>{};
  }
  auto journal = json::from_json<Journal>(*bytes);
  if (!journal) {
    move_journal_aside(file, "文件内容不是合法的 JSON：" + journal.error().to_string(), clock);
    return std::optional<RecoveredChange>{};
  }
  // Must match the version number run_journal writes into the journal.
  if (journal->version != 1) {
    move_journal_aside(file, "版本 " + std::to_string(journal->version) + " 认不出", clock);
    return std::optional<RecoveredChange>{};
  }
  log::warn(kJournalLog, "上次的改动没做完，退回改之前",
            {{"summary", journal->summary}, {"steps", std::to_string(journal->steps.size())}});
  if (auto undone = rollback_journal(paths, *journal); !undone) {
    // Returning before delete_journal keeps the journal, so the next recovery tries the rollback
    // again.
    return err(RecoveryFailure{ContentError::pending(journal->summary, change_failure_reason(undone.error())),
                               journal->what});
  }
  delete_journal(paths.home_dir(), clock);
  std::error_code ec;
  std::filesystem::remove(timeline_pending_path(paths.home_dir()), ec);  // the change is undone: no node
  log::info(kJournalLog, "已退回改之前", {{"summary", journal->summary}});
  return std::optional<RecoveredChange>(RecoveredChange{journal->summary, journal->what});
}

Status<ContentError> recover_before_change(const ContentPaths& paths, const Clock& clock) {
  // A failed recovery is returned to the caller, which must not start a new change then: its
  // journal would take the place of the one still needed for the undo.
  ORVI_TRY(summary, recover_journal(paths, clock));
  (void)summary;
  return ok_unit();
}

ContentError already_exists_error(const std::filesystem::path& path) {
  return ContentError::io(path, IoFailure::already_exists());
}

std::string change_failure_reason(const ContentError& e) {
  if (e.kind == ContentError::Kind::Io) return io_reason(e.path, e.source);
  // A write failure is unpacked only when it is an I/O error with a path; others have no file or
  // error code to explain and keep their own text.
  if (e.kind == ContentError::Kind::Write && e.write_error.kind == fs::atomic::JsonWriteError::Kind::Io &&
      !e.write_error.path.empty())
    return io_reason(e.write_error.path, IoFailure::os(e.write_error.source));
  return e.to_string();
}

// ---- the run -----------------------------------------------------------------------------------

Status<ContentError> run_journal(const ContentPaths& paths, JournalTxn txn, std::string_view summary,
                                 const JournalOptions& options) {
  if (txn.empty()) return ok_unit();
  const Clock& clock = options.clock ? *options.clock : system_clock();
  std::vector<PlannedStep> planned;
  // The order is takes, renames, places, writes, whatever order the caller queued them in. Taking
  // first frees a path that a place step then fills, which is how a file is replaced.
  for (auto& t : txn.takes) planned.push_back({Step{StepOp::Take, t.path, t.sha1, {}, {}, {}}, {}, {}});
  for (auto& r : txn.renames) planned.push_back({Step{StepOp::Rename, {}, {}, r.from, r.to, {}}, {}, {}});
  for (auto& p : txn.places) planned.push_back({Step{StepOp::Place, p.path, p.sha1, {}, {}, {}}, p.source, {}});
  for (auto& w : txn.writes) {
    ORVI_TRY(target, join_step(paths, w.path));
    // The former text is read before anything changes, as undo can get it only from the journal. A
    // failure here returns with the disk untouched.
    ORVI_TRY(original, read_optional_file(target));
    planned.push_back({Step{StepOp::Write, w.path, {}, {}, {}, std::move(original)}, {}, std::move(w.contents)});
  }
  // Every other step path is checked before anything is written down.
  for (const auto& p : planned) {
    if (p.step.op == StepOp::Rename) {
      ORVI_TRY(f, join_step(paths, p.step.from));
      ORVI_TRY(t, join_step(paths, p.step.to));
      (void)f;
      (void)t;
    } else {
      ORVI_TRY(j, join_step(paths, p.step.path));
      (void)j;
    }
  }
  Journal journal{1, std::string(summary), static_cast<double>(clock.now_unix_ms()), {}, options.what};
  // The same order as `planned`, so index i means the same step in both lists.
  for (const auto& p : planned) journal.steps.push_back(p.step);
  // The journal has to be on disk before the first step; otherwise a stop midway would leave
  // changes nobody could undo. If it cannot be written, no step has run, so the change is reported
  // as reverted.
  if (auto written = fs::atomic::atomic_write(journal_path(paths.home_dir()), json::to_json_pretty(journal) + "\n");
      !written) {
    return err(ContentError::reverted(
        std::string(summary), "记不下要做的事（" + change_failure_reason(ContentError::write(written.error())) + "）"));
  }
  const size_t total = planned.size();
  for (size_t i = 0; i < total; ++i) {
    Status<ContentError> done = ok_unit();
    if (options.seams.fail_before) {
      // The hook gets step numbers from 1. An error it returns takes the place of the step, which
      // is then not carried out.
      if (auto injected = options.seams.fail_before(i + 1)) {
        const std::string& rel = planned[i].step.op == StepOp::Rename ? planned[i].step.from : planned[i].step.path;
        std::filesystem::path where = journal_step_base(paths, rel) / rel;
        done = err(ContentError::io(where, *injected));
      }
    }
    if (done) done = do_step(paths, planned[i], options.own);
    if (!done) {
      const ContentError failure = std::move(done).error();
      const std::string reason = change_failure_reason(failure);
      log::warn(kJournalLog, "改到一半出错，退回改之前",
                {{"error", failure.to_string()}, {"step", std::to_string(i + 1)}, {"total", std::to_string(total)},
                 {"summary", std::string(summary)}});
      // Only the steps that ran are undone: a step that failed changed nothing of its own.
      if (auto undone = undo_steps(paths, journal.steps, i, journal.steps, options.own); !undone) {
        log::error(kJournalLog, "退回改之前失败，日志留着，下次再退", {{"undo_error", undone.error().to_string()}});
        // The journal is deliberately not deleted on this path: it is what a later recovery works
        // from.
        return err(ContentError::not_reverted(reason));
      }
      // Everything is put back, so the journal must go, or the next recovery would undo a change
      // that no longer exists.
      delete_journal(paths.home_dir(), clock);
      return err(ContentError::reverted(std::string(summary), reason));
    }
    // Returns with neither an undo nor a deletion, leaving the disk as a sudden stop after this
    // step would. Even after the last step the journal is still there, so recovery then rolls back
    // the complete change.
    if (options.seams.crash_after && options.seams.crash_after(i + 1)) {
      return err(ContentError::message(std::string(kSimulatedCrash)));
    }
  }
  // The change counts as done only from here on.
  delete_journal(paths.home_dir(), clock);
  return ok_unit();
}

}  // namespace launcher_core::content
