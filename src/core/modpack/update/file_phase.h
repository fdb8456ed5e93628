// The file phase of a pack update: the staged new files go into the instance. First the earlier
// content of every file to be replaced or removed goes into the content store and the rollback
// record is written (with a marker beside it); only then are files removed and placed, and at the
// end the new baseline, the component patches and the instance record are written and the marker
// goes. A file whose content changed since the preview is left as the player's. A failure once
// files may have changed runs the record's undo at once; a crash in that window is undone at the
// next start (the marker). Blocking.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "core/instance/config.h"
#include "core/modpack/error.h"
#include "core/modpack/update/plan.h"

namespace launcher_core::modpack::update {

struct StagedPackFile {
  enum class Kind : uint8_t { Added = 0, Updated = 1, Overwritten = 2, Library = 3 };
  std::string path;                   // relative to the instance, '/' separated
  std::filesystem::path source;       // the staged copy
  std::string sha1;                   // of the staged copy
  std::optional<std::string> replaces;       // the instance file it takes the place of
  std::optional<std::string> replaces_sha1;  // that file's content when planned
  Kind kind = Kind::Added;
};

struct RemovedPackFile {
  std::string path;
  std::string sha1;  // its content when planned
};

struct PackUpdateOutcome {
  std::string instance_id;
  std::string from_version;
  std::string to_version;
  uint32_t added = 0;
  uint32_t updated = 0;
  uint32_t removed = 0;
  uint32_t player_added = 0;
  uint32_t kept = 0;
  uint32_t overwritten = 0;
  uint32_t skipped = 0;
};

// A test seam: asked before each step that changes the instance ("record", "remove", "place",
// "origin", "patches", "instance"); true stops the phase right there as a crash would (no undo).
using FilePhaseKill = std::function<bool(std::string_view step)>;

struct FilePhaseInput {
  std::string version_id;
  std::vector<StagedPackFile> staged;
  std::vector<RemovedPackFile> removals;
  std::filesystem::path game_root;
  instance::Instance instance;
  uint32_t kept = 0;
  uint32_t skipped = 0;
  std::vector<std::string> skipped_keys;  // hand-fetched files the player skipped: not in the new baseline
  const Clock* clock = nullptr;
  FilePhaseKill kill;
  // The launcher's quit, asked between the files: true stops the phase there as a kill would, its
  // marker kept, so the next start puts the instance back (a player's cancel is no quit: the phase
  // goes on to its end or its undo).
  std::function<bool()> quitting;
  std::string job_id;  // the update's job: it reads done at the next start once a kill cut it after its files
};

Result<PackUpdateOutcome, ModpackError> apply_pack_files(FilePhaseInput input, const PackUpdatePlan& plan);

}  // namespace launcher_core::modpack::update
