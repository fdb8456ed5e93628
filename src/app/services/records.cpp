#include "app/services/records.h"

#include "app/events.h"
#include "core/launch/record/events.h"
#include "app/services/instances.h"
#include "base/log.h"

namespace launcher_app::services {

namespace record = launcher_core::launch::record;
namespace log = launcher_core::log;

namespace {
constexpr std::string_view kTarget = "launcher_app::records";
}

bool open_launch_record(std::string_view instance_id, const std::filesystem::path& game_dir, record::LaunchRecord rec,
                        record::RecorderSlot& slot, const launcher_core::Clock& clock) {
  const std::string id = rec.id;
  auto opened = record::LaunchRecorder::open(game_dir, std::move(rec), clock);
  if (!opened) {
    log::warn(kTarget, "开不了启动记录，这一次不记", {{"error", opened.error().to_string()}, {"instance", std::string(instance_id)}});
    return false;
  }
  slot.put(std::move(opened).value());
  log::info(kTarget, "开始记录这次启动", {{"instance", std::string(instance_id)}, {"record", id}});
  return true;
}

std::optional<std::string> finish_launch_record(const AppState& state, std::string_view instance_id,
                                                record::RecorderSlot& slot, const record::RecordEnding& ending) {
  auto recorder = slot.take();
  if (!recorder) return std::nullopt;
  const record::LaunchRecord done = std::move(*recorder).finish(ending);
  log::info(kTarget, "启动记录已保存",
            {{"instance", std::string(instance_id)},
             {"record", done.id},
             {"outcome", std::string(launcher_core::json::enum_to_string(done.outcome))},
             {"lines", std::to_string(done.log_lines)}});
  if (state.events) state.events->emit(record::LaunchRecordSaved{std::string(instance_id), done.id});
  return done.id;
}

launcher_core::Result<std::filesystem::path, AppError> record_game_dir(const AppState& state, std::string_view instance_id) {
  return load_instance_and_dir_or_app_error(state, instance_id);
}

std::optional<std::string> running_record_id(const AppState& state, std::string_view instance_id) {
  if (!state.running_record_id) return std::nullopt;
  return state.running_record_id(instance_id);
}

}  // namespace launcher_app::services
