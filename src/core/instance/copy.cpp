/*
 * Makes a new instance by copying a folder into a staging folder and publishing it with a single
 * rename, and also moves instances to the recycle bin. copy_instance prepares the new record and
 * passes a hook that writes it; copy_folder_to_new_instance lists the source, copies the files,
 * runs the hook, sets the folder modes and renames. That order matters: the hook writes before
 * folders may turn read-only, and only the top folder's mode waits until after the rename. A
 * failure before the rename removes the staging folder, and copies left behind by a killed process
 * are found later by their name prefix.
 */
#include "core/instance/copy.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/error_of.h"
#include "base/log.h"
#include "base/uuid.h"
#include "base/fd.h"
#include "core/fs/atomic.h"
#include "core/fs/beneath.h"
#include "core/fs/remove_tree.h"
#include "core/fs/stage.h"
#include "core/external/launcher.h"
#include "core/instance/naming.h"
#include "core/instance/notes.h"
#include "core/jobs/job_notes.h"
#include "core/text/rules.h"
#include "core/text/unicode.h"
#include "platform/trash.h"

namespace launcher_core::instance::copy {
namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kCopyTarget = "launcher_core::instance::copy";

// Case is ignored, but only `name` is lowered here: the entries of `extra_lower` must arrive in
// lower case, as collect_copy_files prepares them.
bool skipped_top_level(const std::string& name, bool include_worlds, const std::vector<std::string>& extra_lower) {
  static const char* const kAlways[] = {"logs", "debug", ".cache", ".fabric", "downloads", ".mixin.out",
                                        "screenshots", "crash-reports"};
  const std::string lower = text::to_lower_full(name);
  for (const char* n : kAlways)
    if (lower == n) return true;
  // A prefix match, so "Natives-linux" is left out as well as "natives".
  if (lower.starts_with("natives")) return true;
  for (const auto& extra : extra_lower)
    if (lower == extra) return true;
  // Both folders follow the worlds choice: without worlds, their backups stay behind too.
  if (!include_worlds && (lower == "saves" || lower == "backups")) return true;
  return false;
}

// Names are matched in their exact case here, unlike at the top level. instance.json stays behind
// because copy_instance writes a new record through its hook.
bool skipped_in_own_folder(const std::string& name, bool include_worlds) {
  static const char* const kAlways[] = {"backups", "launches", "history.json", "backups.json",
                                        "journal.json", "instance.json", "world-restore.json", "job-notes"};
  for (const char* n : kAlways)
    if (name == n) return true;
  return !include_worlds && (name == "world-notes.json" || name == "covers");
}

// The depth of the entry picks the rules, and `segments` must not be empty. The children of a
// skipped folder never get here, because the walk does not enter that folder.
bool skipped(const std::vector<std::string>& segments, bool include_worlds, const std::vector<std::string>& extra_lower) {
  if (segments.size() == 1) return skipped_top_level(segments[0], include_worlds, extra_lower);
  // The launcher's own folders beside the worlds are no worlds (a restore's or a placement's work,
  // a world set aside while it is removed): a copy carries none of them.
  if (segments.size() == 2 && text::to_lower_full(segments[0]) == "saves" && segments[1].starts_with(".qorn-")) return true;
  if (segments.size() == 2 && segments[0] == kOwnFolder && skipped_in_own_folder(segments[1], include_worlds)) {
    return true;
  }
  // Applies at any depth below saves, for example saves/World/session.lock; a single segment has
  // already returned above.
  return text::rules::iequals_ascii(segments.back(), "session.lock") && text::to_lower_full(segments[0]) == "saves";
}

// Lets the kernel copy the data and falls back to read and write when it cannot. Both ways use and
// advance the descriptors' own offsets, so the fallback goes on exactly where copy_file_range
// stopped and nothing is copied twice.
std::error_code copy_contents(int in, int out) {
  bool plain = false;
  for (;;) {
    if (!plain) {
      // One call asks for up to 1 GiB and may copy less; the loop repeats until 0 reports the end
      // of the file.
      ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
      if (n > 0) continue;
      if (n == 0) return {};
      if (errno == EINTR) continue;
      // These four codes can mean that this pair of files or this kernel does not support the
      // call; other errors are real failures and end the copy.
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return errno_code();
      plain = true;
    }
    char buf[1 << 16];
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_code();
    }
    if (n == 0) return {};
    // write may take only part of the buffer: if 40000 of 65536 bytes go out, the next round
    // starts at offset 40000 and sends the remaining 25536.
    for (ssize_t off = 0; off < n;) {
      ssize_t w = ::write(out, buf + off, static_cast<size_t>(n - off));
      if (w < 0) {
        if (errno == EINTR) continue;
        return errno_code();
      }
      off += w;
    }
  }
}

