// What the commands that work on instances share: the current game directory, loading an
// instance with its command errors, the busy guard of an instance, the command errors of the
// instance model, the game files lock of a game directory, the start-up migration step and
// spawning a job body.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/error.h"
#include "app/state.h"
#include "base/result.h"
#include "core/fs/stage.h"
#include "core/instance/config.h"
#include "core/instance/copy.h"
#include "core/jobs/claims.h"
#include "core/jobs/job_center.h"

namespace launcher_app::services {

std::filesystem::path current_game_dir(const AppState& state);

// The game directory's own work folder (`.qorn-tmp`), held open as the launcher's own for work
// kept in it (downloads, installers' folders; core/fs/stage.h): in `held`, or "folder.stage_taken"
// when it is a link, a mount point or no folder, so nothing of the work is put there, or
// "folder.stage_failed" ("文件操作失败：<folder>", the system's error as detail) when it cannot be
// made or opened (a full disk, no permission, a read-only disk).
std::optional<AppError> hold_game_stage(const std::filesystem::path& game_dir, launcher_core::fs::HeldStage& held);

ErrorChain instance_error_chain(const launcher_core::instance::InstanceError& e);
ErrorChain copy_error_chain(const launcher_core::instance::copy::CopyError& e);
// "instance.failed" with the instance error's text and its causes (logged as a failed command).
AppError instance_failed(const launcher_core::instance::InstanceError& e);

// The record of an instance of the current game directory: "instance.not_found" when it has
// none, "instance.failed" when it cannot be read (or the id is no folder name).
launcher_core::Result<launcher_core::instance::InstanceConfig, AppError> load_instance_or_app_error(
    const AppState& state, std::string_view id);
// The game directory of that instance: a linked instance's gameDir as stored, else its folder.
launcher_core::Result<std::filesystem::path, AppError> load_instance_and_dir_or_app_error(const AppState& state,
                                                                                          std::string_view id);

// The command error of a copy or recycle-bin failure.
AppError app_error_from_copy_error(const launcher_core::instance::copy::CopyError& e);
// A copy's progress as the job doing it reports it: its bytes, and "复制文件 <done>/<total>".
launcher_core::instance::copy::ProgressSink copy_progress_of(launcher_core::jobs::JobHandle& job);

// Whether a game of any session still runs in this directory / at all.
bool game_running_in_dir(const AppState& state, const std::filesystem::path& dir);
bool any_game_running(const AppState& state);
// Whether a launch in this directory has seen its game end and still runs its work after play;
// the launch marks it so when the final state arrives and clears it once its turn is given back.
bool game_settling_in_dir(const AppState& state, const std::filesystem::path& dir);
void set_game_settling(AppState& state, const std::filesystem::path& dir, bool settling);
// "launch.instance_busy" in its "settling" wording: a Play refused while that work runs, naming
// the instance.
AppError game_settling_error(std::string_view instance_name);
// The claim's activity as it follows "正在" in a refusal (a leading "正在" of its own dropped).
std::string claim_activity(const launcher_core::jobs::BusyHolder& holder);
// The refusal a running job's claim causes, with `message` its Chinese words: "instance.busy",
// worded in its "job" form (the text argument "context"), which names the blocking job by its
// title in every language.
AppError claim_refusal_error(const launcher_core::jobs::BusyHolder& holder, std::string message);
// The refusal of `verb` on instance `name` while another holds the turn of its game directory
// `dir`: the running job of that directory that holds it for its work (a world backup, a content
// job placing files) is named as a claim refusal names it; else a short change of its files is
// under way ("instance.busy" in its "files" wording).
AppError turn_held_error(const AppState& state, const std::filesystem::path& dir, std::string_view name,
                         std::string_view verb);

// "instance.busy" while the instance's game runs, a running job's claim on the instance blocks
// `action`, or the turn of its game directory is taken; `verb` is the action as the message says
// it ("删除"). Only looks; takes nothing. While the game of the instance's folder has just ended and
// its launch finishes the work after play, waits for that work (a few moments) instead.
launcher_core::Status<AppError> ensure_instance_idle(const AppState& state, std::string_view id,
                                                     std::string_view name, launcher_core::jobs::BusyAction action,
                                                     std::string_view verb);

// The key of a game directory's game files lock: <canonical dir>/.orvi-game-files (never created).
std::filesystem::path game_files_marker_path(const std::filesystem::path& game_dir);

// Moves instances of the older layout into instances/ and logs the counts when any is not zero.
void migrate_instances_at_startup(const std::filesystem::path& game_dir, launcher_core::fs::OwnWork* own,
                                  const std::function<bool()>& stopping = {});

// Runs `work` detached on the task pool (on the calling thread when the state has no pool).
void spawn_task(const AppState& state, std::function<void()> work);

}  // namespace launcher_app::services
