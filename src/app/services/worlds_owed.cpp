// The automatic backups after play: one world's, right after the play or at the next start when a
// kill or a quit cut the work after play.
#include "app/logging.h"
#include "app/services/instances.h"
#include "app/services/start_tasks.h"
#include "app/services/worlds.h"
#include "core/config/settings_store.h"
#include "core/external/mount_rules.h"
#include "core/instance/config.h"
#include "core/saves/backup_create.h"
#include "core/saves/backup_owed.h"
#include "core/saves/level.h"

namespace launcher_app::services {

namespace {

namespace osaves = launcher_core::saves;
constexpr std::string_view kOwedLog = "launcher_app_lib::backups";

}  // namespace

void back_up_played_world(AppState& state, const std::string& instance_id, const std::filesystem::path& game_dir,
                          const std::string& folder) {
  const auto root = backup_root_for(state, game_dir);
  bool taken = false;
  auto decision = osaves::automatic_backup_decision(game_dir, root, folder, quitting(state));
  // A quit ended the look at the world: it stays owed for the next start.
  if (!decision && decision.error().kind == osaves::BackupError::Kind::Cancelled) return;
  if (!decision) {
    log_warn(kOwedLog, "看世界要不要备份时出错", {{"error", decision.error().to_string()}, {"folder", folder}});
    report_automatic_backup_failure(state, instance_id, game_dir, folder, decision.error());
  } else if (decision->kind == osaves::BackupDecision::Kind::Ask) {
    offer_backup_ask(state, osaves::BackupAsk{instance_id, folder, osaves::read_level_name(game_dir, folder),
                                              static_cast<double>(decision->size)});
  } else if (decision->kind == osaves::BackupDecision::Kind::Backup) {
    auto started = start_backup_job(state, instance_id, folder, osaves::BackupReason::AfterPlay);
    taken = started.ok();
    if (!started) log_warn(kOwedLog, "开始自动备份失败", {{"error", started.error().message}, {"folder", folder}});
  }
  if (!taken) osaves::drop_owed_backup(game_dir, folder);
}

void make_owed_backups(AppState& state) {
  const auto game_root = current_game_dir(state);
  const bool wanted = state.settings && state.settings->snapshot().worlds.auto_backup;
  const Stopping stopping = quitting(state);
  for (const auto& instance : launcher_core::instance::list_instances(game_root)) {
    if (stopping()) return;
    auto dir = launcher_core::instance::instance_game_dir(instance, game_root);
    if (!dir) continue;
    const auto note = osaves::read_owed_backups(dir.value());
    if (note.worlds.empty() || note.instance_id != instance.id) continue;
    // The note is the instance's own: its id leads back to this very folder.
    auto own = load_instance_and_dir_or_app_error(state, note.instance_id);
    if (!own || !launcher_core::external::same_folder(own.value(), dir.value())) continue;
    const auto owed = osaves::read_owed_backups_of_present_worlds(dir.value());
    for (const auto& folder : owed.worlds) {
      if (stopping()) return;
      if (!wanted) {
        osaves::drop_owed_backup(dir.value(), folder);
        continue;
      }
      log_info(kOwedLog, "上次游玩后的自动备份没做成，现在补做", {{"instance", instance.id}, {"folder", folder}});
      back_up_played_world(state, instance.id, dir.value(), folder);
    }
  }
}

}  // namespace launcher_app::services
