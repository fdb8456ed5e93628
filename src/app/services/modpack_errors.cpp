/*
 * Turns what goes wrong in modpack jobs into the errors the interface shows. A failure is first
 * checked for a link met below the stage folder, then mapped by its kind: wrapped errors go to the
 * mapping of their own domain, and whatever no case returns ends in the code of the action. Errors
 * that may name the held stage by its opened path go through `named_in` afterwards, which puts the
 * real path in their texts. Nothing here keeps state between calls.
 */
#include "app/services/modpack_errors.h"

#include "app/services/content.h"
#include "app/services/instance_jobs.h"
#include "app/services/instances.h"
#include "core/fs/beneath.h"
#include "core/fs/held_text.h"
#include "core/fs/json_read.h"
#include "core/net/download/failures.h"

namespace launcher_app::services {

using launcher_core::modpack::ModpackError;

ErrorChain modpack_error_chain(const ModpackError& e) {
  std::vector<std::string> causes;
  if (auto s = e.source_text(); !s.empty()) causes.push_back(std::move(s));
  return ErrorChain::of(e.to_string(), std::move(causes));
}

namespace {

// Import leaves the switch and takes the last return, so "modpack.failed" is both the import's
// code and the fallback.
const char* failed_code(ModpackAction action) {
  switch (action) {
    case ModpackAction::Export: return "modpack.export_failed";
    case ModpackAction::Update: return "modpack.update_failed";
    case ModpackAction::Rollback: return "modpack.rollback_failed";
    case ModpackAction::Import: break;
  }
  return "modpack.failed";
}

// Whether `e` failed on a link met below a held stage folder: a folder the work made there taken
// by something else (fs/beneath.h).
bool met_link_in_stage(const ModpackError& e) {
  using Kind = ModpackError::Kind;
  using launcher_core::fs::beneath::met_link;
  // A write error counts only when its kind is Io; for other kinds `source` is not looked at.
  const auto write_met = [](const launcher_core::fs::atomic::JsonWriteError& w) {
    return w.kind == launcher_core::fs::atomic::JsonWriteError::Kind::Io && met_link(w.source);
  };
  switch (e.kind) {
    case Kind::Write: return e.write && write_met(*e.write);
    case Kind::Io: return met_link(e.source);
    case Kind::Instance: return e.instance && e.instance->kind == launcher_core::instance::InstanceError::Kind::Write &&
                                write_met(e.instance->write);
    // One file that met a link is enough: of five failed files, four with network errors and one
    // with a link, the stage is reported as taken.
    case Kind::Download:
      if (!e.download) return false;
      for (const auto& f : e.download->failures)
        if (met_link(f.disk_error)) return true;
      return false;
    default: return false;
  }
}

}  // namespace

AppError pack_stage_taken(ModpackAction action) {
  if (action == ModpackAction::Import)
    return AppError::make("modpack.stage_taken",
                          "导入失败：启动器的暂存文件夹被换成了链接或挂载点，没有在里面导入。把它删掉再试");
  return folder_stage_taken();
}

AppError app_error_from_modpack_error(const ModpackError& e, ModpackAction action) {
  using Kind = ModpackError::Kind;
  // Asked before the switch, because Write, Io, Instance and Download errors can each hide a met
  // link and would otherwise be worded as ordinary failures. The original chain is kept as the
  // detail.
  if (met_link_in_stage(e)) return pack_stage_taken(action).with_detail(error_chain_text(modpack_error_chain(e)));
  switch (e.kind) {
    case Kind::Rejected: return AppError::from_error("modpack.rejected", modpack_error_chain(e));
    case Kind::UnsupportedLoader: return AppError::from_error("modpack.unsupported", modpack_error_chain(e));
    case Kind::Remote:
      // Without the wrapped error the case breaks out and ends in the action's own code; Install
      // and Instance do the same.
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
  // For an update, a bare "modpack.failed" becomes "modpack.update_failed", while "modpack.failed"
  // with the context "read" keeps its code.
  if (e.code == failed_code(ModpackAction::Import) && !e.text_args.contains("context")) e.code = failed_code(action);
  return e;
}

bool stage_taken(const std::error_code& held) { return launcher_core::fs::stage_taken(held); }

AppError pack_stage_failed(const std::filesystem::path& stage, const std::error_code& ec, ModpackAction action) {
  const std::string folder = launcher_core::fs::display_path(stage);
  const bool full = launcher_core::net::download::is_disk_full(ec);
  const bool update = action == ModpackAction::Update;
  std::string words;
  if (full)
    words = std::string(update ? "更新失败" : "导入失败") + "：磁盘空间不够，没能建好暂存文件夹「" + folder +
            "」，请释放磁盘空间后重试";
  else
    words = "文件操作失败：" + folder;
  AppError e = AppError::from_error(failed_code(action), ErrorChain::of(words, {ec.message()}));
  e.text_args["context"] = full ? "disk_full" : "io";
  e.text_args["path"] = folder;
  return e;
}

std::filesystem::path named_in(const launcher_core::fs::HeldStage& stage, const std::filesystem::path& p) {
  return stage.named(p);
}

AppError named_in(const launcher_core::fs::HeldStage& stage, AppError e) {
  // A stage that holds nothing has no path to look for, so the error passes unchanged.
  if (stage.path().empty()) return e;
  const std::string held = stage.path().string();
  const std::string named = launcher_core::fs::display_path(stage.named());
  e.message = launcher_core::fs::named_text(std::move(e.message), held, named);
  if (e.detail) e.detail = launcher_core::fs::named_text(std::move(*e.detail), held, named);
  // An argument such as "path" can carry the held path apart from the message, so the values are
  // rewritten as well.
  for (auto& [key, value] : e.text_args) value = launcher_core::fs::named_text(std::move(value), held, named);
  return e;
}

}  // namespace launcher_app::services
