#include "core/fs/own_work.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <system_error>
#include <utility>

#include "base/log.h"
#include "base/uuid.h"
#include "core/fs/atomic.h"
#include "core/fs/entry.h"
#include "core/fs/json_read.h"
#include "core/kill_point.h"
#include "core/text/unicode.h"

namespace launcher_core::fs {

namespace {

constexpr std::string_view kOwnWorkLog = "launcher_core::fs";
// A record holds one path: at most a path's length.
constexpr size_t kRecordCap = PATH_MAX;

bool is_record_name(std::string_view name) {
  return name.size() == 32 && std::ranges::all_of(name, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::error_code record_error() { return {errno, std::generic_category()}; }

// Whether `bytes` are a path as the launcher writes one: absolute, every name non-empty and
// neither "." nor "..", no NUL, valid UTF-8, no separator at the end.
bool is_plain_absolute_path(std::string_view bytes) {
  if (bytes.size() < 2 || bytes.front() != '/' || bytes.back() == '/') return false;
  if (bytes.find('\0') != std::string_view::npos || !text::is_valid_utf8(bytes)) return false;
  size_t at = 1;
  while (at <= bytes.size()) {
    const size_t end = std::min(bytes.find('/', at), bytes.size());
    const std::string_view name = bytes.substr(at, end - at);
    if (name.empty() || name == "." || name == "..") return false;
    at = end + 1;
  }
  return true;
}

// Reads the record into `bytes` (reused from record to record), without following a link and only
// from a regular file of at most kRecordCap bytes; false otherwise.
bool read_record(int dir_fd, const char* name, std::string& bytes) {
  const int fd = ::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool whole = false;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && static_cast<size_t>(st.st_size) <= kRecordCap) {
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    char more = 0;
    whole = got == bytes.size() && ::read(fd, &more, 1) == 0;
  }
  ::close(fd);
  return whole;
}

// Writes `bytes` as the record `name` of the folder `dir_fd`: a temporary name written through
// to the disk, renamed in, the folder flushed.
std::error_code write_record(int dir_fd, const std::string& name, std::string_view bytes) {
  const std::string temp = "." + name + "." + uuid::new_simple() + ".tmp";
  const int fd = ::openat(dir_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return record_error();
  std::error_code ec;
  size_t put = 0;
  while (!ec && put < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ec = record_error();
    else put += static_cast<size_t>(n);
  }
  if (!ec && ::fsync(fd) != 0) ec = record_error();
  ::close(fd);
  if (!ec && ::renameat(dir_fd, temp.c_str(), dir_fd, name.c_str()) != 0) ec = record_error();
  if (ec) {
    (void)::unlinkat(dir_fd, temp.c_str(), 0);
    return ec;
  }
  (void)::fsync(dir_fd);
  return {};
}

// The folder `entry` lies in, held: `place` as before `run` (fs/set_aside.h `hold_place`), each
// folder below it down to the entry's a real folder of it. None with errno set (EAGAIN for the
// place reached through a link or a mount newer than the run; ENOENT for a folder missing).
HeldFolderRef hold_entry_folder(const std::filesystem::path& place, const std::filesystem::path& entry, const RunBegan& run) {
  const auto steps = steps_below(place, entry);
  if (!steps || steps->empty()) {
    errno = EINVAL;
    return nullptr;
  }
  const HeldFolderRef held = hold_place(place, run);
  if (!held || steps->parent_path().empty()) return held;
  const int fd = open_within(held->reached(), held->reached() / steps->parent_path());
  if (fd < 0) return nullptr;
  return std::make_shared<const HeldFolder>(fd, entry.parent_path());
}

// Whether `seen`, in `folder`, is an entry of `shape` that leads nowhere out of it.
bool of_shape(const Entry& seen, const Entry& folder, OwnKind::Shape shape) {
  if (leads_out(seen, folder)) return false;
  return shape == OwnKind::Shape::Folder ? seen.is_dir() : S_ISREG(seen.mode);
}

// What the check of one claim found.
struct Checked {
  enum class Is { Claim, Gone, Waits, Not };
  Is is = Is::Not;
  std::string_view why{};  // for `Not`
  std::filesystem::path within{};
  std::uint64_t inode = 0;
};
Checked checked_as(Checked::Is is) { return {is, {}, {}, 0}; }
Checked refused(std::string_view why) { return {Checked::Is::Not, why, {}, 0}; }

// Whether `entry` is a claim of a kind of `shape` in `places`.
Checked check_claim(const std::filesystem::path& entry, OwnKind::Shape shape, const std::vector<OwnPlace>& places,
                    const RunBegan& run) {
  Checked out = refused("不在启动器做这种工作的文件夹里");
  for (const auto& place : places) {
    if (place.folder.empty() || !place.folder.is_absolute()) continue;
    const auto steps = steps_below(place.folder, entry);
    if (!steps || steps->empty()) continue;
    if (!place.deep && std::distance(steps->begin(), steps->end()) != 1) continue;
    if (place.fits && !place.fits(*steps)) continue;
    const HeldFolderRef folder = hold_entry_folder(place.folder, entry, run);
    if (!folder) {
      if (errno == ENOENT) return checked_as(Checked::Is::Gone);
      if (errno == EAGAIN) return checked_as(Checked::Is::Waits);
      out = refused("路上有链接或挂载点");
      continue;
    }
    const auto here = entry_of_fd(folder->fd());
    const auto seen = entry_at(folder->fd(), entry.filename().c_str());
    if (!seen) return errno == ENOENT ? checked_as(Checked::Is::Gone) : refused("读不到");
    if (!here || leads_out(*seen, *here)) return refused("是链接或挂载点");
    if (!of_shape(*seen, *here, shape)) return refused("不是这种工作做出的东西");
    return {Checked::Is::Claim, {}, place.folder, seen->inode};
  }
  return out;
}

}  // namespace

OwnWork::OwnWork(std::filesystem::path records, Reading reading, std::function<bool()> stopping, RunBegan run)
    : records_(std::move(records)), reading_(reading), stopping_(std::move(stopping)), run_(run) {}

OwnWork::~OwnWork() {
  if (fd_ >= 0) ::close(fd_);
}

int OwnWork::folder_fd(bool make) {
  if (opened_) return fd_;
  const std::filesystem::path parent = records_.parent_path();
  const std::string name = records_.filename().string();
  const int parent_fd = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent_fd < 0) return -1;
  if (make && ::mkdirat(parent_fd, name.c_str(), 0700) != 0 && errno != EEXIST) {
    ::close(parent_fd);
    return -1;
  }
  const auto place = entry_of_fd(parent_fd);
  const auto seen = entry_at(parent_fd, name.c_str());
  if (!seen) {
    ::close(parent_fd);
    return -1;  // none yet: nothing to read
  }
  opened_ = true;
  if (place && seen->is_dir() && !leads_out(*seen, *place)) fd_ = open_seen_folder(parent_fd, name.c_str(), *seen, *place);
  ::close(parent_fd);
  if (fd_ < 0)
    log::warn(kOwnWorkLog, "记录正在做的文件的文件夹不是启动器自己的（是链接、挂载点或者别的东西），不读也不写",
              {{"dir", records_.string()}});
  return fd_;
}

OwnWork::Note::Note(Note&& other) noexcept : record_(std::exchange(other.record_, {})) {}

OwnWork::Note& OwnWork::Note::operator=(Note&& other) noexcept {
  record_ = std::exchange(other.record_, {});
  return *this;
}

void OwnWork::Note::follow(const std::filesystem::path& from, const std::filesystem::path& to) {
  const std::string prefix = from.native() + "/";
  if (record_.starts_with(prefix)) record_ = to.native() + "/" + record_.substr(prefix.size());
}

void OwnWork::Note::settle() {
  // By its path: a note may outlive its ledger (a job ending while the launcher quits), and its
  // random name is nothing anyone else has.
  if (record_.empty()) return;
  (void)::unlink(record_.c_str());
  record_.clear();
}

OwnWork::Note OwnWork::note(OwnWork* own, const std::filesystem::path& entry) {
  Note out;
  if (own == nullptr) return out;
  std::lock_guard lock(own->mutex_);
  const int fd = own->folder_fd(true);
  if (fd < 0) return out;
  const std::string record = uuid::new_simple();
  own->mine_.insert(record);  // before the file exists: a reading meanwhile never takes it
  // Written through to the disk (the file and its folder) before the entry it names is made.
  if (const std::error_code written = write_record(fd, record, entry.native())) {
    log::warn(kOwnWorkLog, "记不下正在做的文件，被打断时留给以后清理",
              {{"path", entry.string()}, {"error", written.message()}});
    return out;
  }
  out.record_ = (own->records_ / record).native();
  return out;
}

void OwnWork::know(OwnKind kind) {
  std::lock_guard lock(mutex_);
  if (std::ranges::none_of(kinds_, [&](const OwnKind& k) { return k.name == kind.name; })) kinds_.push_back(std::move(kind));
}

void OwnWork::drop_locked(const std::string& record) {
  if (fd_ >= 0) (void)::unlinkat(fd_, record.c_str(), 0);
}

void OwnWork::refuse_locked(std::string_view entry, const std::string& record, std::string_view why) {
  drop_locked(record);
  ++refused_;
  if (warned_ < kWarnedRecords) {
    ++warned_;
    log::warn(kOwnWorkLog, "这条记录说的不是启动器自己的工作，删掉记录，什么也不动",
              {{"record", record}, {"path", text::from_utf8_lossy(entry)}, {"why", std::string(why)}});
    if (warned_ == kWarnedRecords)
      log::warn(kOwnWorkLog, "这样的记录太多，后面的不再一条条记", {{"dir", records_.string()}});
  }
}

bool OwnWork::read_one_locked(const std::string& name, std::string& bytes, size_t& read) {
  if (atomic::is_temp_file_name(name)) {
    // A record a kill cut off while it was written: it names nothing.
    struct stat st {};
    if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) (void)::unlinkat(fd_, name.c_str(), 0);
    return true;
  }
  if (!is_record_name(name) || mine_.contains(name)) return true;
  if (read >= kReadRecords || earlier_.size() >= kKeptRecords) return false;  // the rest at the next start
  ++read;
  if (!read_record(fd_, name.c_str(), bytes)) {
    // Not one this ledger wrote whole (empty, too large, not a plain file): it names nothing.
    refuse_locked({}, name, "不是一条完整的记录");
    return true;
  }
  if (!is_plain_absolute_path(bytes)) {
    refuse_locked(bytes, name, "不是一个完整的绝对路径");
    return true;
  }
  const std::string_view last = std::string_view(bytes).substr(bytes.rfind('/') + 1);
  // A partial reader keeps a record of a kind it does not know yet: a later taker's, or the
  // whole reading's.
  if (reading_ == Reading::Whole && std::ranges::none_of(kinds_, [&](const OwnKind& k) { return k.named && k.named(last); })) {
    refuse_locked(bytes, name, "名字不是启动器哪种工作的样子");
    return true;
  }
  earlier_.push_back({std::filesystem::path(bytes), name});
  return true;
}

void OwnWork::read(std::unique_lock<std::mutex>& lock) {
  read_ended_.wait(lock, [this] { return !passing_; });
  if (read_) return;
  read_ = true;
  whole_ = true;  // no ledger, or none this reader may list: nothing left unread
  const int fd = folder_fd(false);
  if (fd < 0) return;
  const int list_fd = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = list_fd < 0 ? nullptr : ::fdopendir(list_fd);
  if (dir == nullptr) {
    if (list_fd >= 0) ::close(list_fd);
    return;
  }
  // The listing is this pass's own; the ledger's state is taken a record at a time.
  passing_ = true;
  size_t read = 0;
  bool cut = false;  // stopped at the bounds: the rest waits for the next start
  bool stopped = false;
  const size_t refused_before = refused_;
  std::string bytes;
  bytes.reserve(kRecordCap);
  std::string name;
  while (true) {
    lock.unlock();
    const bool stop = stopping_ && stopping_();
    stopped = stop;
    if (!stop) pause_at_test_step("ORVI_TEST_OWN_WORK_RECORD_PAUSE_MS");
    const dirent* e = stop ? nullptr : ::readdir(dir);
    if (e != nullptr) name.assign(e->d_name);
    lock.lock();
    if (e == nullptr) break;
    if (!read_one_locked(name, bytes, read)) {
      cut = true;
      break;
    }
  }
  ::closedir(dir);
  whole_ = !cut && !stopped;
  passing_ = false;
  read_ended_.notify_all();
  if (refused_ > refused_before && refused_ > kWarnedRecords)
    log::warn(kOwnWorkLog, "删掉了不是启动器自己工作的记录", {{"count", std::to_string(refused_ - refused_before)}});
  if (read > 0)
    log::info(kOwnWorkLog, cut ? "上次留下的记录太多，这次启动只读了一部分，其余的留到下次启动" : "读完了上次留下的记录",
              {{"read", std::to_string(read)}, {"kept", std::to_string(earlier_.size())}});
}

std::vector<OwnWork::Claim> OwnWork::claims(const OwnKind& kind) {
  // Where this kind works, asked outside the lock (it may look at the disk).
  const std::vector<OwnPlace> places = kind.places ? kind.places() : std::vector<OwnPlace>{};
  std::unique_lock lock(mutex_);
  if (std::ranges::none_of(kinds_, [&](const OwnKind& k) { return k.name == kind.name; })) kinds_.push_back(kind);
  read(lock);
  std::vector<Claim> out;
  size_t waiting = 0;
  std::erase_if(earlier_, [&](const Earlier& e) {
    if (!kind.named || !kind.named(e.entry.filename().string())) return false;
    const Checked checked = check_claim(e.entry, kind.shape, places, run_);
    switch (checked.is) {
      case Checked::Is::Gone: drop_locked(e.record); return true;  // moved in, or removed already
      case Checked::Is::Waits: ++waiting; return false;
      case Checked::Is::Claim: out.push_back({e.entry, checked.within, e.record, kind.shape, checked.inode}); return true;
      case Checked::Is::Not: break;
    }
    if (reading_ == Reading::Partial) return false;  // perhaps a claim in a place this reader does not know
    refuse_locked(e.entry.native(), e.record, checked.why);
    return true;
  });
  if (waiting > 0)
    log::info(kOwnWorkLog, "放这些东西的文件夹是这次运行时才换上的链接或挂载点，这次不动，留到下次启动",
              {{"kind", std::string(kind.name)}, {"count", std::to_string(waiting)}});
  return out;
}

HeldFolderRef OwnWork::hold(const Claim& claim) const {
  HeldFolderRef folder = hold_entry_folder(claim.within, claim.entry, run_);
  const auto here = folder ? entry_of_fd(folder->fd()) : std::nullopt;
  const auto seen = folder ? entry_at(folder->fd(), claim.entry.filename().c_str()) : std::nullopt;
  if (here && seen && seen->inode == claim.inode && of_shape(*seen, *here, claim.shape)) return folder;
  log::info(kOwnWorkLog, "上次留下的东西所在的文件夹刚才换了，这次不动，留到下次启动", {{"path", display_path(claim.entry)}});
  return nullptr;
}

void OwnWork::settle(const Claim& claim) {
  std::lock_guard lock(mutex_);
  drop_locked(claim.record);
}

bool OwnWork::read_whole() {
  std::lock_guard lock(mutex_);
  return read_ && !passing_ && whole_;
}

std::vector<std::filesystem::path> OwnWork::earlier() {
  std::unique_lock lock(mutex_);
  read(lock);
  std::vector<std::filesystem::path> out;
  for (const auto& e : earlier_) out.push_back(e.entry);
  return out;
}

}  // namespace launcher_core::fs
