#include "app/services/accounts.h"

#include <cstdlib>

#include "app/logging.h"

#include "app/events.h"
#include "core/auth/events.h"
#include "app/state.h"

namespace launcher_app::services {

namespace auth = launcher_core::auth;

std::shared_ptr<auth::AccountsService> open_accounts_service(AppState& state, auth::AccountsOptions options) {
  auto service = auth::AccountsService::open(std::move(options));
  service->set_health_listener([emitter = state.events](const std::string& id, const auth::AccountHealthView& view) {
    if (emitter) emitter->emit(auth::AccountHealthUpdated{id, view.status, view.verified_at_ms, view.error_code});
  });
  return service;
}

void apply_client_id_setting(AppState& state, const std::optional<std::string>& setting) {
  if (!state.accounts) return;
  std::optional<std::string> environment;
  const char* variable = std::getenv(std::string(auth::kClientIdVariable).c_str());
  if (variable != nullptr && *variable != '\0') environment = std::string(variable);
  auth::ClientIdChoice choice = auth::choose_client_id(setting, environment, auth::built_in_client_id());
  const auth::ClientIdChoice before = state.accounts->client_id_choice();
  if (choice == before) return;
  static constexpr const char* kSourceText[] = {"设置", "环境变量 ORVI_MSA_CLIENT_ID", "构建选项", "无"};
  if (choice.environment_invalid) log_warn("launcher_app_lib::accounts", "环境变量 ORVI_MSA_CLIENT_ID 不是有效的客户端 ID，已忽略");
  if (choice.source == auth::ClientIdSource::None) {
    log_warn("launcher_app_lib::accounts", "没有 Microsoft 登录客户端 ID：无法登录，也无法启动游戏");
  } else {
    log_info("launcher_app_lib::accounts", "Microsoft 登录客户端 ID 的来源",
             {{"source", kSourceText[static_cast<int>(choice.source)]}});
  }
  state.accounts->set_client_id(std::move(choice));
}

void emit_auth_progress(const AppState& state, auth::AuthStage stage, std::optional<uint32_t> expires_in_secs) {
  if (state.events) state.events->emit(auth::AuthProgressUpdated{stage, expires_in_secs});
}

}  // namespace launcher_app::services