// Copies one listed file; the failure and the path it concerns.
std::optional<std::pair<stdfs::path, std::error_code>> copy_one(int source_fd, const stdfs::path& source,
                                                                 const stdfs::path& staging, const CopiedFile& f) {
  const stdfs::path dest = join_components(staging, f.segments);
  // Below the held stage nothing on the way is reached through a link (fs/beneath.h).
  if (const std::error_code ec = fs::beneath::make_folders(dest.parent_path())) return std::pair{dest.parent_path(), ec};
  // Used only to name the file in errors; the file itself is opened relative to `source_fd`.
  const stdfs::path origin = join_components(source, f.segments);
  // Every file opened without following any link on the way below the source folder; a folder the
  // player mounted in their instance is read as it is.
  auto in = fs::beneath::open_at(source_fd, join_components({}, f.segments), O_RDONLY | O_NONBLOCK, 0,
                                 {.cross_mounts = true});
  if (!in) return std::pair{origin, in.error()};
  // The listing may be outdated by now, so the type is checked on the opened descriptor.
  // O_NONBLOCK keeps the open from hanging if a pipe has taken the file's place.
  struct stat st {};
  if (::fstat(in.value().get(), &st) != 0) return std::pair{origin, errno_code()};
  if (!S_ISREG(st.st_mode)) return std::pair{origin, std::make_error_code(std::errc::invalid_argument)};
  // The flag was needed only for the open and is cleared so that the copy reads in the ordinary
  // blocking way.
  const int flags = ::fcntl(in.value().get(), F_GETFL);
  if (flags >= 0) ::fcntl(in.value().get(), F_SETFL, flags & ~O_NONBLOCK);
  // O_EXCL refuses to write into a file that is already there. The mask keeps the plain permission
  // bits and drops setuid, setgid and sticky.
  auto out = fs::beneath::open(dest, O_WRONLY | O_CREAT | O_EXCL, st.st_mode & 0777);
  if (!out) return std::pair{dest, out.error()};
  if (auto e = copy_contents(in.value().get(), out.value().get())) return std::pair{origin, e};
  // Closed by hand because some file systems report a write error only at close; release() gives
  // up ownership first, so the descriptor is not closed twice.
  if (::close(out.value().release()) != 0) return std::pair{dest, errno_code()};
  return std::nullopt;
}

// Each folder of the copy takes its source folder's permission bits once everything is written in
// it (the launcher's own files included), deepest first, so a read-only folder of the player's is
// read-only in the copy too while the copy was written through a folder its owner could write.
// The copy's top takes its mode once it is in place (`keep_top_mode`): a read-only folder cannot
// be moved to another parent.
std::optional<std::pair<stdfs::path, std::error_code>> keep_folder_modes(int source_fd, const stdfs::path& source,
                                                                         const stdfs::path& staging,
                                                                         const std::vector<CopiedFile>& files) {
  // Collects every folder above a copied file once: saves/W/level.dat yields {saves} and {saves,
  // W}. Depth starts at 1, so the top folder is not among them.
  std::set<std::vector<std::string>> folders;
  for (const auto& f : files)
    for (size_t depth = 1; depth < f.segments.size(); ++depth)
      folders.emplace(f.segments.begin(), f.segments.begin() + static_cast<std::ptrdiff_t>(depth));
  std::vector<std::vector<std::string>> deepest_first(folders.begin(), folders.end());
  // A parent may lose its search permission with its new mode, after which the folders below it
  // could no longer be opened.
  std::ranges::stable_sort(deepest_first, [](const auto& a, const auto& b) { return a.size() > b.size(); });
  for (const auto& segments : deepest_first) {
    auto in = fs::beneath::open_at(source_fd, join_components({}, segments), O_RDONLY | O_DIRECTORY, 0, {.cross_mounts = true});
    if (!in) return std::pair{join_components(source, segments), in.error()};
    struct stat st {};
    if (::fstat(in.value().get(), &st) != 0) return std::pair{join_components(source, segments), errno_code()};
    const stdfs::path dest = join_components(staging, segments);
    // The mode is set through a descriptor, so it lands on the very folder that was opened and not
    // on whatever the path names a moment later.
    auto out = fs::beneath::open(dest, O_RDONLY | O_DIRECTORY);
    if (!out) return std::pair{dest, out.error()};
    if (::fchmod(out.value().get(), st.st_mode & 0777) != 0) return std::pair{dest, errno_code()};
  }
  return std::nullopt;
}

