// The change journal: every content change of an instance is written down as `Orvi/journal.json`
// before its first file operation and carried out in a fixed order (takes, renames, places,
// writes); a step that fails undoes the steps that ran, so the instance ends fully changed or
// byte for byte as it was. A crash leaves the journal behind, and the recovery undoes the whole
// change by looking at the disk: each undo rule does nothing when its step had not happened. No
// step overwrites an existing file; a file taken away is kept in the content store.
// Everything here is blocking (run it on the blocking pool); callers let one change or recovery
// run on an instance at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"

namespace launcher_core::fs {
class OwnWork;
}
#include "core/content/records.h"

namespace launcher_core::content {

// The two folders of a content change: the instance directory (every step path is relative to it)
// and the content store root of its game directory.
struct ContentPaths {
  std::filesystem::path root;   // the game folder: the content files, and the base of the steps
  std::filesystem::path store;  // the content store
  // The folder whose `Orvi` holds the instance's own files (index, locks, history, journal,
  // snapshot, timeline); the game folder when empty. A linked instance keeps them in
  // instances/<id>, never in the other launcher's folder; its steps on "Orvi/..." go there too.
  std::filesystem::path home{};
  const std::filesystem::path& home_dir() const { return home.empty() ? root : home; }
};

// What a change does, as the interface words it in the player's language (its summary is the
// Chinese words): the kind of change, the names of the first few items and how many there are.
enum class ChangeKind { Install, Update, Remove, Enable, Disable, Restore, Undo };
ORVI_JSON_ENUM(ChangeKind, {ChangeKind::Install, "install"}, {ChangeKind::Update, "update"},
               {ChangeKind::Remove, "remove"}, {ChangeKind::Enable, "enable"}, {ChangeKind::Disable, "disable"},
               {ChangeKind::Restore, "restore", " 回到快照的状态"}, {ChangeKind::Undo, "undo", " 撤销历史里的一条改动"})
constexpr std::string_view orvi_registry_module(const ChangeKind*) { return "launcher_core::content"; }
constexpr std::string_view orvi_registry_doc(const ChangeKind*) { return " 一次内容改动是哪种改动"; }

inline constexpr size_t kChangeWhatNames = 3;
struct ChangeWhat {
  ChangeKind kind = ChangeKind::Install;
  std::vector<std::string> names;  // the first items' titles or file names, at most kChangeWhatNames
  uint32_t count = 0;              // how many items the change touches
  bool operator==(const ChangeWhat&) const = default;
};
ORVI_JSON_RECORD(ChangeWhat, "ChangeWhat", ORVI_FIELD(kind, "kind"), ORVI_FIELD(names, "names", json::kDefault),
                 ORVI_FIELD(count, "count", json::kDefault, json::doc(" 一共几项；多于 `names` 时界面说「等 N 项」")))
constexpr std::string_view orvi_registry_module(const ChangeWhat*) { return "launcher_core::content"; }
constexpr std::string_view orvi_registry_doc(const ChangeWhat*) { return " 一次改动做了什么：界面按玩家的语言措辞"; }

// `kind` over the names (the first kChangeWhatNames kept, all counted).
ChangeWhat change_what(ChangeKind kind, const std::vector<std::string>& names);

enum class StepOp { Take, Place, Rename, Write };

// One step as the journal file records it.
struct Step {
  StepOp op = StepOp::Take;
  std::string path;  // Take, Place, Write
  std::string sha1;  // Take, Place
  std::string from;  // Rename
  std::string to;    // Rename
  std::optional<std::string> original;  // Write: the text before the change, none for no file
  bool operator==(const Step&) const = default;
};
bool orvi_json_read(json::Reader& r, Step& v);
void orvi_json_write(json::Writer& w, const Step& v);

struct Journal {
  uint32_t version = 1;
  std::string summary;
  double at = 0;
  std::vector<Step> steps;
  std::optional<ChangeWhat> what{};  // none in a journal an older launcher wrote
};
ORVI_JSON_RECORD(Journal, "Journal", ORVI_FIELD(version, "version"), ORVI_FIELD(summary, "summary"),
                 ORVI_FIELD(at, "at"), ORVI_FIELD(steps, "steps"),
                 ORVI_FIELD(what, "what", json::kDefault | json::kNullAsDefault | json::kSkipIfEmpty))

// The file operations of one planned change (the pending part of a ContentTxn).
struct JournalTxn {
  struct Take { std::string path, sha1; };
  struct Rename { std::string from, to; };
  struct Place { std::string path, sha1; std::optional<std::filesystem::path> source; };
  struct Write { std::string path, contents; };
  std::vector<Take> takes;
  std::vector<Rename> renames;
  std::vector<Place> places;
  std::vector<Write> writes;
  std::set<std::string> taken;   // take paths, as `journal_path_key`
  std::set<std::string> placed;  // place paths, as `journal_path_key`

