// The remote side of a pack update: the other versions of the instance's pack on its platform, and
// the preview of one of them, whose pack file is fetched into a download folder of its own that
// then belongs to the pending update.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/services/claims.h"
#include "app/services/content_install.h"
#include "app/services/start_tasks.h"
#include "app/services/downloads.h"
#include "app/services/instances.h"
#include "app/services/modpack_errors.h"
#include "app/services/modpack_import.h"
#include "app/services/modpack_install.h"
#include "app/services/modpack_update.h"
#include "base/uuid.h"
#include "core/content/records.h"
#include "core/curseforge/lookups.h"
#include "core/discover/curseforge_detail.h"
#include "core/jobs/cancel.h"
#include "core/modpack/remote.h"
#include "core/modpack/update/plan.h"
#include "core/text/unicode.h"

namespace launcher_app::services {

namespace mp = launcher_core::modpack;
namespace mpu = launcher_core::modpack::update;
using launcher_core::err;
using launcher_core::Result;
using launcher_core::content::ContentSource;

namespace {

AppError not_managed() { return AppError::make("modpack.not_managed", "这个实例不是从整合包安装的"); }

Result<ContentSource, AppError> pack_source_platform(const std::string& kind) {
  if (kind == "mrpack") return ContentSource::Modrinth;
  if (kind == "curseforge") return ContentSource::CurseForge;
  return err(AppError::make("modpack.unsupported_source", "这个整合包不是来自在线平台，请选择本地整合包文件进行更新"));
}

}  // namespace

Result<std::vector<mp::PackVersion>, AppError> pack_update_versions(AppState& state, const std::string& instance_id) {
  ORVI_TRY(config, load_instance_or_app_error(state, instance_id));
  if (!config.source) return err(not_managed());
  if (!config.source->project_id)
    return err(AppError::make("modpack.no_project_id",
                              "这个整合包是从本地文件导入的，没有绑定平台项目，请使用「从本地文件更新」"));
  ORVI_TRY(platform, pack_source_platform(config.source->kind));
  return modpack_versions(state, *config.source->project_id, platform);
}

Result<PackUpdateChoice, AppError> preview_remote_update(const CommandContext& ctx, const std::string& instance_id,
                                                         const std::string& version_id) {
  AppState& state = ctx.state;
  ORVI_TRY(config, load_instance_or_app_error(state, instance_id));
  if (config.link) return err(AppError::make("modpack.linked_instance", std::string(kLinkedPackRefusal)));
  if (!config.source) return err(not_managed());
  if (!config.source->project_id) return err(AppError::make("modpack.no_project_id", "该整合包未绑定平台项目"));
  const std::string project_id = *config.source->project_id;
  ORVI_TRY(platform, pack_source_platform(config.source->kind));

  // Both ids are checked before any request: they go into request paths.
  std::optional<uint32_t> mod_id, file_id;
  if (platform == ContentSource::CurseForge) {
    mod_id = launcher_core::curseforge::parse_u32_decimal(project_id);
    file_id = launcher_core::curseforge::parse_u32_decimal(version_id);
    if (!mod_id || !file_id) return err(bad_curseforge_id());
  } else if (!mp::is_modrinth_version_id(version_id)) {
    return err(AppError::make("modrinth.bad_id", "Modrinth 版本编号不对"));
  }

  const auto game_dir = current_game_dir(state);
  // The new version's pack is kept in the game folder's own work folder, held as the launcher's own.
  launcher_core::fs::HeldStage stage;
  if (auto refused = hold_update_stage(game_dir, stage)) return err(std::move(*refused));
  // Fetched through what was opened; what the preview keeps (the folder, the pack file) outlives
  // the hold and names the real path: it is only read and removed from then on.
  const std::filesystem::path name = "pack-update-dl-" + launcher_core::uuid::new_simple();
  const auto fetch_into = stage.path() / name;
  const auto folder = stage.named() / name;
  const launcher_core::jobs::CancelToken never;  // a request, not a job: nothing cancels it
  const auto downloads = download_context(state);
  Result<mp::FetchedPack, mp::ModpackError> fetched = err(mp::ModpackError::invalid("这个版本没有文件"));
  if (platform == ContentSource::CurseForge) {
    const auto client = curseforge_client(state);
    fetched = mp::fetch_curseforge_pack(client, *mod_id, *file_id, fetch_into, downloads, never);
    if (fetched) {
      // The changelog only adds to the preview: a failed look-up leaves it out.
      if (auto log = launcher_core::discover::curseforge_changelog(client, *mod_id, *file_id)) {
        auto trimmed = launcher_core::text::trim(log.value());
        if (!trimmed.empty()) fetched.value().changelog = std::string(trimmed);
      }
    }
  } else {
    fetched = mp::fetch_modrinth_pack(modrinth_client_for(state), project_id, version_id, fetch_into, downloads, never);
  }
  // A failed fetch may leave partial files; the start-up clean-up removes the folder.
  if (!fetched) return err(named_in(stage, app_error_from_modpack_error(fetched.error(), ModpackAction::Update)));
  fetched.value().archive = named_in(stage, fetched.value().archive);

  auto failed = [&](AppError e) {
    remove_work_folder(folder, quitting(state));
    return err(std::move(e));
  };
  auto pack = read_local_pack(ctx, fetched.value().archive);
  if (!pack) return failed(as_action_failure(std::move(pack).error(), ModpackAction::Update));
  pack.value().remote = mp::PackRemoteRef{project_id, file_id ? std::to_string(*file_id) : version_id};
  const auto format = platform == ContentSource::CurseForge ? mp::BodyFormat::Html : mp::BodyFormat::Markdown;
  auto plan = ctx.run_blocking([&] {
    return mpu::plan_pack_update({std::move(pack).value(), std::move(fetched.value().changelog), format, folder, game_dir,
                                  launcher_core::instance::Instance{instance_id, std::move(config)}, state.spawn});
  });
  if (!plan) return failed(app_error_from_modpack_error(plan.error(), ModpackAction::Update));
  auto stored = store_pending_pack_update(state, PendingPackUpdate{std::move(plan).value(), folder});
  if (!stored) return failed(std::move(stored).error());
  return stored;
}

}  // namespace launcher_app::services
