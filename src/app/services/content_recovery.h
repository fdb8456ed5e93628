// Start-up recovery of unfinished content changes: once per start, in the background, every
// instance whose change journal is pending is rolled back under its game directory's turn, a change
// that finished before a kill took its timeline node gets the node, a job noted in the instance
// (`core/jobs/job_notes.h`) that the last run was cut off in reads done, and a note is kept for
// each change rolled back or not (`content_recovered` hands them out once). The
// content commands and the launch roll back the same leftovers before they touch an instance;
// this makes sure it happens for instances nobody touches.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/state.h"
#include "core/content/journal.h"

namespace launcher_app::services {

// An instance whose change journal is pending, whose last change still waits for its timeline
// node, or which holds job notes.
struct UnfinishedChange {
  std::string instance_id;
  std::string instance_name;
  launcher_core::content::ContentPaths paths;
};

// The instances of the game directory with a pending journal, timeline node or job notes folder
// (with notes or, left by a cut job, empty), in the order of the instance list.
// Blocking.
std::vector<UnfinishedChange> scan_unfinished_changes(const std::filesystem::path& game_root);

// What the last run left unfinished, as the start finds it: every instance game directory (for
// the settling of cut-off world restores, with the spellings its instances reach it by) and the
// unfinished content changes.
struct UnfinishedWork {
  std::map<std::filesystem::path, std::set<std::filesystem::path>> game_dirs;
  std::vector<UnfinishedChange> changes;
};
// The start's one scan for it, made by the first of the start's two recoveries that asks (the
// world restores, then the content changes); the later one gets the same answer. None when the
// scan failed itself (it threw): logged once, at error level "查找没做完的改动失败" under
// `launcher_app_lib::recovery`, and neither recovery undoes anything at this start. Blocking.
std::shared_ptr<const UnfinishedWork> unfinished_work(AppState& state);

// The recovery itself (blocking: waits for each directory's turn). The service's notes are held
// back from `content_recovered` from the call of `spawn_startup_recovery` to its end.
void run_startup_recovery(AppState& state);
// The end of the recovery: an install job a kill cut short after its files were all in place (each
// file of its plan there, recorded as that project's version) reads succeeded, not interrupted,
// and is offered for no retry.
void settle_finished_installs(AppState& state);
// Queues the recovery for the background work after the start (services/start_tasks.h).
void spawn_startup_recovery(AppState& state);

}  // namespace launcher_app::services
