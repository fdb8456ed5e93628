// Launch records as the game sessions use them: opening a launch's record (logged; a launch whose
// record cannot be opened runs without one) and finishing it (final fields, crash report copy,
// save, log line and the event "launch-record-saved"). Also where an instance's records lie.
//
// For the launch job:
//   RecorderSlot slot;                                        // one per session
//   open_launch_record(instance_id, game_dir, record, slot);  // before the game starts
//   slot.with([&](LaunchRecorder& r) { r.record_log_lines(batch); });
//   slot.with([&](LaunchRecorder& r) { r.mark_reached_world(); });
//   finish_launch_record(state, instance_id, slot, ending);  // once, after the game ended or the launch failed
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/error.h"
#include "app/state.h"
#include "base/result.h"
#include "core/launch/record/slot.h"

namespace launcher_app::services {

// Opens the recorder into the slot and logs "开始记录这次启动"; on failure logs
// "开不了启动记录，这一次不记" and leaves the slot empty. Returns whether a record was opened.
bool open_launch_record(std::string_view instance_id, const std::filesystem::path& game_dir,
                        launcher_core::launch::record::LaunchRecord record,
                        launcher_core::launch::record::RecorderSlot& slot,
                        const launcher_core::Clock& clock = launcher_core::system_clock());

// Takes the recorder out of the slot and finishes it, logs "启动记录已保存" and emits
// "launch-record-saved". An empty slot (never opened, or finished before) does nothing.
// Returns the finished record's id.
std::optional<std::string> finish_launch_record(const AppState& state, std::string_view instance_id,
                                                launcher_core::launch::record::RecorderSlot& slot,
                                                const launcher_core::launch::record::RecordEnding& ending);

// The launch's "record" step, first in preparation: opens the record with the instance's mods and
// the quick-play target (and names it in the session), writes each batch of the game's lines into
// it, and saves it when the launch ends (how it ended); "record java", right after preparation,
// adds the Java and memory the game starts with. Also keeps `AppState::running_record_id`.
launcher_core::Status<std::string> add_record_steps(AppState& state);

// The folder that holds an instance's records: a linked instance's gameDir as stored, else
// instances/<id> of the current game directory.
launcher_core::Result<std::filesystem::path, AppError> record_game_dir(const AppState& state, std::string_view instance_id);

// The running session's record id of the instance (none when it is not running).
std::optional<std::string> running_record_id(const AppState& state, std::string_view instance_id);

}  // namespace launcher_app::services
