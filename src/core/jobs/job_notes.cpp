#include "core/jobs/job_notes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "base/fd.h"
#include "core/fs/beneath.h"
#include "core/fs/entry.h"
#include "core/jobs/detail.h"
#include "core/jobs/job_center.h"

namespace launcher_core::jobs {

using detail::log_warn;

namespace {

constexpr const char* kOwnFolder = "Orvi";
constexpr const char* kNotesFolder = "job-notes";

std::string last_error_text() { return errno_code().message(); }

// Opens the folder `name` of the folder open at `parent_fd`: never through a link, and only on the
// parent's own file system and mount. -1 with errno set when it cannot be.
int open_inner_folder(int parent_fd, const char* name) {
  const auto place = fs::entry_of_fd(parent_fd);
  const auto seen = fs::entry_at(parent_fd, name);
  if (!place || !seen) return -1;
  if (!seen->is_dir()) {
    errno = ENOTDIR;
    return -1;
  }
  return fs::open_seen_folder(parent_fd, name, *seen, *place);
}

// open_inner_folder, making the folder first when it is missing (`made` says whether it was).
int open_or_make_folder(int parent_fd, const char* name, bool& made) {
  if (::mkdirat(parent_fd, name, 0755) == 0) made = true;
  else if (errno != EEXIST) return -1;
  return open_inner_folder(parent_fd, name);
}

// The folder the notes folder lies in; below a held stage folder (a copy's staging folder) reached
// without following a link (fs/beneath.h). -1 with errno set when it cannot be opened.
int open_home(const JobNotesFolder& folder) {
  auto home = fs::beneath::open(folder.home.empty() ? std::filesystem::path(".") : folder.home, O_RDONLY | O_DIRECTORY);
  if (!home) {
    errno = home.error().value();
    return -1;
  }
  return home.value().release();
}

bool is_hex_lower(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

bool is_job_note_name(std::string_view id) {
  if (id.size() != 32 || !std::ranges::all_of(id, is_hex_lower)) return false;
  return id[12] == '4' && std::string_view("89ab").find(id[16]) != std::string_view::npos;
}

bool job_kind_writes_notes(const JobSnapshot& job) {
  const std::string_view key = job.key;
  // "backup:" is a world's job: only its restore notes itself, once the world is back.
  if (key.starts_with("backup:")) return job.title_text && job.title_text->key == kRestoreWorldTitleKey;
  for (std::string_view kind : {"instance-create:", "instance-copy:", "instance-upgrade:", "modpack-update:", "repair:"})
    if (key.starts_with(kind)) return true;
  return false;
}

OpenedJobNotes::OpenedJobNotes(const JobNotesFolder& folder) {
  const Fd home(open_home(folder));
  if (home.get() < 0) return;
  Fd orvi(open_inner_folder(home.get(), kOwnFolder));
  if (orvi.get() < 0) return;
  notes_fd_ = open_inner_folder(orvi.get(), kNotesFolder);
  if (notes_fd_ >= 0) orvi_fd_ = orvi.release();
}

OpenedJobNotes::~OpenedJobNotes() {
  if (notes_fd_ >= 0) ::close(notes_fd_);
  if (orvi_fd_ >= 0) ::close(orvi_fd_);
}

std::vector<std::string> OpenedJobNotes::ids() const {
  std::vector<std::string> out;
  if (notes_fd_ < 0) return out;
  const int listing_fd = ::fcntl(notes_fd_, F_DUPFD_CLOEXEC, 0);
  if (listing_fd < 0) return out;
  DIR* listing = ::fdopendir(listing_fd);
  if (listing == nullptr) {
    ::close(listing_fd);
    return out;
  }
  ::rewinddir(listing);  // the copy shares the position of the folder's own descriptor
  while (const dirent* e = ::readdir(listing)) {
    if (!is_job_note_name(e->d_name)) continue;
    const auto entry = fs::entry_at(notes_fd_, e->d_name);
    if (entry && S_ISREG(entry->mode)) out.emplace_back(e->d_name);
  }
  ::closedir(listing);
  std::ranges::sort(out);
  return out;
}

void OpenedJobNotes::drop(std::string_view id) {
  if (notes_fd_ < 0 || !is_job_note_name(id)) return;
  const std::string name(id);
  if (::unlinkat(notes_fd_, name.c_str(), 0) != 0 && errno != ENOENT)
    log_warn("删除任务记号失败", {{"job", name}, {"error", last_error_text()}});
}

void OpenedJobNotes::drop_folder_if_empty() {
  if (notes_fd_ < 0) return;
  // Only the folder that was opened, and only once empty: another job's note keeps it.
  const auto opened = fs::entry_of_fd(notes_fd_);
  const auto there = fs::entry_at(orvi_fd_, kNotesFolder);
  if (!opened || !there || there->inode != opened->inode || !there->same_place(*opened)) return;
  (void)::unlinkat(orvi_fd_, kNotesFolder, AT_REMOVEDIR);
}

bool note_job(const JobNotesFolder& folder, std::string_view job_id) {
  if (!is_job_note_name(job_id)) {
    log_warn("任务编号不能当记号的文件名，不记", {{"job", std::string(job_id)}});
    return false;
  }
  const std::string id(job_id);
  const auto failed = [&id] {
    log_warn("写任务记号失败", {{"job", id}, {"error", last_error_text()}});
    return false;
  };
  const Fd home(open_home(folder));
  if (home.get() < 0) return failed();
  bool made_own = false;
  bool made_notes = false;
  const Fd own(open_or_make_folder(home.get(), kOwnFolder, made_own));
  if (own.get() < 0) return failed();
  const Fd notes(open_or_make_folder(own.get(), kNotesFolder, made_notes));
  if (notes.get() < 0) return failed();
  // An empty file: there or not, never half written. Whatever stands under the name and is no
  // regular file (a link, a pipe) is not opened.
  const Fd file(::openat(notes.get(), id.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
  if (file.get() < 0) return failed();
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return failed();
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return failed();
  }
  // On disk before the work it speaks for goes on: the note, its folder, and folders made for it.
  if (::fsync(file.get()) != 0 || ::fsync(notes.get()) != 0) return failed();
  if (made_notes) (void)::fsync(own.get());
  if (made_own) (void)::fsync(home.get());
  return true;
}

std::vector<std::string> noted_jobs(const JobNotesFolder& folder) { return OpenedJobNotes(folder).ids(); }

void drop_job_note(const JobNotesFolder& folder, std::string_view job_id) {
  OpenedJobNotes notes(folder);
  notes.drop(job_id);
  notes.drop_folder_if_empty();
}

void drop_job_note_at_end(JobHandle& job, JobNotesFolder folder) {
  job.before_shown([folder = std::move(folder), id = job.id()] { drop_job_note(folder, id); });
}

bool settle_noted_job(JobCenter& center, const std::string& id, const std::string& instance_id) {
  return center.settle_interrupted_as_done(id, instance_id, [&instance_id](const JobSnapshot& job) {
    return job.instance_id == instance_id && job_kind_writes_notes(job);
  });
}

}  // namespace launcher_core::jobs
