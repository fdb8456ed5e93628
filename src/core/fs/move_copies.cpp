/*
 * Settles folder moves that an earlier run left part-way, and reads and writes the two notes that
 * tell how far each one got: a mark beside the source and a token inside the moved folder.
 * finish_cut_moves works through the marks first and the leftover copies second, taking both as
 * claims from one OwnWork ledger. Each claim is checked against the places and kinds in
 * MovePlaces, then its folder is held and the removal goes through that held folder. A ledger
 * record is dropped only after the thing it names is gone or has been refused, so work cut short
 * again is found at the next start.
 */
#include "core/fs/move_copies.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/uuid.h"
#include "core/fs/atomic.h"
#include "core/fs/entry.h"
#include "core/fs/json_read.h"
#include "core/fs/own_work.h"
#include "core/fs/read_file.h"
#include "core/fs/remove_tree.h"
#include "core/fs/set_aside.h"

namespace launcher_core::fs {

namespace fsys = std::filesystem;

namespace {

constexpr std::string_view kMoveCopiesLog = "launcher_core::fs";
// Mark names and the token named in a mark are held to this length too, so a change here stops the
// notes already on disk from being recognised.
constexpr size_t kMoveCopyHex = 32;

// True for an empty string as well, so callers check the length themselves. Upper-case digits are
// refused.
bool is_move_copy_hex(std::string_view s) {
  return std::ranges::all_of(s, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// `.qorn-removing-<32 hex>-<the moved folder's name>`, exactly as `rename_folder` names its copy.
bool is_move_copy_name(std::string_view name) {
  if (!name.starts_with(kSetAsidePrefix)) return false;
  name.remove_prefix(kSetAsidePrefix.size());
  // The size is tested first, which keeps the index below in range. After the prefix at least 34
  // bytes must remain: 32 hex, the dash and one byte of a name.
  return name.size() > kMoveCopyHex + 1 && is_move_copy_hex(name.substr(0, kMoveCopyHex)) && name[kMoveCopyHex] == '-';
}

// Link is kept apart from RealFolder because is_game_place accepts a link for its first step and
// for no later one.
enum class MoveStep { RealFolder, Link, Missing, Other };
MoveStep move_step_at(const fsys::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return MoveStep::Missing;
  if (S_ISLNK(st.st_mode)) return MoveStep::Link;
  return S_ISDIR(st.st_mode) ? MoveStep::RealFolder : MoveStep::Other;
}

// Whether `dir` is one of the game folder's places for a move's copy, each step a real folder (the
// first, `instances` or `versions`, as the launcher reaches it: a player may keep it elsewhere).
bool is_game_place(const fsys::path& game_dir, const fsys::path& dir) {
  const auto rel = steps_below(game_dir, dir);
  if (!rel || rel->empty()) return false;
  std::vector<std::string> parts;
  for (const auto& part : *rel) parts.push_back(part.string());
  // Accepted: `instances`, `instances/a`, `instances/a/resourcepacks`, `versions/b`. Refused:
  // `versions` alone, `instances/a/mods`, and anything deeper.
  const bool shape = (parts[0] == "instances" && parts.size() <= 3 &&
                      (parts.size() < 3 || parts[2] == "resourcepacks" || parts[2] == "shaderpacks")) ||
                     (parts[0] == "versions" && parts.size() == 2);
  if (!shape) return false;
  // Walks down from the top step. For `instances/a/shaderpacks`, `instances` may be a link, while
  // `a` and `shaderpacks` must each be real folders.
  fsys::path at = game_dir / parts[0];
  const MoveStep first = move_step_at(at);
  if (first != MoveStep::RealFolder && first != MoveStep::Link) return false;
  for (size_t i = 1; i < parts.size(); ++i) {
    at /= parts[i];
    if (move_step_at(at) != MoveStep::RealFolder) return false;
  }
  return true;
}

constexpr std::string_view kMovedPrefix = ".qorn-moved-";
// A mark names three paths: anything larger is not one.
constexpr size_t kMarkCap = 16 * 1024;

bool is_moved_mark_name(std::string_view name) {
  if (!name.starts_with(kMovedPrefix)) return false;
  name.remove_prefix(kMovedPrefix.size());
  return name.size() == kMoveCopyHex && is_move_copy_hex(name);
}

// The name is joined to the mark's folder to find what to remove, so a slash or ".." in it would
// lead out of that folder.
bool is_plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// has_filename refuses "/" and "/a/b/", which are normal paths but end in no name; "/a/../b" fails
// the comparison with its normal form.
bool is_normal_absolute(const std::string& p) {
  if (p.empty() || p.find('\0') != std::string::npos) return false;
  const fsys::path path{p};
  return path.is_absolute() && path.lexically_normal() == path && path.has_filename();
}

// Whether `copy` is the copy `rename_folder` makes for a move into `target`: `<the target's
// folder>/.qorn-removing-<32 hex>-<the target's name, its first 200 bytes>/<the target's name>`.
bool is_copy_for(const fsys::path& copy, const fsys::path& target) {
  // For the target `/g/instances/new` the copy is `/g/instances/.qorn-removing-<32 hex>-new/new`,
  // so `staged` is the outer folder and has to lie beside the target.
  const fsys::path staged = copy.parent_path();
  const std::string name = target.filename().native();
  const std::string staged_name = staged.filename().native();
  return copy.filename() == target.filename() && staged.parent_path() == target.parent_path() &&
         is_move_copy_name(staged_name) && staged_name.substr(kSetAsidePrefix.size() + kMoveCopyHex + 1) == name.substr(0, 200);
}

// Why the mark `moved`, found at `mark`, is none of a move's the launcher makes, or empty (`kind`
// set to the kind of its move).
std::string_view check_mark(const MovedSource& moved, const fsys::path& mark, const MovePlaces& places,
                            const MarkedMove*& kind) {
  // Refusing a mark's own name form keeps a mark from naming itself or another mark as the source.
  if (!is_plain_name(moved.source) || is_moved_mark_name(moved.source)) return "来源不是一个名字";
  // An empty token passes: such a mark is judged by its inode number in move_stood.
  if (!moved.token.empty() && (moved.token.size() != kMoveCopyHex || !is_move_copy_hex(moved.token)))
    return "搬过去的记号名不对";
  if (!is_normal_absolute(moved.target) || !is_normal_absolute(moved.copy)) return "目标或副本不是完整的绝对路径";
  const fsys::path dir = mark.parent_path();
  const fsys::path target{moved.target};
  // With both at one path, removing the source's rest would delete the folder that was moved.
  if (target == dir / moved.source) return "目标就是来源";
  if (!is_copy_for(fsys::path(moved.copy), target)) return "副本不是搬文件夹的副本";
  // The first kind that accepts the move wins. A kind without `makes` accepts nothing, and an
  // empty list refuses every mark.
  const auto made = std::ranges::find_if(places.marked, [&](const MarkedMove& k) { return k.makes && k.makes(dir, moved); });
  if (made == places.marked.end()) return "不是启动器自己搬文件夹时写的";
  // Points into places.marked, so it may be used only while `places` lives unchanged.
  kind = &*made;
  return {};
}

constexpr std::string_view kTokenPrefix = ".qorn-move-";
constexpr std::string_view kSourceGoneSuffix = "-source-gone";

bool is_regular_at(const fsys::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// What the mark's move had done when it was cut (fs/move_copies.h).
enum class Stood { No, SourceLeft, SourceGone };

Stood move_stood(const MovedSource& moved) {
  struct stat st {};
  // Only a plain "does not exist" proves that the copy left its path. A copy still there, or an
  // lstat that fails for another reason, counts as not stood, which keeps the source.
  if (::lstat(moved.copy.c_str(), &st) == 0 || errno != ENOENT) return Stood::No;
  if (::lstat(moved.target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Stood::No;
  // An older launcher's mark: the number it had.
  if (moved.token.empty()) return st.st_ino == moved.inode ? Stood::SourceLeft : Stood::No;
  const fsys::path target{moved.target};
  if (is_regular_at(move_token_path(target, moved.token, false))) return Stood::SourceLeft;
  if (is_regular_at(move_token_path(target, moved.token, true))) return Stood::SourceGone;
  return Stood::No;
}

void drop_mark(OwnWork& own, const OwnWork::Claim& claim, const HeldFolder& folder) {
  // Unlinks through the held folder's descriptor, so the mark that goes is the one in the folder
  // that was checked. A mark already gone counts as dropped.
  if (::unlinkat(folder.fd(), claim.entry.filename().c_str(), 0) != 0 && errno != ENOENT) {
    log::warn(kMoveCopiesLog, "搬文件夹留下的记号删不掉，下次再试", {{"path", display_path(claim.entry)}});
    return;
  }
  // The record goes last, since it is the only way a start finds the mark. When the unlink fails
  // the record stays on disk and the mark is tried again at the next start.
  own.settle(claim);
}

// Finishes one move a mark tells of; false when a stop ended it.
bool finish_one(OwnWork& own, const OwnWork::Claim& claim, const MovePlaces& places, const std::function<bool()>& stopping) {
  // Read, and its source removed, through the folder it was checked in.
  const HeldFolderRef held = own.hold(claim);
  if (!held) return true;  // noted still, for the next start
  const HeldFolder& folder = *held;
  // Binds the held folder, so every exit below drops the mark through the same descriptor it was
  // read through.
  const auto drop_mark = [&](OwnWork& ledger, const OwnWork::Claim& mark) { fs::drop_mark(ledger, mark, folder); };
  auto bytes = read_regular_file(folder.reached() / claim.entry.filename(), kMarkCap);
  if (!bytes) {
    // A mark that vanished since the claim was checked is no cause for a warning; its record is
    // still settled below.
    if (bytes.error().kind != ReadFileError::Kind::NotFound)
      log::warn(kMoveCopiesLog, "搬文件夹留下的记号读不了，丢掉，什么都没动", {{"path", display_path(claim.entry)}});
    drop_mark(own, claim);
    return true;
  }
  const auto moved = json::from_json<MovedSource>(bytes.value());
  const MarkedMove* kind = nullptr;
  const std::string_view why = moved ? check_mark(moved.value(), claim.entry, places, kind) : "读不懂";
  if (!why.empty()) {
    log::warn(kMoveCopiesLog, "搬文件夹留下的记号不是启动器自己的，丢掉，什么都没动",
              {{"path", display_path(claim.entry)}, {"why", std::string(why)}});
    drop_mark(own, claim);
    return true;
  }
  const fsys::path source = claim.entry.parent_path() / moved.value().source;
  // `source` is the path for the log. Checks and removal use `reached`, which goes through the
  // held folder.
  const fsys::path reached = folder.reached() / moved.value().source;
  const fsys::path target{moved.value().target};
  const std::string& token = moved.value().token;
  const Stood stood = move_stood(moved.value());
  // Only the mark goes here. A half-made copy has its own record and is left to take_move_copies.
  if (stood == Stood::No) {
    log::info(kMoveCopiesLog, "上次搬文件夹没搬成，原来的文件夹留着", {{"dir", display_path(source)}});
    drop_mark(own, claim);
    return true;
  }
  // Once the source was gone, what stands at its path is what the move's last steps wrote there.
  if (const MoveStep here = stood == Stood::SourceLeft ? move_step_at(reached) : MoveStep::Missing; here != MoveStep::Missing) {
    // A link or a file now stands where the source folder was. It is left alone and the move is
    // closed for good: token and mark go, and `stood` is not called.
    if (here != MoveStep::RealFolder) {
      log::warn(kMoveCopiesLog, "搬文件夹留下的记号说的旧文件夹不是文件夹，不动", {{"dir", display_path(source)}});
      if (!token.empty()) drop_move_token(target, token);
      drop_mark(own, claim);
      return true;
    }
    const TreeRemoval r = remove_tree(reached, {.within = folder.reached(), .stopping = stopping});
    if (r.stopped) return false;  // the rest, noted still, at the next start
    // A source that disappeared by itself during the removal counts as removed.
    if (!r.removed() && !is_not_found_error(r.error)) {
      log::warn(kMoveCopiesLog, "上次搬走的文件夹旧的删不完，下次再删",
                {{"dir", display_path(source)}, {"error", r.error.message()}});
      // Mark, token and record all stay, so the next start reads SourceLeft again and goes on
      // removing.
      return true;
    }
    log::info(kMoveCopiesLog, "删掉了上次已经搬走、没删完的旧文件夹",
              {{"dir", display_path(source)}, {"to", display_path(moved.value().target)}});
  }
  // Must come after the removal and before `stood`. If the run is cut inside `stood`, the next
  // start then reads SourceGone and does not delete what those steps wrote at the source's path.
  if (stood == Stood::SourceLeft && !token.empty()) {
    if (const auto ec = note_source_gone(target, token)) {
      log::warn(kMoveCopiesLog, "搬过去的文件夹里的记号改不了名，下次再收尾",
                {{"dir", display_path(target)}, {"error", ec.message()}});
      // Leaves before `stood` runs: with the token still under its first name, the next start
      // would take anything written at the source's path for the source's rest.
      return true;
    }
  }
  // May run more than once for one move, as a cut before the next two lines brings the same mark
  // back. `kind` is set here because check_mark gave no reason to refuse.
  if (kind->stood) kind->stood(moved.value());
  // Token before mark. If the run is cut between the two, the next start finds no token, reads the
  // move as not stood and drops just the mark. The other way round, no mark would name the token
  // any more and it would stay in the folder.
  if (!token.empty()) drop_move_token(target, token);
  drop_mark(own, claim);
  return true;
}

// Finishes the moves the ledger's marks tell of; false when a stop ended it.
bool finish_marks(OwnWork& own, const MovePlaces& places, const std::function<bool()>& stopping) {
  for (const auto& claim : own.claims(moved_source_kind(places))) {
    // `stopping` may be empty, which means never stop. Claims not reached keep their records on
    // disk.
    if (stopping && stopping()) return false;
    if (!finish_one(own, claim, places, stopping)) return false;
  }
  return true;
}

// A copy cut off after its source's removal was noted in the ledger it carries (`carried_own`,
// relative to the copied folder, the one folder in `staged`): that note goes with the copy, so its
// mark is settled first (the copy never stood: the mark goes, the source stays).
void finish_carried_marks(const fsys::path& staged, const fsys::path& carried_own, const MovePlaces& places,
                          const std::function<bool()>& stopping) {
  std::error_code ec;
  // The loop ends quietly when `staged` cannot be listed or a step fails.
  for (fsys::directory_iterator it(staged, ec), end; !ec && it != end; it.increment(ec)) {
    const fsys::path ledger = it->path() / carried_own;
    if (move_step_at(it->path()) != MoveStep::RealFolder || move_step_at(ledger) != MoveStep::RealFolder) continue;
    // A Partial reading keeps records of kinds it does not know; a Whole one would refuse and
    // delete them, as only the mark kind is registered with this ledger.
    OwnWork carried(ledger, OwnWork::Reading::Partial);
    (void)finish_marks(carried, places, stopping);
  }
}

}  // namespace

// Pass `source` without a separator at its end: for `/a/b` the mark lies in `/a`, for `/a/b/` it
// would lie in `/a/b`.
fsys::path moved_source_mark_for(const fsys::path& source) {
  return fsys::absolute(source).lexically_normal().parent_path() / (std::string(kMovedPrefix) + uuid::new_simple());
}

std::error_code write_moved_source_mark(const fsys::path& mark, const MovedSource& moved) {
  const std::string bytes = json::to_json(moved);
  // O_EXCL makes an existing entry of that name a failure, so nothing already there is
  // overwritten.
  const int fd = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return {errno, std::generic_category()};
  std::error_code ec;
  size_t put = 0;
  // write may take fewer bytes than asked, so `put` counts what is in the file and the loop goes
  // on from there; an interrupted call is simply repeated.
  while (!ec && put < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ec = {errno, std::generic_category()};
    else put += static_cast<size_t>(n);
  }
  if (!ec && ::fsync(fd) != 0) ec = {errno, std::generic_category()};
  ::close(fd);
  // A mark that was not written and flushed whole is taken away again, so a reported failure does
  // not leave a cut-off one behind.
  if (ec) {
    (void)::unlink(mark.c_str());
    return ec;
  }
  (void)atomic::sync_folder(mark.parent_path());
  return {};
}

OwnerWrites::OwnerWrites(const fsys::path& folder)
    : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {
  if (fd_ < 0 || ::fstat(fd_, &st_) != 0) return;
  // Adding, renaming or removing an entry needs both write and search permission on the folder.
  constexpr mode_t kOwnerWrites = S_IWUSR | S_IXUSR;
  // A folder of mode 0555 lacks the write bit and becomes 0755 for now; one of 0755 has both bits
  // already and is not touched. The mask 07777 drops the file type bits that st_mode also carries.
  opened_ = st_.st_uid == ::geteuid() && (st_.st_mode & kOwnerWrites) != kOwnerWrites &&
            ::fchmod(fd_, (st_.st_mode & 07777) | kOwnerWrites) == 0;
}

// Works on the descriptor, not the path, so it reaches the same folder even when that was renamed
// meanwhile.
OwnerWrites::~OwnerWrites() {
  if (fd_ < 0) return;
  if (opened_) (void)::fchmod(fd_, st_.st_mode & 07777);
  // The access time is left out; the modification time goes back to the value read before any
  // entry changed.
  const timespec times[2] = {{.tv_sec = 0, .tv_nsec = UTIME_OMIT}, st_.st_mtim};
  (void)::futimens(fd_, times);
  ::close(fd_);
}

fsys::path move_token_path(const fsys::path& folder, std::string_view token, bool source_gone) {
  std::string name = std::string(kTokenPrefix) + std::string(token);
  if (source_gone) name += kSourceGoneSuffix;
  return folder / name;
}

std::error_code write_move_token(const fsys::path& folder, std::string& token) {
  // Declared first so that it is destroyed last: the mode and time are put back only after the
  // token is made, or unlinked on failure.
  const OwnerWrites writable(folder);
  const std::string made = uuid::new_simple();
  const fsys::path file = move_token_path(folder, made, false);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return {errno, std::generic_category()};
  std::error_code ec;
  if (::fsync(fd) != 0) ec = {errno, std::generic_category()};
  ::close(fd);
  // The folder's flush counts as part of the write: if it fails, the new token is removed and the
  // error returned.
  if (!ec) ec = atomic::sync_folder(folder);
  if (ec) {
    (void)::unlink(file.c_str());
    return ec;
  }
  // Set only on success; after a failure the caller's string is unchanged.
  token = made;
  return {};
}

std::error_code note_source_gone(const fsys::path& folder, std::string_view token) {
  const OwnerWrites writable(folder);
  const fsys::path gone = move_token_path(folder, token, true);
  if (::rename(move_token_path(folder, token, false).c_str(), gone.c_str()) != 0) {
    const std::error_code ec(errno, std::generic_category());
    // The first name missing and the renamed one present means an earlier run got this far, so the
    // call succeeds and can be repeated.
    if (ec != std::errc::no_such_file_or_directory || !is_regular_at(gone)) return ec;
  }
  return atomic::sync_folder(folder);
}

void drop_move_token(const fsys::path& folder, std::string_view token) {
  // Both names are tried and failures ignored, so it does not matter which one stands or whether
  // either does.
  const OwnerWrites writable(folder);
  (void)::unlink(move_token_path(folder, token, false).c_str());
  (void)::unlink(move_token_path(folder, token, true).c_str());
}

MarkedMove marked_move_of(std::string_view name, const fsys::path& from, const fsys::path& to) {
  const fsys::path dir = from.parent_path().lexically_normal();
  const std::string source = from.filename().native();
  const fsys::path target = to.lexically_normal();
  // `name` is kept as a view, so its text must outlive the result. The lambda copies the paths,
  // and `false` limits marks to those lying directly in `dir`.
  return {.name = name, .places = {{dir, false}}, .makes = [dir, source, target](const fsys::path& at, const MovedSource& moved) {
            return at == dir && moved.source == source && fsys::path(moved.target) == target;
          }};
}

std::optional<MovedSource> mark_of(const fsys::path& mark, const std::vector<MarkedMove>& kinds) {
  // The name is tested before anything is opened, so other files in the folder are never read.
  if (!is_moved_mark_name(mark.filename().native())) return std::nullopt;
  auto bytes = read_regular_file(mark, kMarkCap);
  if (!bytes) return std::nullopt;
  auto moved = json::from_json<MovedSource>(bytes.value());
  if (!moved) return std::nullopt;
  // Only `marked` is filled in, as check_mark looks at nothing else in the places. `kind` points
  // into this local and must not leave the function.
  MovePlaces places;
  places.marked = kinds;
  const MarkedMove* kind = nullptr;
  if (!check_mark(moved.value(), mark, places, kind).empty()) return std::nullopt;
  return std::move(moved).value();
}

bool is_mark_of(const fsys::path& mark, const std::vector<MarkedMove>& kinds) { return mark_of(mark, kinds).has_value(); }

bool is_move_mark_name(std::string_view name) { return is_moved_mark_name(name); }

std::optional<std::string> move_copy_of(std::string_view name) {
  if (!is_move_copy_name(name)) return std::nullopt;
  // The name check guarantees at least one byte here: `.qorn-removing-<32 hex>-World` gives
  // `World`.
  return std::string(name.substr(kSetAsidePrefix.size() + kMoveCopyHex + 1));
}

OwnKind moved_source_kind(const MovePlaces& places) {
  return {.name = "folder-move-source",
          .named = [](std::string_view name) { return is_moved_mark_name(name); },
          .shape = OwnKind::Shape::File,
          .places = [marked = places.marked] {
            // The ledger keeps the kind it is handed, so the lambda holds its own copy of the list
            // and not a reference to `places`.
            std::vector<OwnPlace> out;
            for (const auto& kind : marked) out.insert(out.end(), kind.places.begin(), kind.places.end());
            return out;
          }};
}

void finish_cut_moves(OwnWork& own, const MovePlaces& places, const std::function<bool()>& stopping) {
  // Marks before copies: move_stood reads a copy still at its path as a move that did not stand,
  // and taking the copies first would remove that evidence. A stop here leaves the copies for the
  // next start too.
  if (!finish_marks(own, places, stopping)) return;
  take_move_copies(own, places, stopping);
}

MoveRecord check_move_record(std::string_view bytes, const MovePlaces& places) {
  // The last name is cut from the raw bytes before any path is built, so the name form alone
  // separates Other from Damaged.
  const size_t slash = bytes.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? bytes : bytes.substr(slash + 1);
  if (!is_move_copy_name(last)) return MoveRecord::Other;
  if (bytes.find('\0') != std::string_view::npos) return MoveRecord::Damaged;
  const fsys::path entry{std::string(bytes)};
  if (!entry.is_absolute() || entry.lexically_normal() != entry) return MoveRecord::Damaged;
  const fsys::path dir = entry.parent_path();
  // Beside the data folder, only the copy of the data folder's own move.
  const bool data_place = !places.data_dir.empty() && dir == places.data_dir.parent_path().lexically_normal() &&
                          last.substr(kSetAsidePrefix.size() + kMoveCopyHex + 1) == places.data_dir.filename().native();
  const bool game_place = !places.game_dir.empty() && is_game_place(places.game_dir, dir);
  if (!data_place && !game_place) return MoveRecord::Damaged;
  const MoveStep here = move_step_at(entry);
  // A missing folder still makes a sound record; a link or a plain file under the copy's name does
  // not.
  return here == MoveStep::RealFolder || here == MoveStep::Missing ? MoveRecord::Copy : MoveRecord::Damaged;
}

OwnKind move_copy_kind(const MovePlaces& places) {
  return {.name = "folder-move-copy",
          .named = [](std::string_view name) { return is_move_copy_name(name); },
          .shape = OwnKind::Shape::Folder,
          .places = [places] {
            // Wider than what is finally accepted: a folder under `instances/a/mods` passes the
            // ledger's check as a claim and is then turned down by check_move_record.
            std::vector<OwnPlace> out;
            if (!places.data_dir.empty()) out.push_back({places.data_dir.parent_path(), false});
            if (!places.game_dir.empty()) {
              out.push_back({places.game_dir / "instances", true});
              out.push_back({places.game_dir / "versions", true});
            }
            return out;
          }};
}

void take_move_copies(OwnWork& own, const MovePlaces& places, const std::function<bool()>& stopping,
                      const fsys::path& carried_own) {
  for (const auto& claim : own.claims(move_copy_kind(places))) {
    if (stopping && stopping()) return;
    // Beside the data folder, only the copy of the data folder's own move.
    if (check_move_record(claim.entry.native(), places) != MoveRecord::Copy) {
      log::warn(kMoveCopiesLog, "搬文件夹的记录不是启动器自己的副本，记录丢掉，什么都没动", {{"path", display_path(claim.entry)}});
      // Drops the record only; whatever stands at the path stays.
      own.settle(claim);
      continue;
    }
    // Through the folder it was checked in, whatever its path leads to meanwhile.
    const HeldFolderRef folder = own.hold(claim);
    if (!folder) continue;  // noted still, for the next start
    const fsys::path copy = folder->reached() / claim.entry.filename();
    // Has to come before the removal, because the ledger that leads to these marks lies inside the
    // copy and goes with it.
    if (!carried_own.empty()) finish_carried_marks(copy, carried_own, places, stopping);
    // Asked again because the call above does not report a stop. Going on would delete the carried
    // records of marks that are not settled yet.
    if (stopping && stopping()) return;
    const TreeRemoval r = remove_tree(copy, {.within = folder->reached(), .stopping = stopping, .own_copy = true});
    if (r.stopped) return;  // the rest, noted still, at the next start
    if (!r.removed() && !is_not_found_error(r.error)) {
      log::warn(kMoveCopiesLog, "上次搬文件夹时复制了一半的副本删不掉，下次再试",
                {{"dir", display_path(claim.entry)}, {"error", r.error.message()}});
      // The record stays for the next start, and the remaining copies still get their turn.
      continue;
    }
    log::info(kMoveCopiesLog, "清理了上次搬文件夹时复制了一半的副本", {{"dir", display_path(claim.entry)}});
    own.settle(claim);
  }
}

}  // namespace launcher_core::fs
