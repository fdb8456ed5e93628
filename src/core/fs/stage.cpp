#include "core/fs/stage.h"

#include <fcntl.h>
#include <sys/statfs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>


#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "base/log.h"
#include "base/uuid.h"
#include "core/fs/atomic.h"
#include "core/fs/beneath.h"
#include "core/fs/json_read.h"
#include "core/fs/remove_tree.h"
#include "core/fs/entry.h"
#include "core/fs/move_copies.h"
#include "core/fs/own_work.h"
#include "core/fs/set_aside.h"
#include "core/fs/tree_copy.h"
#include "core/kill_point.h"

namespace launcher_core::fs {

namespace stdfs = std::filesystem;

namespace {

// statfs(2)'s word for an overlay.
constexpr auto kOverlayMagic = 0x794c7630;

// Where `p` lies, links followed; a path not made yet lies where its nearest existing folder does.
std::optional<Entry> place_of(const stdfs::path& p) {
  stdfs::path at = p.lexically_normal();
  while (true) {
    const int fd = ::open(at.empty() ? "." : at.c_str(), O_PATH | O_CLOEXEC);
    if (fd >= 0) {
      auto found = entry_of_fd(fd);
      ::close(fd);
      return found;
    }
    if (errno != ENOENT || !at.has_relative_path()) return std::nullopt;
    at = at.parent_path();
  }
}

std::error_code rename_once(const stdfs::path& from, const stdfs::path& to, FolderRename how) {
  if (how == FolderRename::NoReplace) return atomic::rename_no_replace(from, to);
  return beneath::rename(from, to);
}

constexpr std::string_view kMoveLog = "fs";

// Refuses early what the rename into place would refuse, so no copy is made only to be dropped.
std::error_code target_refusal(const stdfs::path& to, FolderRename how) {
  const auto there = entry_at(AT_FDCWD, to.c_str());
  if (!there) return {};
  if (how == FolderRename::NoReplace) return std::make_error_code(std::errc::file_exists);
  if (!there->is_dir()) return std::make_error_code(std::errc::not_a_directory);
  std::error_code ec;
  if (!stdfs::is_empty(to, ec) || ec) return ec ? ec : std::make_error_code(std::errc::directory_not_empty);
  return {};
}

// The source's removal, noted before the copy is renamed into place: the mark beside the source
// and its record (fs/move_copies.h), so that a start after a kill finishes the removal and never
// moves the folder again.
class SourceNote {
 public:
  // Writes the mark for the move of `from` to `to`, whose copy stands whole at `copy`.
  std::error_code write(const stdfs::path& from, const stdfs::path& to, const stdfs::path& copy, const FolderMove& move) {
    if (move.note_source == FolderMove::SourceNote::None) return {};
    if (move.note_source == FolderMove::SourceNote::Own && move.own == nullptr) return {};
    struct stat st {};
    if (::lstat(copy.c_str(), &st) != 0) return {errno, std::generic_category()};
    mark_ = moved_source_mark_for(from);
    OwnWork* ledger = move.own;
    std::optional<OwnWork> carried;
    if (move.note_source == FolderMove::SourceNote::Carried) {
      // In the copy's own ledger: the record moves in with it.
      carried.emplace(copy / move.carried_own);
      ledger = &*carried;
    }
    note_ = OwnWork::note(ledger, mark_);
    if (!note_.noted()) return std::make_error_code(std::errc::io_error);
    // What tells a later start the move stood lies in the copy: it moves in with it.
    std::string token;
    if (auto ec = write_move_token(copy, token)) {
      note_.settle();
      mark_.clear();
      return ec;
    }
    const stdfs::path absolute_to = stdfs::absolute(to).lexically_normal();
    const MovedSource moved{from.filename().string(), absolute_to.string(), stdfs::absolute(copy).lexically_normal().string(),
                            static_cast<std::uint64_t>(st.st_ino), token};
    if (auto ec = write_moved_source_mark(mark_, moved)) {
      drop_move_token(copy, token);
      note_.settle();
      mark_.clear();
      return ec;
    }
    token_ = token;
    carried_ = carried.has_value();
    return {};
  }
  // The copy was renamed from `copy` to `to`: a record it carries is reached there now.
  void moved_in(const stdfs::path& copy, const stdfs::path& to) {
    if (carried_) note_.follow(copy, to);
  }
  bool noted() const { return !mark_.empty(); }
  // The source is gone: the token in the moved folder `to` says so, before anything writes where
  // the source was. Where it cannot, the move is settled now: no later start takes what is then
  // written there for the source's remainder.
  void source_gone(const stdfs::path& to) {
    if (mark_.empty()) return;
    if (const auto ec = note_source_gone(to, token_)) {
      log::warn(kMoveLog, "搬过去的文件夹里的记号改不了名，直接收尾", {{"dir", display_path(to)}, {"error", ec.message()}});
      settle(to);
    }
  }
  // The move is settled in `to`: its token, then the mark and its record go.
  void settle(const stdfs::path& to) {
    if (mark_.empty()) return;
    drop_move_token(to, token_);
    kill_point("folder-move-token-gone");
    if (::unlink(mark_.c_str()) == 0 || errno == ENOENT) note_.settle();
    mark_.clear();
  }
  // The copy was not renamed into place: the mark goes (a record the copy carries goes with it).
  void drop_with_copy() {
    if (mark_.empty()) return;
    (void)::unlink(mark_.c_str());
    if (!carried_) note_.settle();
    mark_.clear();
  }

