#include "app/services/records.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "app/events.h"
#include "core/launch/record/events.h"
#include "app/services/content.h"
#include "app/services/instances.h"
#include "app/services/sessions.h"
#include "base/log.h"
#include "core/content/identify/items.h"
#include "core/launch/preflight.h"
#include "core/launch/record/record.h"
#include "core/text/unicode.h"

namespace launcher_app::services {

namespace record = launcher_core::launch::record;
namespace log = launcher_core::log;

namespace {
constexpr std::string_view kTarget = "launcher_app::records";
namespace launch = launcher_core::launch;

// The open records of the running sessions, by record id.
struct OpenRecords {
  std::mutex mutex;  // guards: slots
  std::map<std::string, std::pair<std::string, std::shared_ptr<record::RecorderSlot>>> slots;

  std::shared_ptr<record::RecorderSlot> find(const std::string& id) {
    std::lock_guard lock(mutex);
    auto it = slots.find(id);
    return it == slots.end() ? nullptr : it->second.second;
  }
  std::optional<std::pair<std::string, std::shared_ptr<record::RecorderSlot>>> take(const std::string& id) {
    std::lock_guard lock(mutex);
    auto it = slots.find(id);
    if (it == slots.end()) return std::nullopt;
    auto entry = std::move(it->second);
    slots.erase(it);
    return entry;
  }
};

std::optional<std::string> loader_label(const launcher_core::instance::InstanceConfig& c) {
  if (!c.loader) return std::nullopt;
  std::string_view kind = launcher_core::json::enum_to_string(c.loader->kind);
  std::string name(record::loader_display_name(kind).value_or(kind));
  if (!c.loader->version.empty()) name += " " + c.loader->version;
  return name;
}

// The mods of the instance as the launch opens its record, as its content library knows them
// (titles, versions and sources from the store, no icons), sorted by title; an unreadable folder
// records none.
std::vector<record::RecordedMod> mods_at_launch(const LaunchRun& r) {
  auto paths = instance_content_paths(r.game_root, r.request.instance_id, r.instance_dir);
  if (!paths) return {};
  // Names only: the stored icons stay unread.
  auto items = launcher_core::content::build_content_items(*paths, launcher_core::content::ContentKind::Mod, {}, false);
  if (!items) {
    log::warn(kTarget, "启动记录：读不到模组列表，这一次不记模组", {{"error", items.error().to_string()}});
    return {};
  }
  // What the library has not identified yet keeps what its jar says of itself.
  std::map<std::string, launch::preflight::InstalledMod> by_jar;
  if (auto found = launch::preflight::installed_mods(r.instance_dir)) {
    for (auto& m : *found) {
      std::string name = m.file_name;
      if (name.ends_with(".disabled")) name.resize(name.size() - 9);
      if (m.has_metadata) by_jar.emplace(std::move(name), std::move(m));
    }
  }
  std::vector<std::pair<std::string, record::RecordedMod>> keyed;
  keyed.reserve(items->size());
  for (auto& item : *items) {
    if (!item.source) {
      if (auto it = by_jar.find(item.file_name); it != by_jar.end()) {
        item.title = it->second.title;
        item.version_number = it->second.version;
        item.source = launcher_core::content::identify::IdentitySource::File;
      }
    }
    std::string key = launcher_core::text::to_lower_full(item.title);
    keyed.emplace_back(std::move(key), record::RecordedMod{std::move(item.title), std::move(item.version_number),
                                                           std::move(item.file_name), item.enabled, item.source});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<record::RecordedMod> out;
  out.reserve(keyed.size());
  for (auto& [key, mod] : keyed) out.push_back(std::move(mod));
  return out;
}

// The world or server the launch goes straight into (as quick play decided it).
std::optional<record::QuickPlayRecord> quick_play_of(const LaunchRun& r) {
  if (r.request.world) return record::QuickPlayRecord::world(*r.request.world);
  if (r.request.server) return record::QuickPlayRecord::server(*r.request.server);
  return std::nullopt;
}

// How the launch ended, as its record keeps it.
record::RecordEnding ending_of(const LaunchRun& r, const AppError* failure, std::optional<std::string>& error_code) {
  record::RecordEnding ending;
  ending.reached_world = r.reached_world;
  if (r.stage_error) {
    ending.outcome = record::LaunchOutcome::Failed;
    ending.error = r.stage_error->to_string();
    error_code = r.stage_error->get<launch::ParameterViolation>()     ? "launch.auth_parameters"
                 : r.stage_error->get<launch::AuthorizationFailure>() ? "auth.account_changed"
                                                                      : "launch.failed";
  } else if (failure) {
    ending.outcome = record::LaunchOutcome::Failed;
    ending.error = failure->message;
    error_code = failure->code;
    ending.reached_world = false;
  } else if (r.final_state.kind == launch::session::GameKind::Crashed) {
    ending.outcome = record::LaunchOutcome::Crashed;
    ending.exit_code = r.final_state.code;
    ending.crash_report = r.final_state.crash_report;
  } else {
    ending.outcome = r.stopped ? record::LaunchOutcome::Stopped : record::LaunchOutcome::Exited;
    ending.exit_code = r.final_state.code;
  }
  if (r.prepared) ending.session_token = r.prepared->authorization.access_token;
  return ending;
}

}  // namespace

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

launcher_core::Status<std::string> add_record_steps(AppState& state) {
  auto open = std::make_shared<OpenRecords>();
  AppState* app = &state;
  state.running_record_id = [open, app](std::string_view instance_id) -> std::optional<std::string> {
    {
      std::lock_guard lock(open->mutex);
      for (const auto& [id, entry] : open->slots) {
        if (entry.first == instance_id) return id;
      }
    }
    // A game found again after a restart runs its record without an open recorder.
    if (!app->sessions) return std::nullopt;
    auto snap = app->sessions->table.snapshot(instance_id);
    if (!snap || !snap->state.running() || snap->error) return std::nullopt;
    return snap->record_id;
  };
  LaunchStep s;
  s.name = "record";
  s.phase = LaunchPhase::Prepare;
  s.run = [open](LaunchRun& r) -> launcher_core::Status<AppError> {
    const std::string& instance_id = r.request.instance_id;
    auto slot = std::make_shared<record::RecorderSlot>();
    const uint64_t now_ms = launcher_core::system_clock().now_unix_ms();
    auto rec = record::new_launch_record(now_ms, r.instance.game_version, loader_label(r.instance), quick_play_of(r),
                                         mods_at_launch(r));
    if (!open_launch_record(instance_id, r.instance_dir, std::move(rec), *slot)) return launcher_core::ok_unit();
    auto id = slot->record_id();
    if (!id) return launcher_core::ok_unit();
    {
      std::lock_guard lock(open->mutex);
      open->slots[*id] = {instance_id, slot};
    }
    r.record_id = id;
    if (auto snap = r.state.sessions->table.set_record_id(instance_id, *id)) push_session(r.state, *snap);
    r.line_sinks.push_back([open, id = *id](const std::vector<launch::log::LogLine>& lines) {
      if (auto found = open->find(id)) found->with([&](record::LaunchRecorder& rec) { rec.record_log_lines(lines); });
    });
    // The record says the world was reached as soon as the game enters one, so a launcher that is
    // killed during play still leaves a record that knows.
    r.followers.push_back([open, id = *id](const launch::SessionEvent& ev) {
      if (ev.kind != launch::SessionEvent::Kind::State || ev.state.kind != launch::session::GameKind::InWorld) return;
      if (auto found = open->find(id)) found->with([](record::LaunchRecorder& rec) { rec.mark_reached_world(); });
    });
    return launcher_core::ok_unit();
  };
  auto finish = [open](LaunchRun& r, const AppError* failure) {
    if (!r.record_id) return;
    auto entry = open->take(*r.record_id);
    if (!entry) return;
    // A game the launcher leaves running has not ended: its record stays running.
    if (r.left && !failure) {
      if (auto recorder = entry->second->take()) std::move(*recorder).leave();
      log::info(kTarget, "游戏继续运行，启动记录留作运行中", {{"instance", entry->first}, {"record", *r.record_id}});
      return;
    }
    std::optional<std::string> error_code;
    const record::RecordEnding ending = ending_of(r, failure, error_code);
    if (error_code) {
      entry->second->with([&](record::LaunchRecorder& rec) {
        rec.record().error_code = error_code;
        // The values of the code's wording ("count", "folder"), so the record's detail reads whole.
        if (failure && !r.stage_error) rec.record().error_args = failure->text_args;
      });
    }
    finish_launch_record(r.state, entry->first, *entry->second, ending);
  };
  s.finish = finish;
  // First in preparation: a launch that fails from the account check on is recorded too.
  ORVI_TRY(added, add_launch_step(state, std::move(s), LaunchPosition::before("account check")));
  (void)added;
  // Once the game has run, the record is saved right after its last lines, before the slower
  // work after a play (the shared write-back, the verified snapshot, the backup check); the
  // finish of "record" then finds it saved.
  LaunchStep saved;
  saved.name = "record end";
  saved.phase = LaunchPhase::Run;
  saved.finish = finish;
  ORVI_TRY(added_end, add_launch_step(state, std::move(saved), LaunchPosition::before("log batches")));
  (void)added_end;
  // Once prepared, the record names the Java and the memory the game starts with.
  LaunchStep prepared;
  prepared.name = "record java";
  prepared.phase = LaunchPhase::Prepare;
  prepared.run = [open](LaunchRun& r) -> launcher_core::Status<AppError> {
    if (!r.record_id || !r.prepared) return launcher_core::ok_unit();
    if (auto found = open->find(*r.record_id)) {
      found->with([&](record::LaunchRecorder& rec) {
        rec.record().java_path = r.prepared->java.string();
        rec.record().java_version = r.prepared->java_version;
        rec.record().memory_mb = r.prepared->memory_mb;
        rec.save();
      });
    }
    return launcher_core::ok_unit();
  };
  return add_launch_step(state, std::move(prepared), LaunchPosition::after("prepare"));
}

}  // namespace launcher_app::services
