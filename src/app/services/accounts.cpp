#include "app/services/accounts.h"

#include "app/events.h"
#include "app/state.h"

namespace launcher_app::services {

namespace auth = launcher_core::auth;

namespace {

events::AccountHealthStatus to_event(auth::AccountHealthStatus s) {
  switch (s) {
    case auth::AccountHealthStatus::Unknown: return events::AccountHealthStatus::Unknown;
    case auth::AccountHealthStatus::Verifying: return events::AccountHealthStatus::Verifying;
    case auth::AccountHealthStatus::Ready: return events::AccountHealthStatus::Ready;
    case auth::AccountHealthStatus::NeedsRelogin: return events::AccountHealthStatus::NeedsRelogin;
    case auth::AccountHealthStatus::NetworkError: return events::AccountHealthStatus::NetworkError;
  }
  return events::AccountHealthStatus::Unknown;
}

events::AuthStage to_event(auth::AuthStage s) {
  switch (s) {
    case auth::AuthStage::WaitingBrowser: return events::AuthStage::WaitingBrowser;
    case auth::AuthStage::ExchangingToken: return events::AuthStage::ExchangingToken;
    case auth::AuthStage::AuthenticatingXbox: return events::AuthStage::AuthenticatingXbox;
    case auth::AuthStage::AuthorizingXsts: return events::AuthStage::AuthorizingXsts;
    case auth::AuthStage::VerifyingMinecraft: return events::AuthStage::VerifyingMinecraft;
    case auth::AuthStage::SyncingProfile: return events::AuthStage::SyncingProfile;
  }
  return events::AuthStage::WaitingBrowser;
}

}  // namespace

std::shared_ptr<auth::AccountsService> open_accounts_service(AppState& state, auth::AccountsOptions options) {
  auto service = auth::AccountsService::open(std::move(options));
  service->set_health_listener([emitter = state.events](const std::string& id, const auth::AccountHealthView& view) {
    if (emitter) emitter->emit(events::AccountHealthUpdated{id, to_event(view.status), view.verified_at_ms, view.error_code});
  });
  return service;
}

void emit_auth_progress(const AppState& state, auth::AuthStage stage, std::optional<uint32_t> expires_in_secs) {
  if (state.events) state.events->emit(events::AuthProgressUpdated{to_event(stage), expires_in_secs});
}

}  // namespace launcher_app::services