// Called after the rename, on the published folder. O_NOFOLLOW makes the open fail if the target
// has become a link, so the mode of some other folder is not changed.
std::error_code keep_top_mode(int source_fd, const stdfs::path& target) {
  struct stat st {};
  if (::fstat(source_fd, &st) != 0) return errno_code();
  const Fd top(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!top.ok()) return errno_code();
  return ::fchmod(top.get(), st.st_mode & 0777) == 0 ? std::error_code{} : errno_code();
}

// Any failure of stat counts as absent, so a link that points nowhere does too.
bool exists_following(const stdfs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

}  // namespace

CopyError CopyError::from_instance(InstanceError e) {
  return error_of<CopyError>(Kind::Instance, &CopyError::instance, std::move(e));
}
CopyError CopyError::unsafe_path(paths::SafePathError e) {
  return error_of<CopyError>(Kind::UnsafePath, &CopyError::unsafe, std::move(e));
}
CopyError CopyError::not_found() {
  return error_of<CopyError>(Kind::NotFound);
}
CopyError CopyError::taken(std::string id) {
  return error_of<CopyError>(Kind::Taken, &CopyError::text, std::move(id));
}
CopyError CopyError::cancelled() {
  return error_of<CopyError>(Kind::Cancelled);
}
CopyError CopyError::link(stdfs::path p) {
  return error_of<CopyError>(Kind::Link, &CopyError::path, std::move(p));
}
CopyError CopyError::io(stdfs::path p, std::error_code ec) {
  // A path in the held stage folder by its real path: the error outlives the hold.
  return error_of<CopyError>(Kind::Io, &CopyError::path, fs::named_path(p), &CopyError::source, ec);
}
CopyError CopyError::stage(stdfs::path p, std::error_code ec) {
  return error_of<CopyError>(Kind::Stage, &CopyError::path, std::move(p), &CopyError::source, ec);
}
// The record is written inside the stage, so a link met on the way there means the stage was
// tampered with and is reported as Stage; other write failures stay instance errors.
CopyError CopyError::record_not_written(fs::atomic::JsonWriteError e) {
  if (e.kind == fs::atomic::JsonWriteError::Kind::Io && fs::beneath::met_link(e.source))
    return stage(fs::named_path(e.path), e.source);
  return from_instance(InstanceError::write_failed(std::move(e)));
}
CopyError CopyError::trash(std::string description) {
  return error_of<CopyError>(Kind::Trash, &CopyError::text, std::move(description));
}

std::string CopyError::to_string() const {
  switch (kind) {
    case Kind::Instance: return instance.to_string();
    case Kind::UnsafePath: return unsafe.to_string();
    case Kind::NotFound: return "找不到这个实例";
    case Kind::Taken: return "已经有一个叫「" + text + "」的实例了";
    case Kind::Cancelled: return "已取消";
    case Kind::Io: return "文件操作失败：" + fs::display_path(path);
    case Kind::Trash: return "移到回收站失败：" + text;
    case Kind::Link: return "这个文件夹是指向别处的符号链接，不会跟着它复制：" + fs::display_path(path);
    case Kind::Stage: return "启动器的暂存文件夹被换成了链接或挂载点：" + fs::display_path(path);
  }
  return text;
}

// The remaining kinds already say everything in to_string and return no causes.
std::vector<std::string> CopyError::causes() const {
  if (kind == Kind::Instance) return instance.causes();
  if (kind == Kind::Io || kind == Kind::Stage) return {source.message()};
  return {};
}

