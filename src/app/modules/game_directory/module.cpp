// The game directory: the installer's choice, the choice itself, the move of old instances into
// instances/ (app/setup/game_directory.h), and the clean-up of what a crash left there (the large
// part of it in the background).
#include <chrono>

#include "app/earlier_data.h"
#include "app/logging.h"
#include "app/services/old_folders_left.h"
#include "app/services/start_tasks.h"
#include "app/setup/game_directory.h"
#include "app/setup/module.h"
#include "app/start.h"
#include "app/state.h"
#include "core/fs/leftovers.h"
#include "core/fs/move_copies.h"
#include "core/fs/own_work.h"
#include "core/instance/leftovers.h"
#include "core/instance/migrate.h"

namespace launcher_app::modules::game_directory {

namespace {

// How long the finishing of a cut migration's moves may hold the start before the bridge.
constexpr std::chrono::milliseconds kEarlyWork{1000};

launcher_core::Status<std::string> setup(SetupContext& s) {
  // The test build can hold the start here, its run's clock and mounts taken and none of its passes
  // begun: at the first gate to know that, at the second until it lets the passes go.
  services::hold_start_work_for_test("ORVI_TEST_HOLD_START_BEGAN");
  services::hold_start_work_for_test("ORVI_TEST_HOLD_START_PASSES");
  if (auto done = setup::installer_marker_step(s); !done) return done;
  if (auto done = setup::game_directory_step(s); !done) return done;
  // Made before the moves of old instances note their copies. The ledger is read in the
  // background, at its first taker, and a quit ends that pass; this run's own records are never
  // taken for the last run's.
  s.state.own_work = std::make_shared<launcher_core::fs::OwnWork>(s.state.data_dir / std::string(kOwnWorkFolder), services::quitting(s.state));
  for (auto& kind : launcher_core::fs::staged_output_kinds(s.state.game_dir.get())) s.state.own_work->know(std::move(kind));
  // The moves whose marks count: the migration's, and in installed mode the data folder's own.
  launcher_core::fs::MovePlaces places{s.state.data_dir, s.state.game_dir.get(),
                                       launcher_core::instance::migration_marks(s.state.game_dir.get())};
  if (!s.app.portable)
    places.marked.push_back(data_folder_move(s.state.data_dir.parent_path() / kEarlierAppIdentifier, s.state.data_dir));
  s.state.own_work->know(launcher_core::fs::moved_source_kind(places));
  s.state.own_work->know(launcher_core::fs::move_copy_kind(places));
  // Where old instances are to move and a cut move of theirs left something there, what a kill cut
  // off in a folder move goes first: the source of a move that stood is removed (never moved a
  // second time), and a cut copy goes before a move measures its room. Read by a reader of its own
  // (the ledger's other kinds are not all known yet), which a quit stops between records. All of
  // it comes before the bridge, so it is bounded: the look takes each entry once, and the read and
  // what it finishes end after `kEarlyWork`; where they did not end, the old instances wait for the
  // next start (a source left is never moved again) and the ledger for the pass in the background.
  // Otherwise that is left to the background, below.
  const std::filesystem::path game = s.state.game_dir.get();
  bool migrate = true;
  if (launcher_core::instance::layout_to_migrate(game) && launcher_core::instance::cut_migration_left(game, s.in.stopping)) {
    const auto until = std::chrono::steady_clock::now() + kEarlyWork;
    bool cut_short = false;
    const auto early_stopping = [&] {
      if (s.in.stopping && s.in.stopping()) return true;
      if (std::chrono::steady_clock::now() >= until) cut_short = true;
      return cut_short;
    };
    launcher_core::fs::OwnWork early(s.state.data_dir / std::string(kOwnWorkFolder), launcher_core::fs::OwnWork::Reading::Partial,
                                     early_stopping);
    launcher_core::fs::finish_cut_moves(early, places, early_stopping);
    if (cut_short || !early.read_whole()) {
      migrate = false;
      log_info("launcher_app_lib::start", "上次搬老实例被打断留下的东西这次启动没收拾完，老实例下次启动再搬",
               {debug_field("dir", game.string())});
    }
  }
  if (migrate) {
    if (auto done = setup::instance_layout_step(s); !done) return done;
  }
  // Writes and copies a crash or a kill interrupted; nothing works in the folder yet. A copy's
  // staging folder is only set aside now (one rename): deleting it, however large, is left to the
  // blocking pool, and a quit stops it (the next start finds the rest).
  const std::filesystem::path game_dir = s.state.game_dir.get();
  auto swept = launcher_core::instance::sweep_interrupted_work(game_dir, launcher_core::fs::this_run());
  std::vector<launcher_core::fs::SetAsideTree> trees = std::move(swept.unfinished_copies);
  for (auto& t : swept.failed_imports) trees.push_back(std::move(t));
  for (auto& t : swept.job_work) trees.push_back(std::move(t));
  for (auto& t : swept.unfinished_moves) trees.push_back(std::move(t));
  // The folder moves a kill cut off (the data folder's own move beside it included), once what lies
  // under the swept names is gone.
  services::run_blocking_after_start(
      s.state, [trees = std::move(trees), places, own = s.state.own_work](const services::Stopping& stopping) {
        launcher_core::fs::remove_set_aside(trees, stopping);
        launcher_core::fs::finish_cut_moves(*own, places, stopping);
      });
  // What a killed installer processor staged beside a library or a version's file, or inside a
  // folder it writes whole (libraries/.libraries.<32 hex>.tmp; earlier versions staged that one at
  // the top): what the last run recorded as its own goes whatever its age; the rest (another
  // launcher's install may be staging there now) once an hour old. The shared libraries are a
  // deep tree, so walked in the background, through a linked libraries folder too.
  const int64_t now = static_cast<int64_t>(launcher_core::system_clock().now_unix_ms());
  services::run_blocking_after_start(s.state, [game_dir, now, own = s.state.own_work](const services::Stopping& stopping) {
    launcher_core::fs::take_own_staged_outputs(*own, game_dir, stopping);
    launcher_core::fs::sweep_game_staged_outputs(game_dir, now, stopping);
  });
  return launcher_core::ok_unit();
}

}  // namespace

Module module() {
  return Module{.name = "game_directory",
                .setup = &setup,
                .needs = {"settings"},
                .own_files = {.data = {kOwnWorkFolder, services::kOldFoldersToldName}}};
}

}  // namespace launcher_app::modules::game_directory
