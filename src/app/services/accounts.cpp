#include "app/services/accounts.h"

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

void emit_auth_progress(const AppState& state, auth::AuthStage stage, std::optional<uint32_t> expires_in_secs) {
  if (state.events) state.events->emit(auth::AuthProgressUpdated{stage, expires_in_secs});
}

}  // namespace launcher_app::services