// An empty base gives a relative path, {saves, W} becoming saves/W, which is the form open_at
// needs below a folder descriptor. Segments must be single names, since an absolute one would
// replace the base.
stdfs::path join_components(const stdfs::path& base, const std::vector<std::string>& segments) {
  stdfs::path p = base;
  for (const auto& s : segments) p /= s;
  return p;
}

// Walks the tree with a stack of its own instead of recursion, so deep nesting does not use up the
// call stack. Only files are listed: a folder without any copied file does not appear in the copy.
Result<CopyListing, CopyError> collect_copy_files(const stdfs::path& source, bool include_worlds,
                                                  const std::vector<std::string>& extra_names) {
  // The folder itself is never a way out: a link (a game folder linked to the home) is refused,
  // and every entry below is looked at without following links.
  struct stat top {};
  // When lstat itself fails, for instance on a missing folder, the walk goes on and the
  // directory_iterator below reports the error.
  if (::lstat(source.c_str(), &top) == 0 && S_ISLNK(top.st_mode)) return err(CopyError::link(source));
  std::vector<std::string> extra_lower;
  for (const auto& n : extra_names) extra_lower.push_back(text::to_lower_full(n));
  CopyListing listing;
  std::vector<std::pair<stdfs::path, std::vector<std::string>>> stack{{source, {}}};
  while (!stack.empty()) {
    auto [dir, segments] = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    stdfs::directory_iterator it(dir, ec);
    // A folder that cannot be opened fails the whole listing, so the copy does not silently lack
    // its contents.
    if (ec) return err(CopyError::io(dir, ec));
    for (const stdfs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) return err(CopyError::io(dir, ec));
      const stdfs::path& path = it->path();
      const std::string name = path.filename().native();
      if (!text::is_valid_utf8(name)) {
        log::warn(kCopyTarget, "文件名不是有效的文字，跳过", {{"path", fs::display_path(path)}});
        continue;
      }
      std::vector<std::string> child = segments;
      child.push_back(name);
      // Decided before the entry is examined, so a link with a skipped name is not reported among
      // the links left out.
      if (skipped(child, include_worlds, extra_lower)) continue;
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0) return err(CopyError::io(dir, errno_code()));
      if (S_ISLNK(st.st_mode)) {
        log::warn(kCopyTarget, "符号链接不复制", {{"path", fs::display_path(path)}});
        // Kept relative to the source and joined with '/', such as config/extra;
        // links_left_out_notice tells top-level links by the missing slash.
        std::string below;
        for (const auto& segment : child) below += (below.empty() ? "" : "/") + segment;
        listing.links.push_back(std::move(below));
        continue;
      }
      if (S_ISDIR(st.st_mode)) {
        stack.emplace_back(path, std::move(child));
      } else if (S_ISREG(st.st_mode)) {
        // The size serves only the progress totals. Copying reads to the end of the file, whatever
        // its length is by then.
        listing.files.push_back(CopiedFile{std::move(child), static_cast<uint64_t>(st.st_size)});
      }
      // Sockets, pipes and devices are not game files and are not copied.
    }
  }
  return listing;
}

// A linked worlds folder gets a sentence of its own, since the copy then has no worlds at all; the
// other links share one list. For {saves, config/extra} two parts are joined, and no links give
// nullopt.
std::optional<ShownText> links_left_out_notice(const std::vector<std::string>& links) {
  std::vector<ShownText> parts;
  std::vector<std::string> others;
  for (const auto& link : links) {
    // Only the top-level folder counts, so config/saves goes to the shared list.
    if (link.find('/') == std::string::npos && text::to_lower_full(link) == "saves") {
      parts.push_back(shown_text("存档文件夹 " + link + " 是指向别处的链接，链接不复制：这份副本里没有存档",
                                 "jobText.notice.copyWorldsLinked", {{"folder", link}}));
    } else {
      others.push_back(link);
    }
  }
  if (!others.empty())
    parts.push_back(listed_text("这些是指向别处的链接，链接不复制，副本里没有它们：", "jobText.notice.copyLinksLeftOut",
                                "names", others));
  if (parts.empty()) return std::nullopt;
  if (parts.size() == 1) return std::move(parts.front());
  return joined_text(parts, JoinStyle::List);
}

