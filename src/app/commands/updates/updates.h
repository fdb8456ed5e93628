// The self-update commands: which kind of copy runs (updates_mode), a check of the release feed
// that keeps the offer (updates_check), and the install of the offered version (updates_install):
// download with "update-progress" events, signature check, a last check that no game and no job
// runs, the atomic replacement of the executable and a restart.
#pragma once

#include <optional>
#include <string>

#include "app/error.h"
#include "app/state.h"
#include "base/result.h"
#include "core/jobs/job_center.h"
#include "core/json/json.h"
#include "core/launch/session.h"

namespace launcher_app::commands::updates {

struct UpdateOffer {
  std::string version;
  std::optional<std::string> notes;  // the first 1200 characters; null when the release has none
  bool operator==(const UpdateOffer&) const = default;
};
ORVI_JSON_RECORD(UpdateOffer, "UpdateOffer", ORVI_FIELD(version, "version"), ORVI_FIELD(notes, "notes"))
constexpr std::string_view orvi_registry_module(const UpdateOffer*) { return "launcher_app_lib::updates"; }

inline constexpr size_t kNotesChars = 1200;

launcher_core::Result<std::optional<UpdateOffer>, AppError> check(AppState& state);
launcher_core::Result<launcher_core::Unit, AppError> install(AppState& state, const std::string& version);

// The busy check with the tables it looked at still held: the sessions table (no game session
// begins), then the job table (no job starts), the order in which the two are always taken. Only
// when the sessions show no game is the job table taken. Dropping it releases them in reverse.
struct BusyHold {
  std::optional<launcher_core::launch::session::SessionTable::Hold> sessions;
  std::optional<launcher_core::jobs::JobTableHold> jobs;
  bool busy = false;  // a game runs, or a job is running or paused
};
BusyHold hold_busy_tables(const AppState& state);

// A game runs, or a job is running or paused (the tables are released again at once).
bool app_busy(const AppState& state);

// The error records of this area (code, message, no detail).
AppError unavailable();
AppError running();
AppError check_failed();
AppError app_busy_error();
AppError recheck();
AppError signature_invalid();
AppError download_failed();
AppError install_failed();

}  // namespace launcher_app::commands::updates
