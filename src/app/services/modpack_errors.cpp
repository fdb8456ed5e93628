#include "app/services/modpack_errors.h"

#include "app/services/content.h"
#include "app/services/instance_jobs.h"
#include "app/services/instances.h"

namespace launcher_app::services {

using launcher_core::modpack::ModpackError;

ErrorChain modpack_error_chain(const ModpackError& e) {
  std::vector<std::string> causes;
  if (auto s = e.source_text(); !s.empty()) causes.push_back(std::move(s));
  return ErrorChain::of(e.to_string(), std::move(causes));
}

namespace {

const char* failed_code(ModpackAction action) {
  switch (action) {
    case ModpackAction::Export: return "modpack.export_failed";
    case ModpackAction::Update: return "modpack.update_failed";
    case ModpackAction::Rollback: return "modpack.rollback_failed";
    case ModpackAction::Import: break;
  }
  return "modpack.failed";
}

}  // namespace

AppError app_error_from_modpack_error(const ModpackError& e, ModpackAction action) {
  using Kind = ModpackError::Kind;
  switch (e.kind) {
    case Kind::Rejected: return AppError::from_error("modpack.rejected", modpack_error_chain(e));
    case Kind::UnsupportedLoader: return AppError::from_error("modpack.unsupported", modpack_error_chain(e));
    case Kind::Remote:
      if (e.remote) return app_error_from_content_error(*e.remote);
      break;
    case Kind::Install:
      if (e.install) return app_error_from_install_error(*e.install);
      break;
    case Kind::Download: {
      if (e.is_cancelled()) return cancelled_error();
      std::vector<FileFailureView> views;
      for (const auto& f : e.download->failures) views.push_back({f.path.string(), f.reason, f.disk_error});
      return app_error_from_download_error(views, modpack_error_chain(e));
    }
    case Kind::Instance:
      if (e.instance) return instance_failed(*e.instance);
      break;
    case Kind::Cancelled: return cancelled_error();
    case Kind::Invalid:
    case Kind::UnsafePath:
    case Kind::Write:
    case Kind::Io: break;
  }
  return AppError::from_error(failed_code(action), modpack_error_chain(e));
}

AppError as_action_failure(AppError e, ModpackAction action) {
  if (e.code == failed_code(ModpackAction::Import) && !e.text_args.contains("context")) e.code = failed_code(action);
  return e;
}

}  // namespace launcher_app::services
