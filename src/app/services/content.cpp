/*
 * Guards and frames changes to an instance's content. `ContentService` hands out the per-instance
 * and per-store mutexes and collects the notes of the start-up recovery, which readers wait for.
 * The hold functions run a fixed sequence: refuse while the game runs, refuse while a job claims
 * the content, take the folder's turn, then resolve the folders. The caller keeps the returned
 * turn for as long as it changes files, and recovers an unfinished change before it takes a
 * snapshot. Errors from the content core are mapped here to the codes and arguments that commands
 * return.
 */
#include "app/services/content.h"

#include "app/logging.h"
#include "app/services/instances.h"
#include "core/content/snapshot.h"
#include "core/fs/json_read.h"
#include "core/instance/config.h"
#include "core/jobs/job_center.h"
#include "core/paths.h"

namespace launcher_app::services {

namespace stdfs = std::filesystem;
namespace ct = launcher_core::content;
using launcher_core::err;

namespace {
constexpr std::string_view kContentServiceTarget = "launcher_app_lib::game";
}

// `locks_mutex_` covers only the map look-up; the returned mutex is unlocked and the caller locks
// it. Entries are not removed, so every caller with the same id shares one mutex.
std::shared_ptr<std::mutex> ContentService::instance_lock(std::string_view instance_id) {
  std::lock_guard lock(locks_mutex_);
  auto it = instance_locks_.find(instance_id);
  if (it == instance_locks_.end()) it = instance_locks_.emplace(std::string(instance_id), std::make_shared<std::mutex>()).first;
  return it->second;
}

std::shared_ptr<std::mutex> ContentService::identity_lock(const stdfs::path& store) {
  std::lock_guard lock(locks_mutex_);
  // The key is the path as spelled, without normalising: `a/b` and `a/./b` would get two different
  // locks, so callers have to pass the store folder in one form.
  auto it = identity_locks_.find(store.string());
  if (it == identity_locks_.end()) it = identity_locks_.emplace(store.string(), std::make_shared<std::mutex>()).first;
  return it->second;
}

ct::IdentityCache ContentService::load_identities(const stdfs::path& store) { return ct::load_identity_cache(store); }

void ContentService::save_identities(ct::IdentityCache& cache, const stdfs::path& store) {
  // Two cases have nothing to write: a cache equal to the state it was loaded with, and one that
  // was not loaded from a file and is still empty.
  if (cache.loaded && cache == *cache.loaded) return;
  if (!cache.loaded && cache == ct::IdentityCache{}) return;
  // Handed over unlocked, so that `save_identity_cache` can hold it around its own merge and
  // write. The local shared pointer keeps the mutex alive for the call.
  auto lock = identity_lock(store);
  if (auto saved = ct::save_identity_cache(cache, store, *lock); !saved) {
    log_warn(kContentServiceTarget, "保存识别缓存失败", {{"error", saved.error().to_string()}});
  }
}

void ContentService::begin_recovery() {
  std::lock_guard lock(notes_mutex_);
  // Has to be set before the recovery task is spawned; otherwise `take_recovered` could run first,
  // find nothing to wait for and return without the notes.
  recovering_ = true;
}

void ContentService::add_recovered(RecoveryNote note) {
  std::lock_guard lock(notes_mutex_);
  notes_.push_back(std::move(note));
}

void ContentService::end_recovery() {
  {
    // The flag changes under the mutex, so a waiter that has just tested it cannot miss the
    // wake-up. The notification follows after the unlock, so a woken thread does not run straight
    // into a held mutex.
    std::lock_guard lock(notes_mutex_);
    recovering_ = false;
  }
  notes_done_.notify_all();
}

std::vector<RecoveryNote> ContentService::take_recovered() {
  std::unique_lock lock(notes_mutex_);
  // Returns at once when no recovery runs. While it waits, the mutex is released, so
  // `add_recovered` can still add notes.
  notes_done_.wait(lock, [&] { return !recovering_; });
  // Leaves an empty list behind, so each note is handed out once.
  return std::exchange(notes_, {});
}

std::shared_ptr<ContentService> content(AppState& state) {
  // Look-up and put form one step under this mutex. Without it, two first callers could each make
  // a service, and their "same" instance lock would be two different mutexes.
  static std::mutex make_mutex;  // guards: the first put of a state's service
  std::lock_guard lock(make_mutex);
  if (auto service = state.module_services.get<ContentService>()) return service;
  auto service = std::make_shared<ContentService>();
  state.module_services.put(service);
  return service;
}

ErrorChain to_error_chain(const ct::ContentError& e) {
  using K = ct::ContentError::Kind;
  // The error's own text leads the chain; the cases below add the underlying reason where the kind
  // carries one.
  ErrorChain chain = ErrorChain::of(e.to_string());
  switch (e.kind) {
    case K::Http:
      if (!e.text.empty()) chain.causes.push_back(e.text);
      break;
    case K::Write: {
      // The write error's chain is flattened into this one: text "A" with causes "B" and "C" adds
      // the causes A, B, C in that order.
      auto inner = launcher_app::to_error_chain(e.write_error);
      chain.causes.push_back(inner.text);
      for (auto& c : inner.causes) chain.causes.push_back(c);
      break;
    }
    case K::Read: chain.causes.push_back(e.read_error.to_string()); break;
    case K::Io: chain.causes.push_back(e.source.message()); break;
    default: break;
  }
  return chain;
}

AppError app_error_from_content_error(const ct::ContentError& e) {
  using K = ct::ContentError::Kind;
  // Kinds without a code of their own keep this one, which also decides below whether the error's
  // wording is passed on.
  std::string code = "content.failed";
  switch (e.kind) {
    case K::Http: code = "network.failed"; break;
    case K::NoCurseForgeKey: code = "curseforge.no_key"; break;
    case K::CurseForgeDenied: code = "curseforge.denied"; break;
    case K::CurseForge: code = "curseforge.failed"; break;
    case K::NoCompatibleVersion: code = "content.no_version"; break;
    case K::NeedsLoader: code = "content.needs_loader"; break;
    case K::Reverted: code = "content.reverted"; break;
    case K::NotReverted: code = "content.not_reverted"; break;
    case K::Pending: code = "content.pending"; break;
    case K::Twin: code = "content.twin_files"; break;
    default: break;
  }
  AppError out = AppError::from_error(std::move(code), to_error_chain(e));
  if (e.kind == K::Twin) out.text_args = {{"name", e.text}};
  // A refusal is worded with its cause and what to do, the file named, in every language.
  if (!e.wording.empty() && out.code == "content.failed") {
    out.text_args = e.wording_args;
    out.text_args["context"] = e.wording;
  }
  return out;
}

AppError app_error_from_plan_error(const ct::ContentError& e) {
  // Only an I/O failure differs between the two mappings; the other kinds get the same code and
  // arguments as in any content change.
  if (e.kind != ct::ContentError::Kind::Io) return app_error_from_content_error(e);
  AppError out = AppError::from_error("content.file_failed", to_error_chain(e));
  out.text_args = e.wording_args;
  return out;
}

launcher_core::Result<InstanceFolders, AppError> resolve_instance_game_dir(const AppState& state,
                                                                            std::string_view instance_id) {
  // The configuration is loaded first, so an unknown instance fails with its load error before a
  // path is built.
  ORVI_TRY(config, load_instance_or_app_error(state, instance_id));
  const stdfs::path root = current_game_dir(state);
  launcher_core::instance::Instance instance{std::string(instance_id), std::move(config)};
  auto dir = launcher_core::instance::instance_game_dir(instance, root);
  if (!dir) return err(AppError::from_error("path.unsafe", dir.error()));
  auto home = launcher_core::paths::instance_dir(root, instance_id);
  if (!home) return err(AppError::from_error("path.unsafe", home.error()));
  // The store and the home are found from the current root even when the game folder lies
  // elsewhere. With root `/g` the store is `/g/.qorn-store`, whatever folder the instance plays
  // in.
  return InstanceFolders{dir.value(), root / ".qorn-store", home.value()};
}

std::optional<ct::ContentPaths> instance_content_paths(const stdfs::path& game_root, std::string_view instance_id,
                                                       const stdfs::path& game_dir) {
  // The game folder is taken as given and no configuration is read; the id is checked only through
  // the home folder it has to form.
  auto home = launcher_core::paths::instance_dir(game_root, instance_id);
  if (!home) return std::nullopt;
  return ct::ContentPaths{game_dir, game_root / ".qorn-store", home.value()};
}

bool instance_game_running(const AppState& state, std::string_view instance_id) {
  auto dir = load_instance_and_dir_or_app_error(state, instance_id);
  // An instance that cannot be loaded counts as not running, so callers that need it to exist must
  // find that out by loading it.
  return dir && game_running_in_dir(state, dir.value());
}

AppError content_game_running_error() {
  return AppError::make("content.game_running", "游戏正在运行，先退出游戏再改模组（游戏开着时改了也不会生效）");
}

AppError content_busy_error() {
  return AppError::make("instance.busy", "这个实例正在装东西，等装完再改（任务中心里能看到进度）");
}

namespace {

std::optional<launcher_core::jobs::BusyHolder> instance_or_dir_holder(const AppState& state, std::string_view instance_id,
                                                                       const stdfs::path& game_dir,
                                                                       launcher_core::jobs::BusyAction action) {
  if (!state.jobs) return std::nullopt;
  const std::string id(instance_id);
  // Asked twice, by instance id and then by game folder, because a job can hold the same folder on
  // behalf of another instance. One match is enough, and a holder found by id is the one reported.
  if (auto holder = state.jobs->busy_for({.instance_id = id, .game_dir = std::nullopt, .action = action})) return holder;
  return state.jobs->busy_for({.instance_id = std::nullopt, .game_dir = game_dir, .action = action});
}

}  // namespace

std::optional<launcher_core::jobs::BusyHolder> content_claim_holder(const AppState& state, std::string_view instance_id,
                                                                     const stdfs::path& game_dir) {
  return instance_or_dir_holder(state, instance_id, game_dir, launcher_core::jobs::BusyAction::EditContent);
}

AppError content_claim_refusal(const launcher_core::jobs::BusyHolder& holder, std::string_view verb) {
  // The verb ends the sentence: "改" gives "等它做完再改".
  return claim_refusal_error(holder, "这个实例正在" + claim_activity(holder) + "，等它做完再" + std::string(verb) +
                                        "（任务中心里能看到进度）");
}

namespace {

// The turn of the instance's folder for a change. Waited for when `wait` says so and no running
// job of the folder holds it for its own work (a content job placing files, a world backup), and
// always while the folder's launch finishes its work after play: the game has just ended (a
// crash's change offer comes at this moment), and that work is short and waits for no one.
launcher_core::Result<launcher_core::jobs::TurnGuard, AppError> take_change_turn(const AppState& state,
                                                                                  std::string_view instance_id,
                                                                                  const stdfs::path& dir, bool wait) {
  // Without a turn registry the caller gets an empty guard and goes on without exclusion.
  if (!state.turns) return launcher_core::jobs::TurnGuard{};
  auto lock = state.turns->get(dir);
  // A free turn is taken at once, and the checks below are needed only when someone holds it.
  if (auto taken = lock->try_lock()) return std::move(*taken);
  // While the launch settles, both reasons to refuse are skipped, and even a caller with `wait`
  // false waits at the lock below.
  if (!game_settling_in_dir(state, dir)) {
    if (!wait || instance_or_dir_holder(state, instance_id, dir, launcher_core::jobs::BusyAction::WaitForTurn))
      return err(content_busy_error());
  }
  auto turn = lock->lock();
  // A game can have started while this thread waited, so the earlier answer no longer counts.
  // Returning the error drops the guard and gives the turn back.
  if (instance_game_running(state, instance_id)) return err(content_game_running_error());
  return turn;
}

launcher_core::Result<HeldInstance, AppError> hold_for_change(const AppState& state, std::string_view instance_id,
                                                              bool wait) {
  // Checked before the turn is touched, so a running game is reported as such and not as a busy
  // instance.
  if (instance_game_running(state, instance_id)) return err(content_game_running_error());
  // A job that reads or rewrites the instance's files for its whole run (an export) holds them
  // by its claim even while it does not hold the turn; content jobs meet the change at the turn.
  ORVI_TRY(dir, load_instance_and_dir_or_app_error(state, instance_id));
  if (auto holder = content_claim_holder(state, instance_id, dir)) return err(content_claim_refusal(*holder, "改"));
  ORVI_TRY(turn, take_change_turn(state, instance_id, dir, wait));
  // Resolved only once the turn is held; a failure here releases it, because the guard is a local
  // until it is moved into the result.
  ORVI_TRY(folders, resolve_instance_game_dir(state, instance_id));
  return HeldInstance{std::move(folders), std::move(turn)};
}

}  // namespace

launcher_core::Result<HeldInstance, AppError> hold_instance_for_change(const AppState& state,
                                                                       std::string_view instance_id) {
  return hold_for_change(state, instance_id, false);
}

launcher_core::Result<HeldInstance, AppError> wait_instance_for_change(const AppState& state,
                                                                       std::string_view instance_id) {
  return hold_for_change(state, instance_id, true);
}

launcher_core::Status<AppError> recover_instance_before_change(const InstanceFolders& folders) {
  // Whether something was rolled back does not matter here, only that no unfinished change is
  // left. On an error the caller must stop, or it would build on a half-changed instance.
  auto recovered = ct::recover_before_change(folders.paths());
  if (!recovered) {
    log_warn(kContentServiceTarget, "改动之前退回上次没做完的改动失败", {{"dir", folders.game_dir.string()}});
    return err(app_error_from_content_error(recovered.error()));
  }
  return launcher_core::ok_unit();
}

launcher_core::Status<AppError> recover_instance_before_launch(const InstanceFolders& folders, std::string_view instance_id) {
  auto recovered = ct::recover_journal(folders.paths());
  if (!recovered) {
    log_warn(kContentServiceTarget, "改动之前退回上次没做完的改动失败", {{"dir", folders.game_dir.string()}});
    return err(app_error_from_content_error(recovered.error()));
  }
  // The result wraps an optional summary: none means there was nothing to undo, hence the second
  // dereference in the log line.
  if (*recovered) {
    log_warn("launcher_app_lib::game", "启动前退回了上次没做完的改动",
             {{"instance", std::string(instance_id)}, {"summary", **recovered}});
  }
  return launcher_core::ok_unit();
}

void snapshot_instance_before_change(const InstanceFolders& folders) {
  // Starts with no known hashes, so this form gains nothing from the identity cache; a caller that
  // has the cache loaded passes its hashes to the other form.
  ct::FileHashes hashes;
  snapshot_instance_before_change(folders, hashes);
}

void snapshot_instance_before_change(const InstanceFolders& folders, ct::FileHashes& hashes) {
  ct::snapshot::snapshot_before_change(folders.paths(), hashes);
}

}  // namespace launcher_app::services