 private:
  stdfs::path mark_;
  std::string token_;
  OwnWork::Note note_;
  bool carried_ = false;
};

// The copy of a folder the kernel will not rename: checked to fit, noted, made whole beside `to`
// (one folder down in a folder of a set-aside name, so no part of it ever lies where `to` would
// count as what it is: a world's level files in `saves`), its source's removal noted, then renamed
// there.
std::error_code copy_into_place(const stdfs::path& from, const stdfs::path& to, const FolderMove& move, SourceNote& source) {
  if (auto refused = target_refusal(to, move.how)) return refused;
  Room room;
  if (!room_at(to.parent_path(), room)) return {errno, std::generic_category()};
  const TreeMeasure size = measure_tree(from, room.block, move.stopping, MeasureReads::FirstUnreadable);
  if (size.error) return size.error;
  // What the copy could not read ends it before anything is copied.
  if (!size.unreadable.empty()) {
    if (move.report) move.report->unreadable = size.unreadable;
    return size.unreadable_error;
  }
  if (size.bytes > room.free_bytes) {
    log::warn(kMoveLog, "文件夹不能直接改名，复制过去又放不下：磁盘空间不够，什么都没复制",
              {{"from", display_path(from)}, {"to", display_path(to)}, {"needed", std::to_string(size.bytes)},
               {"free", std::to_string(room.free_bytes)}});
    return std::make_error_code(std::errc::no_space_on_device);
  }
  const std::string name = to.filename().string().substr(0, 200);
  const stdfs::path staged = to.parent_path() / (std::string(kSetAsidePrefix) + uuid::new_simple() + "-" + name);
  const stdfs::path copy = staged / to.filename();
  OwnWork::Note noted = OwnWork::note(move.own, staged);
  log::info(kMoveLog, "文件夹不能直接改名，复制过去", {{"from", display_path(from)}, {"to", display_path(to)}});
  std::error_code ec;
  if (::mkdir(staged.c_str(), 0700) != 0) ec = {errno, std::generic_category()};
  if (!ec) ec = copy_tree(from, copy, move.stopping, move.report ? &move.report->unreadable : nullptr);
  if (!ec) ec = source.write(from, to, copy, move);
  if (!ec) kill_point("folder-move-noted");
  if (!ec) {
    const OwnerWrites writable(copy);  // a read-only copy moves to another folder too
    ec = rename_once(copy, to, move.how);
  }
  if (!ec) {
    source.moved_in(copy, to);
    kill_point("folder-move-in-place");
    (void)::rmdir(staged.c_str());
    noted.settle();
    return {};
  }
  source.drop_with_copy();
  // A stopped copy waits, noted and under its set-aside name, for the next start: a quit does not
  // wait for its removal.
  if (ec == std::errc::operation_canceled) return ec;
  const TreeRemoval r = remove_tree(staged, {.within = to.parent_path(), .stopping = {}, .own_copy = true});
  if (r.removed() || is_not_found_error(r.error)) noted.settle();
  else log::warn(kMoveLog, "复制了一半的文件夹删不掉，留给下次清理", {{"dir", display_path(staged)}, {"error", r.error.message()}});
  return ec;
}

}  // namespace

std::error_code rename_folder(const stdfs::path& from, const stdfs::path& to, const FolderMove& move) {
  // A folder moved out of a held stage is the one the work made there, never a link another
  // program put in its place (fs/beneath.h): looked at before, and what was moved looked at after.
  std::optional<Entry> made;
  if (const auto below = below_hold(from); below && !below->rest.empty()) {
    auto found = beneath::made_folder(from);
    if (!found) return found.error();
    made = found.value();
  }
  const std::error_code renamed = rename_once(from, to, move.how);
  if (!renamed && made) return beneath::moved_out(from, to, *made);
  if (!is_cross_device(renamed)) return renamed;
  const auto node = entry_at(AT_FDCWD, from.c_str());
  if (!node || !node->is_dir()) return renamed;
  SourceNote source;
  if (auto copied = copy_into_place(from, to, move, source)) return copied;
  // The move stands: the source goes. Where its removal is noted (or the caller's record settles
  // it) a quit stops it (the next start finishes it); otherwise the caller finds the source gone
  // once this returns.
  if (move.unlist_source) move.unlist_source(from);
  size_t asked = 0;
  const bool noted = source.noted() || (move.stop_removal && move.note_source == FolderMove::SourceNote::None);
  const auto stopping = [&] {
    if (++asked == 2) kill_point("folder-move-source-partway");
    if (asked == 100) kill_point("folder-move-source-further");
    return noted && move.stopping && move.stopping();
  };
  // A noted removal whose rest the caller does not tell leaves that rest under its own name: the
  // mark names it, so no later start takes it for a folder to move, and each start removes it
  // when it can. Any other rest is set aside for its folder's next sweep.
  const RemoveOptions removal{.within = from.parent_path(), .stopping = stopping};
  const Clearing cleared = noted && !move.report ? Clearing{remove_tree(from, removal), std::nullopt}
                                                 : remove_or_set_aside(from, removal);
  const bool failed = !cleared.removal.removed() && !cleared.removal.stopped;
  if (failed && move.report) {
    move.report->left = cleared.removal.error;
    move.report->left_at = cleared.aside.value_or(from);
    if (move.report->noting_left) move.report->noting_left(*move.report);
  }
  if (cleared.cleared()) {
    source.source_gone(to);
    kill_point("folder-move-source-gone");
    if (move.settle_in) move.settle_in(to);
    kill_point("folder-move-settled-in");
    source.settle(to);
    kill_point("folder-move-settled");
  } else if (failed) {
    log::warn(kMoveLog, "文件夹复制到了新位置，旧的没删完", {{"dir", display_path(from)}, {"error", cleared.removal.error.message()}});
    if (move.report) source.settle(to);  // the caller tells what stayed: no later start tries again
  }
  return {};
}

bool rename_copies(const stdfs::path& folder) {
  const stdfs::path dir = folder.parent_path();
  struct statfs sf {};
  if (::statfs(dir.c_str(), &sf) != 0 || sf.f_type != kOverlayMagic) return false;
  // The kernel is asked by a rename it refuses either way: onto a folder of this process's that is
  // not empty. It answers EXDEV where the folder would have to be copied up, else the target's
  // "not empty"; nothing moves. The probe, under a set-aside name, is swept if a kill leaves it.
  const stdfs::path probe = dir / (std::string(kSetAsidePrefix) + uuid::new_simple() + "-rename-probe");
  const stdfs::path inner = probe / "kept";
  if (::mkdir(probe.c_str(), 0700) != 0) return true;
  bool copies = true;
  if (::mkdir(inner.c_str(), 0700) == 0) {
    if (::rename(folder.c_str(), probe.c_str()) == 0) {
      // Only if something emptied the probe meanwhile: the folder goes straight back.
      (void)::rename(probe.c_str(), folder.c_str());
      return false;
    }
    copies = errno != ENOTEMPTY && errno != EEXIST;
    (void)::rmdir(inner.c_str());
  }
  (void)::rmdir(probe.c_str());
  return copies;
}

bool same_mount(const stdfs::path& a, const stdfs::path& b) {
  const auto pa = place_of(a);
  const auto pb = place_of(b);
  return pa && pb && pa->same_rename_place(*pb);
}

stdfs::path stage_folder_for(const stdfs::path& work, const stdfs::path& target_dir) {
  if (same_mount(work, target_dir)) return work;
  // A link or a mount point standing at the work folder is not the launcher's own folder on
  // another disk: the work folder stays the stage, which the hold then refuses as taken.
  if (leads_out_at(work)) return work;
  return target_dir / std::string(kStageFolderName);
}

std::vector<stdfs::path> stage_folders(const stdfs::path& work, const stdfs::path& target_dir) {
  std::vector<stdfs::path> out{work};
  const stdfs::path inside = target_dir / std::string(kStageFolderName);
  if (inside.lexically_normal() != work.lexically_normal() && is_real_folder(inside)) out.push_back(inside);
  return out;
}

bool is_cross_device(const std::error_code& ec) { return ec == std::errc::cross_device_link; }

std::error_code move_file_onto(const stdfs::path& from, const stdfs::path& to) {
  const std::error_code moved = atomic::rename_with_retry(from, to);
  if (!is_cross_device(moved)) return moved;
  const stdfs::path beside = atomic::temp_path_for(to);
  std::error_code ec;
  stdfs::copy_file(from, beside, stdfs::copy_options::overwrite_existing, ec);
  if (!ec) ec = atomic::rename_with_retry(beside, to);
  std::error_code ignored;
  if (ec) {
    stdfs::remove(beside, ignored);
    return ec;
  }
  stdfs::remove(from, ignored);
  return {};
}

namespace {

// The test build can hold the first stage hold of the run once its folder is held open, so a test
// can put something else at the folder's name while the work goes on (the later holds of the run
// never wait).
void hold_first_stage_for_test() {
  static std::atomic<bool> held{false};
  if (!held.exchange(true)) hold_at_test_gate("ORVI_TEST_HOLD_STAGE");
}

}  // namespace

bool stage_taken(const std::error_code& ec) {
  return ec == std::errc::too_many_symbolic_link_levels || ec == std::errc::cross_device_link;
}

void HeldStage::release() {
  if (fd_ < 0) return;
  // Forgotten before the number is free for another open.
  forget_hold(fd_);
  ::close(fd_);
  fd_ = -1;
}

stdfs::path HeldStage::named(const stdfs::path& p) const {
  if (path_.empty()) return p;
  const stdfs::path rel = p.lexically_normal().lexically_relative(path_);
  if (rel.empty() || *rel.begin() == "..") return p;
  return rel == "." ? named_ : named_ / rel;
}

HeldStage::HeldStage(HeldStage&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), named_(std::move(other.named_)) {}

HeldStage& HeldStage::operator=(HeldStage&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    named_ = std::move(other.named_);
  }
  return *this;
}

