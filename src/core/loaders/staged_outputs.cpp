#include "core/loaders/staged_outputs.h"

#include "core/fs/atomic.h"
#include "core/fs/remove_tree.h"
#include "core/fs/stage.h"
#include "core/loaders/processors.h"

namespace launcher_core::loaders {

namespace stdfs = std::filesystem;
using install::InstallError;

namespace {

// The place a processor names, without a trailing separator.
stdfs::path place_of(const std::string& output) {
  stdfs::path place = stdfs::path(output).lexically_normal();
  if (place.filename().empty() && place.has_parent_path()) place = place.parent_path();
  return place;
}

bool staged_here(const stdfs::path& place, const stdfs::path& work) {
  return place.is_absolute() && !path_within(place, work);
}

}  // namespace

StagedOutputs::~StagedOutputs() {
  for (auto& f : files_) {
    std::error_code ec;
    stdfs::remove(f.staged, ec);
    if (!ec) f.note.settle();
  }
  // A folder staged inside its place is removed within the place (which may be reached through a
  // link); what a kill or a stop leaves there keeps its record for the next start.
  for (auto& f : folders_)
    if (fs::remove_tree(f.staged, {.within = f.place, .stopping = stopping_}).removed()) f.note.settle();
}

std::string StagedOutputs::told_file(const std::string& output, const stdfs::path& work) {
  const stdfs::path place = place_of(output);
  if (!staged_here(place, work)) return output;
  for (const auto& f : files_)
    if (f.place == place) return f.staged.string();
  stdfs::path beside = fs::atomic::temp_path_for(place);
  beside += place.extension();
  files_.push_back({place, beside, fs::OwnWork::note(own_, beside)});
  return beside.string();
}

Result<std::string, InstallError> StagedOutputs::told_folder(const std::string& output, const stdfs::path& work) {
  const stdfs::path place = place_of(output);
  if (!staged_here(place, work)) return output;
  const std::string tail = output.ends_with('/') ? "/" : "";
  for (const auto& f : folders_)
    if (f.place == place) return f.staged.string() + tail;
  // Inside the place itself, not beside it: the place may be a link to another file system, and
  // a rename never crosses one.
  stdfs::path inside = fs::atomic::temp_path_for(place / place.filename());
  Staged staged{place, inside, fs::OwnWork::note(own_, inside)};
  std::error_code ec;
  stdfs::create_directories(inside, ec);
  if (ec) {
    std::error_code seen;
    if (!stdfs::exists(stdfs::symlink_status(inside, seen))) staged.note.settle();
    return err(InstallError::io_error(inside, ec));
  }
  folders_.push_back(std::move(staged));
  return inside.string() + tail;
}

stdfs::path StagedOutputs::written(const std::string& path) const {
  const stdfs::path place = stdfs::path(path).lexically_normal();
  for (const auto& f : files_)
    if (f.place == place) return f.staged;
  for (const auto& f : folders_)
    if (path_within(place, f.place)) return f.staged / place.lexically_relative(f.place);
  return place;
}

Status<InstallError> StagedOutputs::move_into_place(const std::string& name) {
  for (auto& [place, beside, note] : files_) {
    std::error_code ec;
    if (!stdfs::is_regular_file(beside, ec))
      return err(InstallError::installer("处理器 " + name + " 没有生成 " + place.string(), ""));
    if (auto moved = fs::atomic::rename_with_retry(beside, place)) return err(InstallError::io_error(place, moved));
    note.settle();
  }
  for (const auto& [place, inside, note] : folders_) {
    // Listed first, then moved: the walk never meets a folder that is changing under it. Links
    // the run left are not followed and not moved.
    std::vector<stdfs::path> made;
    std::error_code ec;
    for (auto it = stdfs::recursive_directory_iterator(inside, ec); !ec && it != stdfs::recursive_directory_iterator();
         it.increment(ec))
      if (it->symlink_status(ec).type() == stdfs::file_type::regular) made.push_back(it->path());
    if (ec) return err(InstallError::io_error(inside, ec));
    for (const auto& file : made) {
      const stdfs::path target = place / file.lexically_relative(inside);
      stdfs::create_directories(target.parent_path(), ec);
      if (ec) return err(InstallError::io_error(target.parent_path(), ec));
      // A folder inside the place may be a mount of its own: its files are staged on it first.
      if (auto moved = fs::move_file_onto(file, target)) return err(InstallError::io_error(target, moved));
    }
  }
  return ok_unit();
}

}  // namespace launcher_core::loaders