// `cancelled`, `progress` and `before_publish` may be empty. The hook receives the staging path
// and can still refuse the copy by returning an error, which is passed on unchanged.
Result<CopyDone, CopyError> copy_folder_to_new_instance(const stdfs::path& root, std::string_view new_id,
                                                        const stdfs::path& source, bool include_worlds,
                                                        const std::vector<std::string>& extra_names,
                                                        const CancelCheck& cancelled, const ProgressSink& progress,
                                                        const BeforePublish& before_publish,
                                                        const std::function<bool()>& stopping, fs::OwnWork* own) {
  auto target = paths::instance_dir(root, new_id);
  if (!target) return err(CopyError::unsafe_path(target.error()));
  // An early answer before any work is done; the name is checked again just before the rename,
  // because a long copy leaves time for it to be taken.
  if (exists_following(target.value())) return err(CopyError::taken(std::string(new_id)));
  std::error_code ec;
  // Has to exist before the stage is chosen, since the stage is picked to lie on the same mount.
  stdfs::create_directories(root / "instances", ec);
  if (ec) return err(CopyError::io(root / "instances", ec));
  auto listed = collect_copy_files(source, include_worlds, extra_names);
  if (!listed) return err(listed.error());
  const auto& files = listed.value().files;

  CopyProgress report;
  report.files_total = files.size();
  for (const auto& f : files) report.bytes_total += f.size;
  // A first report with nothing done yet makes the totals known before the first file.
  if (progress) progress(report);

  // On the mount `instances` lies on (a link to another disk, a mount point): the one rename below
  // never crosses one.
  // Held open as the launcher's own folder: a link or a mount put there, before or during the
  // copy, never receives it.
  fs::HeldStage held;
  if (const std::error_code refused = fs::hold_stage_folder(root / ".qorn-tmp", root / "instances", held)) {
    // The hold failed, so the folder's name is worked out separately for the message.
    const stdfs::path named = fs::stage_folder_for(root / ".qorn-tmp", root / "instances");
    // Only a link or a mount found there is the folder taken; one that cannot be made (a full
    // disk, no permission) is the copy's own file failure.
    if (fs::stage_taken(refused)) return err(CopyError::stage(named, refused));
    return err(CopyError::io(named, refused));
  }
  const stdfs::path& stage = held.path();
  // is_copy_staging_name recognizes leftovers by this prefix, so both must change together. The
  // fresh UUID keeps copies that run at the same time apart.
  const stdfs::path staging = stage / ("copy-" + uuid::new_hyphenated());
  // Every failure from here on leaves through this lambda, so that a single place below cleans up
  // the staging folder.
  auto run = [&]() -> Status<CopyError> {
    Fd source_fd;
    if (!files.empty()) {
      // Opened once and used for all files: if the source path is renamed or replaced during the
      // copy, reading stays with the folder opened here. O_NOFOLLOW refuses a link that took its
      // place after the listing.
      source_fd = Fd(::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!source_fd.ok()) return err(CopyError::io(source, errno_code()));
    }
    for (const auto& f : files) {
      // Asked between files only, so a large file is finished before a cancel takes effect.
      if (cancelled && cancelled()) return err(CopyError::cancelled());
      if (auto failure = copy_one(source_fd.get(), source, staging, f)) {
        // A link met below the stage: something else took a folder the copy made there.
        if (fs::below_hold(failure->first) && fs::beneath::met_link(failure->second)) return err(CopyError::stage(held.named(failure->first), failure->second));
        return err(CopyError::io(failure->first, failure->second));
      }
      report.bytes_done += f.size;
      report.files_done += 1;
      if (progress) progress(report);
    }
    // With no files to copy, nothing has created the staging folder yet, and the hook and the
    // rename both need it.
    if (const std::error_code mk = fs::beneath::make_folders(staging)) {
      if (fs::beneath::met_link(mk)) return err(CopyError::stage(held.named(staging), mk));
      return err(CopyError::io(staging, mk));
    }
    if (before_publish) {
      // Must come before keep_folder_modes: once a folder is read-only, the hook could not create
      // its files in it.
      if (auto finished = before_publish(staging); !finished) return finished;
    }
    if (!files.empty()) {
      if (auto failure = keep_folder_modes(source_fd.get(), source, staging, files))
        return err(CopyError::io(failure->first, failure->second));
    }
    if (exists_following(target.value())) return err(CopyError::taken(std::string(new_id)));
    // NoReplace covers the gap between the check above and the rename: a target that appears in
    // between is reported as taken, not overwritten.
    const fs::FolderMove move{.how = fs::FolderRename::NoReplace, .own = own, .stopping = stopping};
    if (const std::error_code moved = fs::rename_folder(staging, target.value(), move)) {
      // A stop during the rename ends as the same Cancelled error as a cancel between files.
      if (moved == std::errc::operation_canceled) return err(CopyError::cancelled());
      if (moved == std::errc::file_exists || moved == std::errc::directory_not_empty)
        return err(CopyError::taken(std::string(new_id)));
      if (fs::beneath::met_link(moved)) return err(CopyError::stage(held.named(staging), moved));
      return err(CopyError::io(target.value(), moved));
    }
    // The descriptor stays unopened when no file was listed, and the top folder then keeps the
    // mode it was created with.
    if (source_fd.ok()) {
      // Only a warning, because the instance is already published; an error here would report a
      // failed copy although the instance exists.
      if (const std::error_code kept = keep_top_mode(source_fd.get(), target.value()))
        log::warn(kCopyTarget, "复制好的实例文件夹没能保留原来的权限", {{"dir", fs::display_path(target.value())}, {"error", kept.message()}});
    }
    return ok_unit();
  };
  auto done = run();
  if (!done) {
    // A failed cleanup is logged and the copy's own error is still returned. What remains keeps
    // its "copy-" name and can be found by set_aside_unfinished_copies.
    if (const auto rm = fs::remove_tree(staging, {.within = stage, .stopping = stopping, .own_copy = true}); rm.error)
      log::warn(kCopyTarget, "清理复制到一半的文件失败",
                {{"error", rm.error.message()}, {"dir", fs::display_path(held.named(staging))}});
    return err(std::move(done).error());
  }
  log::info(kCopyTarget, "文件夹已复制成实例",
            {{"to", std::string(new_id)},
             {"files", std::to_string(report.files_total)},
             {"bytes", std::to_string(report.bytes_total)},
             {"worlds", include_worlds ? "true" : "false"},
             {"links", std::to_string(listed.value().links.size())}});
  return CopyDone{std::move(listed.value().links)};
}

