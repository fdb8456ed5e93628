// Installing content into an instance: prepared files (each a file name, its SHA-1, the record to
// keep for it and, for a downloaded file, the address it came from) are placed into their kind
// folders as one journalled change with one "install" history entry, so an installation happens
// completely or not at all and can be undone in one step; it leaves a timeline node. A file the instance already has with the
// same bytes is not installed again; a different file under the same name is taken into the store
// and replaced. Downloads land first in a staging folder of the content store, which
// `StagingFolder` removes whatever happens. Blocking (run it on the blocking pool).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "core/content/commit.h"
#include "core/content/records.h"
#include "core/fs/set_aside.h"

namespace launcher_core::content {

// One plan item made concrete.
struct PreparedInstall {
  std::string file_name;  // one safe segment; the enabled name in the kind folder
  std::string sha1;
  Record record;
  std::optional<std::vector<std::string>> urls;  // none: a file the store already holds
  uint64_t size = 0;
  ContentKind kind = ContentKind::Mod;
};

// A fresh folder `.staging/<32 hex>` under the store root, removed with everything in it when the
// value goes (a missing folder is no error; another failure is logged and ignored).
class StagingFolder {
 public:
  // `stopping` (the launcher quits) ends the removal between entries; the start sweep of the store
  // takes the rest.
  StagingFolder(const std::filesystem::path& store_root, std::function<bool()> stopping);
  ~StagingFolder();
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::function<bool()> stopping_;
};

void remove_staging_folder(const std::filesystem::path& folder, const std::function<bool()>& stopping);

// A staging folder named by the work it is for (`.staging/<name>`), so that retrying the same
// work fetches its failed files into it and finds the others in place: removed with everything in
// it when the value goes, unless a download failure kept it for that retry (the retried work then
// removes it when it ends). `stopping` (the launcher quits) ends the removal between entries; the
// start sweep of the store takes the rest.
class RetryStaging {
 public:
  RetryStaging(const std::filesystem::path& store_root, std::string_view name, std::function<bool()> stopping)
      : path_(store_root / ".staging" / std::string(name)), stopping_(std::move(stopping)) {}
  ~RetryStaging() {
    if (!keep_) remove_staging_folder(path_, stopping_);
  }
  RetryStaging(const RetryStaging&) = delete;
  RetryStaging& operator=(const RetryStaging&) = delete;
  const std::filesystem::path& path() const { return path_; }
  void keep_for_retry() { keep_ = true; }

 private:
  std::filesystem::path path_;
  std::function<bool()> stopping_;
  bool keep_ = false;
};

// What earlier runs left in the content store, cleared at start before any job runs: the atomic
// writer's temporaries of the store's own files (identity.json) and the copies into `objects` a
// kill cut off go now; every staging folder (`.staging` with everything in it: downloads of
// installs and updates that were cut off, failed or never retried) is set aside (fs/set_aside.h)
// so the installs of this run start a fresh one. Returns the trees to delete in the background
// (also those an earlier run set aside and did not finish deleting); nothing is swept when the
// store is a link.
std::vector<fs::SetAsideTree> set_aside_store_leftovers(const std::filesystem::path& store_root);

// staging/<kind folder>/<file name>, the download target of a prepared install (UnsafePath for a
// name that is not one safe segment).
Result<std::filesystem::path, ContentError> staged_file_path(const std::filesystem::path& staging,
                                                             const PreparedInstall& install);

struct InstallOptions {
  const Clock* clock = nullptr;  // system clock when null
  CommitOptions commit;
};

// Rolls back an unfinished earlier change, then places every prepared install (a downloaded one
// from `staging`, the others from the store) in one change with the history entry "install".
// Returns the number of files placed (0: nothing was committed).
Result<size_t, ContentError> install_content_files(const ContentPaths& paths, const std::vector<PreparedInstall>& batch,
                                                   const std::filesystem::path& staging,
                                                   const InstallOptions& options = {});

}  // namespace launcher_core::content
