/*
 * Turns the window's drag events into announced, token-keyed items and serves the commands that
 * use those tokens. A drop either goes to an open claim or is recognised in a task, which refills
 * the registry and then sends the rows to the interface. Checking only looks tokens up, so they
 * stay usable; discarding and taking a modpack remove them. Entries from a bundle carry a hold on
 * their unpack folder, so whoever owns an entry decides how long its files exist.
 */
#include "app/services/drops.h"

#include <map>

#include "app/events.h"
#include "app/logging.h"
#include "app/main_thread.h"
#include "app/services/claims.h"
#include "app/services/content.h"
#include "app/services/content_install.h"
#include "app/services/instances.h"
#include "app/services/start_tasks.h"
#include "base/uuid.h"
#include "core/barrier.h"
#include "core/claims/scan.h"
#include "core/claims/service.h"
#include "core/drops/check.h"
#include "core/drops/events.h"
#include "core/instance/config.h"
#include "core/modrinth/lookups.h"
#include "core/paths.h"

namespace launcher_app::services {

namespace dr = launcher_core::drops;
using launcher_core::err;
using launcher_core::Result;

namespace {

constexpr std::string_view kDropsLog = "launcher_app_lib::drops";

template <class E>
void emit_drop_event(const AppState& state, const E& event) {
  if (state.events) state.events->emit(event);
}

// The newest claim still open, if any.
std::shared_ptr<launcher_core::claims::Claim> newest_open_claim(const AppState& state) {
  // Walks the list from its back: with claims A, B and C in that order and C closed, B is
  // returned. Without a claim service or an open claim the result is null, and the caller goes on
  // to recognition.
  auto service = claim_service(state);
  if (!service) return nullptr;
  const auto open = service->list();
  for (auto it = open.rbegin(); it != open.rend(); ++it)
    if (!it->closed) return service->find(it->id);
  return nullptr;
}

// The registry's copies of the tokens' entries, paired with their tokens.
Result<std::vector<std::pair<std::string, dr::DropEntry>>, AppError> lookup_drop_items(
    DropService& service, const std::vector<std::string>& tokens) {
  // One failed lookup refuses the whole list, so a caller never gets part of its items. The copies
  // come in the order of the tokens, which is what lets the loop pair them by index.
  auto found = service.registry.lookup(tokens);
  if (!found) return err(drop_expired_error());
  std::vector<std::pair<std::string, dr::DropEntry>> out;
  out.reserve(tokens.size());
  for (size_t i = 0; i < tokens.size(); ++i) out.emplace_back(tokens[i], std::move((*found)[i]));
  return out;
}

#ifdef ORVI_TEST_SEAMS
struct TestDrag {
  std::string kind;
  std::vector<std::string> paths;
};
ORVI_JSON_RECORD(TestDrag, "TestDrag", ORVI_FIELD(kind, "kind"), ORVI_FIELD(paths, "paths", launcher_core::json::kDefault))
#endif

}  // namespace

#ifdef ORVI_TEST_SEAMS
// An empty result means the event was accepted; a text is the reason it was refused. Nothing is
// run for a malformed body or an unknown kind.
std::optional<std::string> deliver_test_drag(AppState& state, std::string_view body) {
  auto drag = launcher_core::json::from_json<TestDrag>(body);
  if (!drag) return drag.error().to_string();
  static const std::map<std::string, DragEventKind> kinds{{"enter", DragEventKind::Enter},
                                                          {"over", DragEventKind::Over},
                                                          {"leave", DragEventKind::Leave},
                                                          {"drop", DragEventKind::Drop}};
  auto kind = kinds.find(drag->kind);
  if (kind == kinds.end()) return "unknown drag kind: " + drag->kind;
  std::vector<std::filesystem::path> paths(drag->paths.begin(), drag->paths.end());
  auto run = [&state, kind = kind->second, paths = std::move(paths)]() mutable {
    on_drag_drop(state, kind, std::move(paths));
  };
  // `run` is passed without a move, so it still has its paths when the post is refused and it must
  // run right here.
  if (!state.main_thread || !state.main_thread->post(run)) run();
  return std::nullopt;
}
#endif

AppError drop_expired_error() { return AppError::make("drop.expired", "请重新把文件拖进来"); }

std::shared_ptr<DropService> drop_service(AppState& state) {
  static std::mutex made_mutex;  // guards: making the service when no module put one
  std::lock_guard lock(made_mutex);
  if (auto service = state.module_services.get<DropService>()) return service;
  auto made = std::make_shared<DropService>();
  // Replaces the default deleter with one that is given the state's quitting check.
  made->deleter = launcher_core::drops::background_deleter(quitting(state));
  state.module_services.put(made);
  return made;
}

// The hover is switched off before anything else happens to a drop, whichever way it goes. An open
// claim takes the files first and then no reading or dropped event follows; the file work of both
// ways is left to a task.
void on_drag_drop(AppState& state, DragEventKind kind, std::vector<std::filesystem::path> paths,
                  std::optional<dr::UnpackFolder> held) {
  switch (kind) {
    case DragEventKind::Enter: emit_drop_event(state, dr::FileDragHover{true}); return;
    case DragEventKind::Over: return;
    case DragEventKind::Leave: emit_drop_event(state, dr::FileDragHover{false}); return;
    case DragEventKind::Drop: break;
  }
  emit_drop_event(state, dr::FileDragHover{false});
  if (auto claim = newest_open_claim(state)) {
    // The offer copies what it takes; the files' folder goes with the task.
    spawn_task(state, [claim, paths = std::move(paths), held = std::move(held)] {
      launcher_core::claims::offer_claim_files(*claim, paths);
      (void)held;
    });
    return;
  }
  emit_files_reading(state, std::move(paths), std::move(held));
}

void emit_files_reading(AppState& state, std::vector<std::filesystem::path> paths, std::optional<dr::UnpackFolder> held) {
  // Sent before the task is spawned, so it cannot arrive after the "files-dropped" that the task
  // ends with.
  emit_drop_event(state, dr::FilesReading{true});
  spawn_task(state, [&state, paths = std::move(paths), held = std::move(held)] { recognize_drops(state, paths, held); });
}

// Runs in the task and sends exactly one `FilesDropped` on both of its ways out, so the reading
// state in the interface is ended after a failure too.
void recognize_drops(AppState& state, const std::vector<std::filesystem::path>& paths,
                     std::optional<dr::UnpackFolder> held) {
  auto service = drop_service(state);
  const std::filesystem::path store = current_game_dir(state) / ".qorn-store";
  // The barrier turns an exception into a failed result; without it a throw would skip the closing
  // event.
  auto recognized = launcher_core::barrier::step("drop-recognition", launcher_core::log::Level::Error, kDropsLog,
                                                 "认拖进来的文件失败", [&] {
                                                   dr::RecognizeOptions options;
                                                   options.deleter = service->deleter;
                                                   options.held = std::move(held);
                                                   return dr::recognize_paths(paths, store, options);
                                                 });
  if (!recognized) {
    // The previous drop's tokens stay valid; the interface still hears the end of this one.
    emit_drop_event(state, dr::FilesDropped{});
    return;
  }
  auto rows = dr::build_drop_rows(std::move(*recognized), store, service->inspect_folder);
  // The registry is filled before the event goes out, because the interface may send the new
  // tokens back as soon as it hears of them.
  service->registry.refill(std::move(rows.entries));
  log_info(kDropsLog, "拖进了文件",
           {{"count", std::to_string(rows.payload.items.size())}, {"kinds", dr::collect_drop_kinds(rows.payload.items)}});
  emit_drop_event(state, rows.payload);
}

// The tokens, the instance and its folder are resolved first, so an expired token is refused
// before any file is read or request made.
Result<std::vector<dr::DropCheck>, AppError> check_dropped_items(const CommandContext& ctx,
                                                                 const std::vector<std::string>& tokens,
                                                                 const std::string& instance_id) {
  AppState& state = ctx.state;
  ORVI_TRY(items, lookup_drop_items(*drop_service(state), tokens));
  ORVI_TRY(config, load_instance_or_app_error(state, instance_id));
  ORVI_TRY(folders, resolve_instance_game_dir(state, instance_id));
  const dr::CheckTarget target{folders.game_dir, config.game_version, launcher_core::instance::platform_loader_name(config.loader), quitting(state)};
  const auto client = modrinth_client_for(state);
  const dr::FactsLookup facts = [&client](const std::vector<std::string>& hashes)
      -> Result<std::map<std::string, dr::ModFacts>, std::string> {
    auto known = launcher_core::modrinth::version_files(client, hashes);
    if (!known) return err(known.error().to_string());
    // Holds just the hashes Modrinth answered for: of two hashes with one known, the map has one
    // entry, and the other is absent rather than present with empty facts.
    std::map<std::string, dr::ModFacts> out;
    for (auto& [hash, version] : *known) out[hash] = dr::ModFacts{version.loaders, version.game_versions};
    return out;
  };
  // The work refers to this function's locals by reference, so it must be finished by the time
  // `run_blocking` returns.
  return ctx.run_blocking([&] { return dr::check_drops(items, target, facts); });
}

void discard_drops(AppState& state, const std::vector<std::string>& tokens) {
  auto service = drop_service(state);
  // The entry that `take` hands back is dropped at once, and with it its hold on an unpack folder.
  for (const auto& token : tokens) (void)service->registry.take(token);
}

// Taking the entry moves it into this function, so its unpack folder stays until the pack has been
// moved out. Every failure after that leaves the token used up.
Result<std::filesystem::path, AppError> take_dropped_pack(const CommandContext& ctx, const std::string& token) {
  auto entry = drop_service(ctx.state)->registry.take(token);
  // The same code as `drop_expired_error`, with a text that speaks of the modpack.
  if (!entry) return err(AppError::make("drop.expired", "请重新把整合包拖进来"));
  if (!entry->unpack) return entry->file.path;  // the player's own file is read where it lies
  const AppError failed = AppError::make("drop.pack_failed", "读整合包失败");
  // A fresh folder for each call, so two packs of the same file name cannot overwrite each other.
  const std::filesystem::path staging =
      dr::packs_tmp_dir(current_game_dir(ctx.state) / ".qorn-store") / launcher_core::uuid::new_simple();
  auto target = launcher_core::paths::join_relative_safe(staging, entry->file.name);
  if (!target) return err(failed.with_detail(target.error().to_string()));
  ORVI_TRY(moved, ctx.run_blocking_or(failed, [&] {
    std::error_code ec;
    std::filesystem::create_directories(staging, ec);
    // Tried only once the folder exists, so `ec` keeps the first error. A rename does not copy
    // across volumes; such a case comes back as an error as well.
    if (!ec) std::filesystem::rename(entry->file.path, *target, ec);
    return ec;
  }));
  // `moved` is the error code of the work, so true means the move failed. A failure of the
  // blocking call itself has already returned above.
  if (moved) return err(failed.with_detail(moved.message()));
  return std::move(target).value();  // the entry goes here, and with it its hold on the unpack folder
}

}  // namespace launcher_app::services