HeldStage::~HeldStage() { release(); }

std::error_code hold_stage_folder(const stdfs::path& work, const stdfs::path& target_dir, HeldStage& held) {
  const stdfs::path stage = stage_folder_for(work, target_dir).lexically_normal();
  const stdfs::path parent = stage.parent_path();
  const std::string name = stage.filename().string();
  std::error_code made;
  stdfs::create_directories(parent, made);
  const int parent_fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent_fd < 0) return made ? made : std::error_code(errno, std::generic_category());
  if (::mkdirat(parent_fd, name.c_str(), 0755) != 0 && errno != EEXIST) {
    const std::error_code failed(errno, std::generic_category());
    ::close(parent_fd);
    return failed;
  }
  const auto place = entry_of_fd(parent_fd);
  const auto seen = entry_at(parent_fd, name.c_str());
  int fd = -1;
  std::error_code refused;
  if (!place || !seen) refused = std::make_error_code(std::errc::no_such_file_or_directory);
  else if (seen->is_link() || !seen->is_dir()) refused = std::make_error_code(std::errc::too_many_symbolic_link_levels);
  else if (!seen->same_place(*place)) refused = std::make_error_code(std::errc::cross_device_link);
  else if ((fd = open_seen_folder(parent_fd, name.c_str(), *seen, *place)) < 0) refused = {errno, std::generic_category()};
  ::close(parent_fd);
  if (refused) {
    static std::mutex logged_mutex;
    static std::set<std::string> logged;  // guarded by logged_mutex: each folder logged once
    std::lock_guard lock(logged_mutex);
    if (logged.insert(stage.string()).second)
      log::warn("launcher_core::fs", "启动器的暂存文件夹被换成了链接、挂载点或别的东西，不在里面暂存",
                {{"dir", display_path(stage)}, {"error", refused.message()}});
    return refused;
  }
  held = HeldStage{};
  held.fd_ = fd;
  held.path_ = stdfs::path(kDescriptorFolder) / std::to_string(fd);
  held.named_ = stage;
  remember_hold(fd, stage);
  hold_first_stage_for_test();
  return {};
}

}  // namespace launcher_core::fs