// The source's record must exist and be readable. Folder and record go out together through
// copy_folder_to_new_instance; only the notes of a linked source are added afterwards.
Result<CopiedInstance, CopyError> copy_instance(const stdfs::path& root, const CopyRequest& request,
                                                const CancelCheck& cancelled, const ProgressSink& progress,
                                                const Clock& clock) {
  auto loaded = load_instance_config(root, request.source_id);
  if (!loaded) return err(CopyError::from_instance(loaded.error()));
  if (!loaded.value()) return err(CopyError::not_found());
  const Instance& source = *loaded.value();

  stdfs::path folder;
  std::vector<std::string> extra;
  // A linked instance keeps its game files outside instances/<id>, so they are read from the
  // link's folder, and names belonging to the other launcher are left out in addition to the usual
  // ones.
  if (source.config.link) {
    folder = source.config.link->game_dir;
    extra = external::launcher_own_names(source.config.link->version);
  } else {
    auto dir = paths::instance_dir(root, source.id);
    if (!dir) return err(CopyError::unsafe_path(dir.error()));
    folder = dir.value();
  }
  InstanceConfig record = source.config;
  record.name = std::string(text::trim(request.name));
  // The emptied id is derived again below: with no loader and game version 1.20.1 it becomes
  // 1.20.1. An unlinked source keeps a stored id.
  if (record.link) record.version_id.clear();
  // The new creation time puts the copy first in list_instances, ahead of older instances. Group,
  // cover, overrides and pack source are carried over unchanged.
  record.created_at = static_cast<double>(clock.now_unix_ms());
  record.last_played.reset();
  record.pinned_at.reset();
  record.link.reset();
  record.format = kInstanceFormat;
  // Runs last among the edits because it reads the fields above; from here on the record names its
  // version explicitly.
  record.version_id = instance_version_id(record);
  // The record is written into the staging folder, so the rename publishes folder and record at
  // once: a kill at any moment leaves either no instance or a whole one.
  auto write_record = [&record, &request](const stdfs::path& staging) -> Status<CopyError> {
    // The job is noted in the staging folder too, so the note is published by the same rename as
    // the record.
    if (!request.job_id.empty()) jobs::note_job(jobs::instance_job_notes(staging), request.job_id);
    auto saved = write_instance_config(staging / std::string(kOwnFolder) / std::string(kConfigFileName), record);
    if (!saved) return err(CopyError::record_not_written(saved.error()));
    return ok_unit();
  };
  auto copied = copy_folder_to_new_instance(root, request.new_id, folder, request.include_worlds, extra, cancelled,
                                            progress, write_record, request.stopping, request.own);
  if (!copied) return err(copied.error());
  CopiedInstance written{Instance{request.new_id, record}, std::move(copied.value().links_left_out)};

  // These notes are stored under the instance id, not in the linked game folder, so the file copy
  // did not bring them along. They are written by the new id and therefore need the published
  // instance; failing to save them only costs a warning.
  if (source.config.link) {
    auto notes = read_instance_notes(root, source.id);
    if (notes && !notes.value().empty()) {
      if (auto saved = write_instance_notes(root, request.new_id, notes.value()); !saved) {
        log::warn(kCopyTarget, "复制关联实例笔记失败",
                  {{"error", saved.error().to_string()}, {"from", source.id}, {"to", request.new_id}});
      }
    }
  }
  log::info(kCopyTarget, "实例已复制", {{"from", source.id}, {"to", request.new_id}});
  return written;
}

