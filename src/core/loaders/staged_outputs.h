// The outputs a processor writes into the game directory, each told to it as a place beside its
// own and moved in once the run is checked, so a running game that has an old library open keeps
// reading the old file, whatever the run writes. A file is told as a file beside it (same folder,
// ".<name>.<32 hex>.tmp" and the file's extension); a folder as a new folder inside it
// ("<folder>/.<folder's name>.<32 hex>.tmp"), whose files are renamed one by one into the folder:
// staged where the target is, so the renames stay on the target's own file system even when the
// folder is a link to another disk; a file whose folder inside it is a mount of its own is copied
// to a stage beside its place on that mount first (fs/stage.h). Each staged place is recorded in
// the launcher's ledger of its own work (fs/own_work.h) before the processor is told it, and the
// record goes once the place is moved in or removed. Whatever is left staged goes with the
// object; what a kill or a stopped removal leaves, the next start takes at once by its record (a
// staging it cannot tell as its own waits for the age rule: fs/leftovers.h).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "core/fs/own_work.h"
#include "core/install/error.h"

namespace launcher_core::loaders {

class StagedOutputs {
 public:
  // `stopping` (the launcher quits) ends the removal of a staged folder between entries; the
  // start's sweep takes the rest (fs/leftovers.h).
  explicit StagedOutputs(std::function<bool()> stopping = {}, fs::OwnWork* own = nullptr)
      : stopping_(std::move(stopping)), own_(own) {}
  StagedOutputs(const StagedOutputs&) = delete;
  StagedOutputs& operator=(const StagedOutputs&) = delete;
  ~StagedOutputs();

  // The path the processor is told for the file `output`: itself for one of the work folder.
  std::string told_file(const std::string& output, const std::filesystem::path& work);
  // The path the processor is told for the folder `output`: a new empty folder inside it (the
  // folder is made when missing); itself for one of the work folder. A trailing separator is kept
  // as given.
  Result<std::string, install::InstallError> told_folder(const std::string& output, const std::filesystem::path& work);
  // Where the run wrote what belongs at `path`.
  std::filesystem::path written(const std::string& path) const;
  // Every told file must be there; every file of a told folder is renamed into the folder.
  Status<install::InstallError> move_into_place(const std::string& name);

 private:
  struct Staged {
    std::filesystem::path place;
    std::filesystem::path staged;  // a file beside the place, or a folder inside it
    fs::OwnWork::Note note;
  };
  std::vector<Staged> files_;
  std::vector<Staged> folders_;
  std::function<bool()> stopping_;
  fs::OwnWork* own_;
};

}  // namespace launcher_core::loaders
