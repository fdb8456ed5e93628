// The install job of dropped items (declared in drops.h).
#include <map>

#include "app/logging.h"
#include "app/services/content.h"
#include "app/services/drops.h"
#include "app/services/instances.h"
#include "app/services/jobs.h"
#include "app/services/start_tasks.h"
#include "base/uuid.h"
#include "core/barrier.h"
#include "core/content/archives/placement.h"
#include "core/drops/install_content.h"
#include "core/instance/config.h"
#include "core/jobs/job_center.h"
#include "core/jobs/job_notes.h"
#include "core/jobs/turns.h"
#include "core/local_text.h"
#include "core/paths.h"

namespace launcher_app::services {

namespace {

namespace dr = launcher_core::drops;
namespace ct = launcher_core::content;
namespace jb = launcher_core::jobs;
using launcher_core::err;
using launcher_core::Result;

constexpr std::string_view kDropJobLog = "launcher_app_lib::drops";
constexpr std::string_view kDropPlaceFailed = "装拖进来的文件失败";

// All that the install task needs, held by value, so the job no longer depends on the registry,
// which a later drop may refill.
struct DropJob {
  std::string instance_id;
  InstanceFolders folders;
  std::optional<std::string> world;
  std::vector<std::pair<std::string, dr::DropEntry>> items;  // copies: their holds keep unpack folders
  // By token: what the choice gave as its replacement, empty when it gave none.
  std::map<std::string, std::optional<std::string>> replacements;
};

// Splits a drop in two: kinds with a value are gathered and installed together as one change,
// while an empty result means the item is placed by itself.
std::optional<ct::ContentKind> content_kind_of(dr::DropKind kind) {
  switch (kind) {
    case dr::DropKind::Mod: return ct::ContentKind::Mod;
    case dr::DropKind::ResourcePack: return ct::ContentKind::ResourcePack;
    case dr::DropKind::Shader: return ct::ContentKind::Shader;
    default: return std::nullopt;
  }
}

// Places the single items in order, then installs the gathered content in one go, and ends the job
// exactly once on every path. A failed item does not stop the others: the job still ends as
// failed, but what was placed stays.
void run_drop_install(AppState& state, jb::JobHandle& job, const DropJob& work) {
  std::optional<jb::TurnGuard> turn;
  if (state.turns) {
    // The turn is for the game folder and is held until this function returns, so jobs that take
    // turns on the same folder do not mix their changes. No turn means the job ends as cancelled.
    turn = state.turns->take(work.folders.game_dir, job);
    if (!turn) return job.finish_cancelled();
  }
  // Asked after the turn is granted, since the game may have been started while the job waited.
  if (instance_game_running(state, work.instance_id))
    return job.fail(launcher_core::shown_text("游戏正在运行，先退出游戏再装", "jobText.error.dropGameRunning"));
  const double total = static_cast<double>(work.items.size());
  double done = 0;
  job.update_progress(done, total);
  std::optional<launcher_core::ShownText> first_failure;
  std::vector<dr::DroppedContentFile> content;
  const Stopping stopping = quitting(state);
  // A drop of worlds alone is done once its last world has its name: the job is noted in its
  // instance right before that rename, so a kill from there on leaves the next start the note or
  // the saved end (app/services/worlds.h, `recover_interrupted_restores`).
  const bool worlds_last = !work.items.empty() && work.items.back().second.file.kind == dr::DropKind::World &&
                           std::none_of(work.items.begin(), work.items.end(),
                                        [](const auto& item) { return content_kind_of(item.second.file.kind).has_value(); });
  const auto note_named = [&job, &work] {
    const auto notes = jb::instance_job_notes(work.folders.home_dir);
    if (jb::note_job(notes, job.id())) jb::drop_job_note_at_end(job, notes);
  };
  for (const auto& [token, entry] : work.items) {
    if (stopping()) return job.finish_cancelled();  // what a cut copy left, the next start sweeps
    const auto& f = entry.file;
    if (auto kind = content_kind_of(f.kind)) {
      auto replace = work.replacements.find(token);
      // Content is not counted as done here. With two mods and one world the bar reaches 1 of 3 in
      // the loop and goes to 3 only after the joint install.
      content.push_back({f.path, replace == work.replacements.end() ? std::nullopt : replace->second, *kind});
      continue;
    }
    // A placing that fails itself (it threw) is that item's failure, its text the failure's own:
    // the drop goes on with the next item and its mods.
    const bool last = &entry == &work.items.back().second;
    ct::archives::BeforeNaming before_naming;
    // The note is for a job whose final rename completes it. A data pack followed by a world
    // qualifies; a mod anywhere does not, because the content install still follows the loop, and
    // neither does a drop with an earlier failure, as it cannot end well any more.
    if (last && worlds_last && !first_failure) before_naming = note_named;
    auto ran = launcher_core::barrier::step("drop-place", launcher_core::log::Level::Warn, kDropJobLog,
                                            kDropPlaceFailed, [&] {
      return ct::archives::place_dropped_item({f.path, f.name, f.title, work.folders.game_dir, work.world, f.kind,
                                               stopping, state.own_work.get(), before_naming});
    });
    std::optional<std::string> failed;
    // Two layers of failure: `ran` is empty when the placing threw, and `*ran` holds the error
    // when it returned one.
    if (!ran) failed = std::move(ran.error().what);
    else if (!*ran) failed = std::move(ran->error());
    if (failed) {
      if (ran) log_warn(kDropJobLog, kDropPlaceFailed, {{"error", *failed}});
      // The job can show one failure, so the first is kept; later ones do not replace it.
      if (!first_failure)
        first_failure = launcher_core::shown_text(*failed, "jobText.error.dropPlace", {{"name", f.name}});
    }
    job.update_progress(++done, total);
  }
  if (!content.empty()) {
    // Called on the spot, so that an early return from `ORVI_TRY` leaves just this step and the
    // job is still ended below.
    auto installed = [&]() -> launcher_core::Status<AppError> {
      ORVI_TRY(recovered, recover_instance_before_change(work.folders));
      (void)recovered;
      const auto instance_guard = services::content(state)->instance_lock(work.instance_id);
      std::lock_guard instance_locked(*instance_guard);
      // Taken under the instance lock and before the first change, so no other holder of the lock
      // can alter the instance between the snapshot and the install.
      snapshot_instance_before_change(work.folders);
      auto outcome = dr::install_dropped_content(work.folders.paths(), content);
      if (!outcome) return err(app_error_from_content_error(outcome.error()));
      return launcher_core::ok_unit();
    }();
    if (!installed && !first_failure) first_failure = launcher_core::ShownText(installed.error());
  }
  job.update_progress(total, total);
  if (first_failure) return job.fail(*first_failure);
  job.finish(jb::JobState::Succeeded);
}

}  // namespace

// Everything that can be refused about the request itself is checked on copies of the entries. A
// missing world or an unknown instance therefore leaves the tokens valid, and the player can try
// again without dragging the files in once more.
Result<std::string, AppError> start_drop_install(AppState& state, const std::string& instance_id,
                                                 const std::vector<dr::DropChoice>& choices,
                                                 const std::optional<std::string>& world) {
  auto service = drop_service(state);
  std::vector<std::string> tokens;
  for (const auto& c : choices) tokens.push_back(c.token);
  auto copies = service->registry.lookup(tokens);
  if (!copies) return err(drop_expired_error());
  ORVI_TRY(config, load_instance_or_app_error(state, instance_id));
  ORVI_TRY(folders, resolve_instance_game_dir(state, instance_id));
  std::optional<std::filesystem::path> world_dir;
  if (world) {
    // The world name comes from the caller, so it is joined by the checking function and a refusal
    // ends the command as "path.unsafe".
    auto joined = launcher_core::paths::join_relative_safe(folders.game_dir / "saves", *world);
    if (!joined) return err(AppError::from_error("path.unsafe", joined.error()));
    world_dir = std::move(joined).value();
  }
  const bool has_data_pack = std::any_of(copies->begin(), copies->end(),
                                         [](const dr::DropEntry& e) { return e.file.kind == dr::DropKind::DataPack; });
  std::error_code ec;
  // The folder must exist only when a data pack is among the items. The overload with `ec` makes
  // an unreadable path count as no folder instead of throwing.
  if (has_data_pack && (!world_dir || !std::filesystem::is_directory(*world_dir, ec)))
    return err(AppError::make("drop.no_world", "数据包要装进一个世界：这个实例还没有存档，先进游戏建一个世界"));

  for (const auto& token : tokens) (void)service->registry.take(token);  // used up from here on
  DropJob work{instance_id, folders, world, {}, {}};
  // `lookup` answered in the order of the tokens, so the same index pairs them. The moved copies
  // carry the holds that keep unpack folders alive now that the registry has let go.
  for (size_t i = 0; i < tokens.size(); ++i) work.items.emplace_back(tokens[i], std::move((*copies)[i]));
  // Should a token appear twice among the choices, the last one's replacement counts.
  for (const auto& c : choices) work.replacements[c.token] = c.replace;

  if (!state.jobs) return err(app_error_internal(ErrorChain::of("任务中心还没有准备好")));
  jb::JobStartOptions options;
  options.source = jb::JobSource::Local;
  options.instance_id = instance_id;
  options.claim = jb::content_job_claim(instance_id, folders.game_dir);
  const std::string count = std::to_string(choices.size());
  // The random part gives each drop an id of its own, even when several go into the same instance.
  auto started = state.jobs->start_job(
      "drop:" + instance_id + ":" + launcher_core::uuid::new_simple(),
      launcher_core::shown_text("装进 " + config.name + "：" + count + " 个文件", "jobText.title.dropInstall",
                                {{"name", config.name}, {"count", count}}),
      jb::ProgressUnit::Items, std::move(options));
  if (!started) return err(app_error_from_job_error(jb::JobError::already_running(started.error())));
  // Read before the handle is moved away in the next statement.
  std::string id = started->id();
  auto handle = std::make_shared<jb::JobHandle>(std::move(started).value());
  // The task owns the handle and the work but refers to `state`, which must outlive it.
  spawn_task(state, [&state, handle, work = std::move(work)] { run_drop_install(state, *handle, work); });
  return id;
}

}  // namespace launcher_app::services