bool is_copy_staging_name(std::string_view old_name) { return old_name.starts_with("copy-"); }

// Gathers unfinished copies from both possible stages and returns them set aside; the caller
// decides what happens to the trees. `instances` may be null, and then only the work folder is
// searched.
std::vector<fs::SetAsideTree> set_aside_unfinished_copies(const stdfs::path& root, const fs::HeldFolder* instances) {
  std::vector<fs::SetAsideTree> trees;
  // The work folder, and the stage inside `instances` as the caller holds it.
  std::vector<fs::HeldFolderRef> stages{fs::hold_folder(root / ".qorn-tmp")};
  if (instances) stages.push_back(fs::hold_folder_in(*instances, std::string(fs::kStageFolderName)));
  for (const auto& tmp : stages) {
    // A stage that could not be held gives an empty reference and is passed over.
    if (!tmp) continue;
    auto earlier = fs::set_aside_in(tmp, [](std::string_view) { return kUnfinishedCopyRemoval; });
    // The stage also serves other work, so of the trees set aside earlier only those that began as
    // copies are kept.
    std::erase_if(earlier, [](const fs::SetAsideTree& t) { return !is_copy_staging_name(t.folder.filename().string()); });
    std::move(earlier.begin(), earlier.end(), std::back_inserter(trees));
    // Then the copies that still carry their staging name are set aside; one for which that fails
    // is left out of the result.
    for (const auto& name : tmp->names())
      if (is_copy_staging_name(name))
        if (auto aside = fs::set_aside(tmp, name, kUnfinishedCopyRemoval)) trees.push_back(std::move(*aside));
  }
  return trees;
}

// Needs a readable record, so a folder that is no instance is answered with NotFound and stays
// where it is.
Status<CopyError> move_instance_to_recycle_bin(const stdfs::path& root, std::string_view id) {
  auto loaded = load_instance_config(root, id);
  if (!loaded) return err(CopyError::from_instance(loaded.error()));
  if (!loaded.value()) return err(CopyError::not_found());
  // For a linked instance too this is instances/<id>; the game folder the link points to is not
  // what gets moved.
  auto dir = paths::instance_dir(root, id);
  if (!dir) return err(CopyError::unsafe_path(dir.error()));
  if (auto moved = launcher_platform::trash::move_to_trash(dir.value()); !moved) {
    return err(CopyError::trash(moved.error()));
  }
  log::info(kCopyTarget, "实例已移到回收站", {{"instance", std::string(id)}});
  return ok_unit();
}

}  // namespace launcher_core::instance::copy