  // A path is taken at most once (compared as the file system compares names).
  void take(std::string path, std::string sha1);
  void rename(std::string from, std::string to);
  // A file the store holds under `sha1`.
  void place_from_store(std::string path, std::string sha1);
  // A local file (a download, a staged file), stored under its SHA-1 (checked) and put at `path`.
  void place_file(std::string path, std::string sha1, std::filesystem::path source);
  // Replaces any write queued for the same path.
  void queue_write(std::string path, std::string contents);
  bool places_path(std::string_view path) const;
  bool empty() const { return takes.empty() && renames.empty() && places.empty() && writes.empty(); }
};

// A relative path as the file system of the game folder tells names apart: letter case counts,
// so "Sodium.jar" and "sodium.jar" are two files.
std::string journal_path_key(std::string_view relative);

// Whether a file will exist at `relative` once the planned changes are made.
bool exists_in_transaction(const std::filesystem::path& root, const JournalTxn& txn, std::string_view relative);

std::filesystem::path journal_path(const std::filesystem::path& root);
// A regular file (not a folder, not a link) stands at the journal path.
bool journal_pending(const std::filesystem::path& root);
// Deletes the journal after a finished change or rollback. When it cannot be deleted it is renamed
// "journal.done-<ms>.json", so the next start does not undo a change that finished.
void delete_journal(const std::filesystem::path& root, const Clock& clock = system_clock());
// Moves an unreadable journal to "journal.broken-<ms>.json" beside it.
void move_journal_aside(const std::filesystem::path& file, std::string_view why, const Clock& clock = system_clock());

// The note of a change whose timeline node is still to be written ("Orvi/timeline-pending.txt",
// holding the change's summary): the commit writes it before its journal runs and removes it once
// the node is there. A rolled-back change takes its note with it; a note without a journal is a
// change that finished before a kill took its node (`settle_pending_timeline_node`).
std::filesystem::path timeline_pending_path(const std::filesystem::path& home_dir);

// Undoes every step from the last to the first, looking at the disk; success or the failure of the
// latest step that failed (the others are still undone, failures logged).
Status<ContentError> rollback_journal(const ContentPaths& paths, const Journal& journal);
// Rolls back an unfinished change: its summary when it rolled one back, nothing when there was
// none, or `Pending` (the journal stays for the next try).
Result<std::optional<std::string>, ContentError> recover_journal(const ContentPaths& paths,
                                                                 const Clock& clock = system_clock());
// The same, telling the change rolled back by its summary and what it did (when its journal says).
struct RecoveredChange {
  std::string summary;
  std::optional<ChangeWhat> what;
};
struct RecoveryFailure {
  ContentError error;
  std::optional<ChangeWhat> what;
};
Result<std::optional<RecoveredChange>, RecoveryFailure> recover_journal_change(const ContentPaths& paths,
                                                                               const Clock& clock = system_clock());
Status<ContentError> recover_before_change(const ContentPaths& paths, const Clock& clock = system_clock());

// The short Chinese reason shown for a failed change.
std::string change_failure_reason(const ContentError& e);
ContentError already_exists_error(const std::filesystem::path& path);

// Test seams of a journal run, by step position (from 1): a failure injected before the step, and
// a crash right after it (the run stops where it is, leaving the journal as a crash would).
struct JournalSeams {
  std::function<std::optional<IoFailure>(size_t step)> fail_before;
  std::function<bool(size_t step)> crash_after;
};
struct JournalOptions {
  const Clock* clock = nullptr;  // system clock when null
  JournalSeams seams;
  std::optional<ChangeWhat> what{};  // written into the journal for the recovery's notice
  // Where a folder rename that must be a copy (core/fs/stage.h: a pack folder on another mount of
  // the instance's) is noted as the launcher's own before the copy begins; none: nowhere.
  fs::OwnWork* own = nullptr;
};
// The message of the error a simulated crash returns.
inline constexpr std::string_view kSimulatedCrash = "simulated crash";

// Writes the journal, carries the steps out and deletes the journal; on a failure undoes the
// steps that ran: `Reverted`, or `NotReverted` when the undo failed too (the journal then stays).
Status<ContentError> run_journal(const ContentPaths& paths, JournalTxn txn, std::string_view summary,
                                 const JournalOptions& options = {});

}  // namespace launcher_core::content
