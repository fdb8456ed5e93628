// Modpack exports: the export sessions and the record of written archives, made after the
// instance services so that the instance commands find them from the first call; at start, the
// temporaries an export cut short left beside its destination are removed in the background, and
// the job of one stopped once its archive was whole reads done.
#include "app/services/exports.h"
#include "app/services/start_tasks.h"
#include "app/setup/module.h"
#include "app/setup/setup.h"
#include "app/logging.h"
#include "core/jobs/job_center.h"
#include "core/modpack/export/leftovers.h"

namespace launcher_app::modules::exports {

namespace {

launcher_core::Status<std::string> setup(SetupContext& s) {
  (void)services::export_sessions(s.state);
  (void)services::exported_files(s.state);
  // The notes are taken now, before an export of this run can write one; reading them and the
  // folders they name is left to the blocking pool.
  namespace pex = launcher_core::modpack::pack_export;
  auto notes = pex::running_export_notes(s.state.data_dir);
  if (!notes.empty())
    services::run_blocking_after_start(s.state, [&state = s.state, notes = std::move(notes),
                                                 before = std::filesystem::file_time_type::clock::now()] {
      // An export stopped once its archive was in place is done: its job reads so, and its file shows.
      for (const auto& done : pex::finished_exports(notes)) {
        const auto entry = state.jobs ? state.jobs->find_job_entry(done.job_id) : std::nullopt;
        if (!entry || !state.jobs->settle_interrupted_as_done(done.job_id, entry->job.instance_id.value_or(""))) continue;
        services::exported_files(state)->record(done.job_id, done.archive);
        log_info("launcher_app_lib::export", "上次导出的文件已经写好了，任务记为完成", {{"job", done.job_id}});
      }
      pex::remove_export_leftovers(notes, before);
    });
  return launcher_core::ok_unit();
}

}  // namespace

Module module() {
  return Module{.name = "exports",
                .setup = &setup,
                .needs = {"instances", "jobs"},
                .own_files = {.data = {launcher_core::modpack::pack_export::kExportNotesFolder}}};
}

}  // namespace launcher_app::modules::exports
