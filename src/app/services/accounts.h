// The accounts service as the application holds it: opened by its setup step with the vault of
// this run, its health reports sent to the interface as "account-health-updated", and the
// sign-in's stages as "auth-progress-updated".
#pragma once

#include <memory>
#include <optional>

#include "core/auth/accounts.h"
#include "core/auth/chain.h"

namespace launcher_app {
struct AppState;
}

namespace launcher_app::services {

// Opens the service with the options and connects its health reports to the state's events.
std::shared_ptr<launcher_core::auth::AccountsService> open_accounts_service(AppState& state,
                                                                            launcher_core::auth::AccountsOptions options);

// Chooses the sign-in's client id from the setting, the variable ORVI_MSA_CLIENT_ID and the
// built-in id, and gives it to the accounts service (at start and whenever the settings are saved).
void apply_client_id_setting(AppState& state, const std::optional<std::string>& setting);

// Sends "auth-progress-updated" (a failed delivery is only logged).
void emit_auth_progress(const AppState& state, launcher_core::auth::AuthStage stage,
                        std::optional<uint32_t> expires_in_secs);

}  // namespace launcher_app::services
