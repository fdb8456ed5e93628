// Undoing the last pack update of an instance from its rollback record: the files the update
// created go into the content store and out of the instance, the files it replaced or removed come
// back out of the store, then the earlier baseline, component patches and instance record fields.
// Every path and every needed store object is checked before anything changes; a rollback stopped
// half-way can simply run again. The same undo settles an update that a crash interrupted: the
// file phase leaves a marker beside the record while it changes files, and the next start rolls
// back every instance that still has one. A rollback writes the same marker before it starts, so a
// rollback cut short is finished by the same start-up step. What a cut write left beside a file
// the record names (the atomic writer's temporary file, a store copy's part) goes with the undo.
// Blocking.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "core/instance/config.h"
#include "core/modpack/error.h"
#include "core/modpack/update/file_phase.h"
#include "core/modpack/update/records.h"
#include "core/modpack/update/rollback_record.h"

namespace launcher_core::modpack::update {

struct UndoCounts {
  uint32_t restored = 0;
  uint32_t removed = 0;
};

// The timeline summary of an update, before the new pack version ("更新整合包至 1.1.0").
inline constexpr std::string_view kPackUpdateSummary = "更新整合包至 ";

// <instance dir>/Orvi/pack-update-applying: there while the file phase changes files.
std::filesystem::path pack_update_marker_path(const std::filesystem::path& instance_dir);
// What the marker holds: the time and target version of the record it was written for.
std::string pack_update_marker_text(const PackRollbackRecord& record);

// Whether the undo can run: every path is safe and outside the launcher's folders and `saves`,
// and every old file it brings back is in the store. Nothing changes.
Status<ModpackError> check_pack_undo(const std::filesystem::path& game_root, const std::filesystem::path& instance_dir,
                                     const PackRollbackRecord& record);

// Steps of the undo on a loaded record: checks, added files away, old files back, baseline,
// patches, instance record (under `game_root`/instances/<id>, skipped when it is missing), then the
// record and the marker are removed.
Result<UndoCounts, ModpackError> undo_pack_update(const std::filesystem::path& game_root, const std::string& instance_id,
                                                  const std::filesystem::path& instance_dir,
                                                  const PackRollbackRecord& record, const FilePhaseKill& kill = {});

// The whole rollback of an instance (not linked) with its timeline node: Invalid "这个实例没有可回滚的
// 整合包更新记录" without a record, the reader's error for a damaged one; a record naming a path
// outside the pack's files is refused before anything moves. `kill` (tests) is asked after each
// step ("marker", "away", "back", "origin", "patches", "instance", "record") and stops there as a
// crash would.
Result<PackRollbackOutcome, ModpackError> rollback_pack_update(const std::filesystem::path& game_root,
                                                               const instance::Instance& instance,
                                                               const Clock& clock = system_clock(),
                                                               const FilePhaseKill& kill = {});

// At start: every instance with the marker is rolled back from its record when the record is the
// one the marker names; a marker without its record is only removed (nothing had changed yet).
// Returns how many instances were rolled back. Never fails (logs).
uint32_t settle_unfinished_pack_updates(const std::filesystem::path& game_root);
// Its two halves, for a caller that takes each instance's turn: the instance folders that hold
// the marker, and the settling of one (true when it was rolled back). `stopping` (the quit) is asked
// between the files: true stops the undo there, its marker kept for the next start.
std::vector<std::filesystem::path> instances_with_unfinished_pack_update(const std::filesystem::path& game_root);
bool settle_unfinished_pack_update(const std::filesystem::path& game_root, const std::filesystem::path& instance_dir,
                                   const std::function<bool()>& stopping = {});

}  // namespace launcher_core::modpack::update
