#include "app/commands/settings/settings_commands.h"

#include <utility>

#include "app/logging.h"
#include "app/services/accounts.h"
#include "app/services/claims.h"
#include "app/services/dialogs.h"
#include "app/services/linked_roots.h"
#include "app/services/network.h"
#include "app/services/start_tasks.h"
#include "app/services/worlds.h"
#include "app/state.h"
#include "core/config/normalize.h"
#include "core/config/settings_json.h"
#include "core/config/settings_store.h"
#include "core/config/ui_prefs.h"
#include "core/fs/atomic.h"
#include "core/fs/read_file.h"
#include "core/launch/gpu.h"
#include "core/net/proxy.h"
#include "core/text/rules.h"
#include "platform/dialogs.h"

namespace launcher_app::commands::settings {

using launcher_core::err;
using launcher_core::config::Settings;

void copy_machine_local(const Settings& from, Settings& to) {
  to.game.directory = from.game.directory;
  to.download.claim_folder = from.download.claim_folder;
  to.download.proxy = from.download.proxy;
  to.download.custom_doh_url = from.download.custom_doh_url;
  to.download.custom_mirror_root = from.download.custom_mirror_root;
  to.worlds.backup_dir = from.worlds.backup_dir;
  to.game.hooks.pre_launch = from.game.hooks.pre_launch;
  to.game.hooks.post_exit = from.game.hooks.post_exit;
  to.game.env_vars = from.game.env_vars;
  to.game.jvm_args = from.game.jvm_args;
  to.microsoft_client_id = from.microsoft_client_id;
  to.curseforge_api_key = from.curseforge_api_key;  // a secret of this machine
}

SettingsDialogs SettingsDialogs::platform(AppState& state) {
  namespace dlg = launcher_platform::dialogs;
  const auto w = [&state](const char* zh, const char* en) { return services::dialog_words(state, {zh, en}); };
  const dlg::FileFilter json{w("JSON 文件", "JSON files"), {"json"}};
  const std::string export_title = w("导出 Orvi 偏好设置", "Export Orvi preferences");
  const std::string import_title = w("导入 Orvi 偏好设置", "Import Orvi preferences");
  const auto stop = services::quitting(state);
  return {
      [json, export_title, stop] { return dlg::save_file({export_title, json, "orvi-settings.json"}, stop); },
      [json, import_title, stop] { return dlg::pick_file({import_title, json, ""}, stop); },
  };
}

namespace {

// A custom proxy as given, before normalisation drops its user information: the text of why it
// cannot be a proxy address, or none (also for the other modes).
std::optional<std::string> custom_proxy_problem(const launcher_core::config::ProxySettings& given) {
  if (given.mode != launcher_core::config::ProxyMode::Custom) return std::nullopt;
  launcher_core::net::ClientConfig probe;
  auto applied = launcher_core::net::apply_proxy_settings(
      probe, launcher_core::config::normalize_proxy_settings(given), nullptr);
  if (!applied) return applied.error().display();
  return std::nullopt;
}

}  // namespace

Settings settings_get(const AppState& state) {
  Settings out = state.settings->snapshot();
  out.curseforge_api_key.reset();
  if (services::curseforge_key_stored(state)) out.curseforge_api_key = std::string(kStoredCurseForgeKey);
  return out;
}

std::map<std::string, std::string> ui_prefs_get(const AppState& state) { return state.ui_prefs->snapshot(); }

launcher_core::Status<AppError> ui_prefs_set(const AppState& state, const std::string& name, const std::optional<std::string>& value) {
  auto kept = state.ui_prefs->set(name, value);
  if (!kept) return err(AppError::make("settings.prefs_failed", kept.error()));
  return launcher_core::ok_unit();
}

launcher_core::Result<Settings, AppError> settings_set(AppState& state, Settings settings) {
  // A custom proxy with a user name and password is refused, not saved without them.
  if (auto problem = custom_proxy_problem(settings.download.proxy)) {
    return err(AppError::make("network.invalid_proxy", "自定义代理地址无效，请检查主机名与端口").with_detail(*problem));
  }
  // A client id that is given must be one: saving it as none would silently turn the sign-in off.
  if (settings.microsoft_client_id && !launcher_core::text::rules::trim(*settings.microsoft_client_id).empty() &&
      !launcher_core::config::normalize_client_id(*settings.microsoft_client_id)) {
    return err(AppError::make("settings.invalid_client_id",
                              "登录客户端 ID 无效：应为 UUID，形如 xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx"));
  }
  // The key goes to the credential store, never into the settings file. It is checked now and
  // stored right before the save (a store that refuses it fails the call with nothing saved); a
  // save that fails puts the previous key back, so a refused call changes nothing.
  const std::optional<std::string> key = std::exchange(settings.curseforge_api_key, std::nullopt);
  const bool new_key = key && *key != kStoredCurseForgeKey;
  if (new_key) {
    if (auto checked = services::check_curseforge_key(key); !checked) return err(checked.error());
  }
  const Settings previous = state.settings->snapshot();
  const Settings candidate = launcher_core::config::normalize(std::move(settings));
  // The same guard as choosing the folder: never inside a game directory, so never inside a world.
  if (candidate.worlds.backup_dir && candidate.worlds.backup_dir != previous.worlds.backup_dir &&
      !(previous.worlds.backup_dir && services::same_backup_dir(*previous.worlds.backup_dir, *candidate.worlds.backup_dir))) {
    if (auto allowed = services::check_backup_dir_allowed(state, *candidate.worlds.backup_dir); !allowed)
      return err(allowed.error());
  }
  // A changed proxy: every network client is built before the save, and put in use only after
  // it, so a proxy that cannot be used or a failed save leaves the running clients as they were.
  std::optional<launcher_core::net::NetworkClients> clients;
  if (candidate.download.proxy != previous.download.proxy) {
    auto built = services::prepare_network_settings(state, candidate);
    if (!built) {
      return err(AppError::make("network.invalid_proxy", "自定义代理地址无效，请检查主机名与端口")
                     .with_detail(built.error().message));
    }
    clients = std::move(built).value();
  }
  std::optional<std::string> previous_key;
  if (new_key) {
    previous_key = services::stored_curseforge_key(state);
    if (auto set = services::set_curseforge_key(state, key); !set) return err(set.error());
  }
  auto saved = state.settings->save(candidate);
  if (!saved) {
    if (new_key) {
      if (auto undone = services::set_curseforge_key(state, previous_key); !undone)
        log_warn("launcher_app_lib::settings", "没能还原之前的 CurseForge 密钥", {{"error", undone.error().message}});
    }
    return err(app_error_from_settings_error(saved.error()));
  }
  services::commit_network_settings(state, std::move(clients));
  // A new game directory takes effect at the next start; the download engine's places to reuse
  // local files from (the mounted folders) are read again now.
  if (saved.value().game.directory != previous.game.directory) services::give_reuse_roots(state);
  services::hand_settings_to_network(state, saved.value().download);
  services::apply_client_id_setting(state, saved.value().microsoft_client_id);
  // Turning the high-performance GPU off withdraws every preference the launcher set.
  if (previous.game.high_performance_gpu && !saved.value().game.high_performance_gpu && state.gpu_preferences) {
    namespace gpu = launcher_core::launch::gpu;
    gpu::FilePreferenceStore store(state.data_dir / gpu::kStoreFileName);
    auto undone = gpu::sync_gpu_preference(*state.gpu_preferences, store);
    if (!undone) log_warn("launcher_app_lib::settings", "撤回高性能显卡设置失败", {{"error", undone.error().to_string()}});
  }
  return settings_get(state);
}

launcher_core::Result<bool, AppError> settings_export(AppState& state, const SettingsDialogs& dialogs) {
  Settings copy = launcher_core::config::normalize(state.settings->snapshot());
  copy_machine_local(Settings{}, copy);
  const std::string bytes = launcher_core::config::serialize_settings(copy);
  auto chosen = dialogs.choose_export();
  if (!chosen) return err(AppError::make("dialog.failed", "打开保存窗口失败").with_detail(chosen.error()));
  if (!chosen.value()) return false;
  const std::filesystem::path path = *chosen.value();
  if (!path.is_absolute()) return err(AppError::make("settings.export_failed", "无法写入所选路径"));
  auto written = launcher_core::fs::atomic::atomic_write(path, bytes);
  if (!written) {
    return err(AppError::make("settings.export_failed", "导出设置文件失败")
                   .with_detail(launcher_core::fs::atomic::write_error_detail(written.error())));
  }
  return true;
}

launcher_core::Result<std::optional<Settings>, AppError> settings_import(AppState& state,
                                                                        const SettingsDialogs& dialogs) {
  auto chosen = dialogs.choose_import();
  if (!chosen) return err(AppError::make("dialog.failed", "打开选择窗口失败").with_detail(chosen.error()));
  if (!chosen.value()) return std::optional<Settings>{};
  const std::filesystem::path path = *chosen.value();
  if (!path.is_absolute()) return err(AppError::make("settings.import_failed", "无法读取所选文件"));
  // Only a regular file of a settings file's size is read: a FIFO, a device or a huge file in its
  // place must neither hang the import nor fill the memory.
  auto text = launcher_core::fs::read_regular_file(path, launcher_core::config::kSettingsMaxBytes);
  if (!text) {
    return err(AppError::make("settings.import_failed", "读取设置文件失败")
                   .with_detail(path.string() + "：" + text.error().to_string()));
  }
  const Settings current = state.settings->snapshot();
  auto read = launcher_core::config::settings_from_document(*text);
  if (!read) {
    return err(AppError::make("settings.import_invalid", "设置文件格式无效，请选择由 Orvi 导出的 JSON 文件")
                   .with_detail(read.error().to_string()));
  }
  // The file's own proxy stays on this machine like the other machine-local settings, but a file
  // that holds an unusable one is refused as a whole.
  if (auto problem = custom_proxy_problem(read.value().download.proxy)) {
    return err(AppError::make("network.invalid_proxy", "导入文件中的代理配置无效，已取消导入").with_detail(*problem));
  }
  Settings imported = launcher_core::config::normalize(std::move(read).value());
  copy_machine_local(current, imported);
  auto saved = state.settings->save(imported);
  if (!saved) return err(app_error_from_settings_error(saved.error()));
  services::hand_settings_to_network(state, saved.value().download);
  return std::optional<Settings>(settings_get(state));
}

}  // namespace launcher_app::commands::settings
