// CurseForge and the claims in the running application: the one CurseForge client (its key from
// QORN_CURSEFORGE_KEY, else the key the player stored in the settings, kept in the credential
// store; over the network stack's current client), the claim service with its open claims, the folder a claim watches, and opening a
// claim for a job's hand-fetched files (its snapshots go out as "claim-updated").
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/error.h"
#include "app/state.h"
#include "core/claims/service.h"
#include "core/curseforge/client.h"
#include "core/jobs/job_center.h"

namespace launcher_app::services {

// The CurseForge client (a copy); without the setup step, one without a key.
launcher_core::curseforge::CurseForgeClient curseforge_client(const AppState& state);
// The claim service; none before its setup step.
std::shared_ptr<launcher_core::claims::ClaimService> claim_service(const AppState& state);

// Builds the CurseForge client and the claim service into the state (a setup step). A key that an
// older settings file holds in the clear is moved into the credential store and out of the file.
void setup_curseforge_and_claims(AppState& state, bool portable);

// Whether the player has stored a CurseForge key (the environment's is not counted).
bool curseforge_key_stored(const AppState& state);
// Stores the player's key (trimmed) or, for none or an empty text, removes it; the client uses the
// change at once unless QORN_CURSEFORGE_KEY is set. A text that cannot be a key is refused
// ("settings.invalid_curseforge_key"), a failing store gives "settings.save_failed".
launcher_core::Status<AppError> set_curseforge_key(AppState& state, const std::optional<std::string>& key);
// The player's stored key, none when there is none (or the store cannot be read).
std::optional<std::string> stored_curseforge_key(const AppState& state);
// The refusal `set_curseforge_key` would give for a text that cannot be a key, checked before
// anything is stored.
launcher_core::Status<AppError> check_curseforge_key(const std::optional<std::string>& key);

// The folder a claim watches: the claim-folder setting when it names an existing folder, else the
// system Downloads folder, else none.
std::optional<std::filesystem::path> resolve_claim_folder(const AppState& state);

// Opens a claim for the job's hand-fetched files; none for an empty list.
std::optional<launcher_core::claims::ClaimGuard> start_claim(AppState& state, launcher_core::jobs::JobHandle& job,
                                                             launcher_core::ShownText title,
                                                             std::vector<launcher_core::claims::ManualFile> files);

}  // namespace launcher_app::services
