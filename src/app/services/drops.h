// The drag-and-drop intake in the running application: the drop registry of `AppState`, the
// window's drag events (hover on and off; a drop goes to the newest open manual-download claim,
// else it is recognised on the blocking pool and announced as "files-reading" then
// "files-dropped"), the fit check of dropped items against an instance, their install job (keyed
// "drop:<instance>:<32 hex>": worlds, data packs and schematics placed one by one, mods and packs
// as one undoable change; a linked instance's files go into its game folder, its index, journal
// and history under instances/<id>/Orvi), and dismissing items or taking out a dropped modpack.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/error.h"
#include "app/registry/command.h"
#include "app/state.h"
#include "base/result.h"
#include "core/drops/recognize.h"
#include "core/drops/registry.h"
#include "core/drops/upload.h"

namespace launcher_app::services {

// The intake's service, kept in `AppState::module_services` by the drops module.
struct DropService {
  launcher_core::drops::DropRegistry registry;
  // Inspects a dropped folder for mounting or import; empty: folders stay as classified.
  launcher_core::drops::FolderInspector inspect_folder;
  // How unpack folders are deleted once their last holder lets go.
  launcher_core::drops::FolderDeleter deleter = launcher_core::drops::background_deleter();
  // Files uploaded by the page in browser mode, before they are dropped.
  launcher_core::drops::DropUploads uploads;
  // Runs the uploads' steps on the task pool, each batch's in the order they came.
  launcher_core::drops::UploadLanes upload_lanes;
};
// The service (one is made when the module has not put one, so commands never meet none).
std::shared_ptr<DropService> drop_service(AppState& state);

enum class DragEventKind { Enter, Over, Drop, Leave };
// One drag event of the main window (main thread; no file work, returns at once). `held`: the
// launcher's own folder the files lie in (an upload's), kept until nothing uses them any more.
void on_drag_drop(AppState& state, DragEventKind kind, std::vector<std::filesystem::path> paths = {},
                  std::optional<launcher_core::drops::UnpackFolder> held = std::nullopt);
// "files-reading", then the recognition as a task, ending in one "files-dropped".
void emit_files_reading(AppState& state, std::vector<std::filesystem::path> paths,
                        std::optional<launcher_core::drops::UnpackFolder> held = std::nullopt);
// The recognition itself (blocking; the task above runs it).
void recognize_drops(AppState& state, const std::vector<std::filesystem::path>& paths,
                     std::optional<launcher_core::drops::UnpackFolder> held = std::nullopt);

// The fit of each item (tokens in order) with the instance: the tokens and the instance looked up,
// then the check (file reads, one Modrinth request) as the command's blocking work, whose failure
// the command declares.
launcher_core::Result<std::vector<launcher_core::drops::DropCheck>, AppError> check_dropped_items(
    const CommandContext& ctx, const std::vector<std::string>& tokens, const std::string& instance_id);

// Validates, uses the tokens up and starts the install job; its id.
launcher_core::Result<std::string, AppError> start_drop_install(AppState& state, const std::string& instance_id,
                                                                const std::vector<launcher_core::drops::DropChoice>& choices,
                                                                const std::optional<std::string>& world);

// Forgets the items (unknown tokens are ignored).
void discard_drops(AppState& state, const std::vector<std::string>& tokens);

// Takes a dropped modpack out of the registry (the token is used up whatever follows) and gives
// the path the modpack import reads: the player's own file where it lies, or a pack out of a
// bundle moved into .qorn-store/tmp/packs/<32 hex>/ first, on the command's blocking pool
// ("drop.pack_failed" "读整合包失败" when it cannot be moved, also when that work fails itself).
launcher_core::Result<std::filesystem::path, AppError> take_dropped_pack(const CommandContext& ctx, const std::string& token);

// The browser page's upload (the part of the address after "/drop-upload/"): "start" answers
// {"batch":…}; "<batch>?name=…&index=…&offset=…" appends the body to that file; "<batch>/done"
// drops the batch's files as if on the window. The answer's JSON, or the refusal.
launcher_core::Result<std::string, launcher_core::drops::UploadRefusal> receive_drop_upload(AppState& state,
                                                                                         std::string_view target,
                                                                                         std::string_view body);
// The same on the task pool (`AppState::spawn`), so the files are written off the caller's
// thread: the steps of one batch (its pieces, then "done") run one after another in the order
// they were posted. `reply` gets the answer (or the refusal) on the pool's thread.
using DropUploadReply = std::function<void(launcher_core::Result<std::string, launcher_core::drops::UploadRefusal>)>;
void post_drop_upload(AppState& state, std::string target, std::string body, DropUploadReply reply);

#ifdef ORVI_TEST_SEAMS
// Test builds: one drag event given as {"kind":"enter"|"over"|"leave"|"drop","paths":[...]},
// run on the main thread like the window's; the refusal text of a malformed body.
std::optional<std::string> deliver_test_drag(AppState& state, std::string_view body);
#endif

// "drop.expired" as the commands say it.
AppError drop_expired_error();

}  // namespace launcher_app::services
