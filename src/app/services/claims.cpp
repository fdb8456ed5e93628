#include "app/services/claims.h"

#include <thread>

#include "app/events.h"
#include "app/logging.h"
#include "core/claims/events.h"
#include "core/config/settings_store.h"
#include "core/content/store.h"
#include "core/jobs/claim_folder.h"
#include "core/net/net_state.h"

namespace launcher_app::services {

namespace cl = launcher_core::claims;
namespace cf = launcher_core::curseforge;

namespace {

// The services the claims module keeps.
struct CurseForgeAndClaims {
  cf::CurseForgeClient curseforge;
  std::shared_ptr<cl::ClaimService> claims;
};

std::shared_ptr<CurseForgeAndClaims> claims_module_services(const AppState& state) {
  return state.module_services.get<CurseForgeAndClaims>();
}

}  // namespace

cf::CurseForgeClient curseforge_client(const AppState& state) {
  if (auto s = claims_module_services(state)) return s->curseforge;
  return {};
}

std::shared_ptr<cl::ClaimService> claim_service(const AppState& state) {
  if (auto s = claims_module_services(state)) return s->claims;
  return nullptr;
}

void setup_curseforge_and_claims(AppState& state) {
  auto services = std::make_shared<CurseForgeAndClaims>();
  // The network stack's clients may be replaced (proxy changes): each request takes the current one.
  std::weak_ptr<launcher_core::net::NetState> net = state.net;
  const auto configured = state.settings ? state.settings->snapshot().curseforge_api_key : std::nullopt;
  services->curseforge = cf::curseforge_api_key(
      [net]() -> launcher_core::net::ClientHandle {
        auto n = net.lock();
        return n ? n->client_pool_handles().general : nullptr;
      },
      configured);
  cl::ClaimService::Options options;
  options.spawn = [&state](std::function<void()> work) {
    if (state.spawn) state.spawn(std::move(work));
    else std::thread(std::move(work)).detach();
  };
  services->claims = std::make_shared<cl::ClaimService>(std::move(options));
  state.module_services.put(services);
}

std::optional<std::filesystem::path> resolve_claim_folder(const AppState& state) {
  const auto setting = state.settings ? state.settings->snapshot().download.claim_folder : std::nullopt;
  return launcher_core::jobs::effective_claim_folder(setting, state.system_downloads_dir);
}

std::optional<cl::ClaimGuard> start_claim(AppState& state, launcher_core::jobs::JobHandle& job, std::string title,
                                          std::vector<cl::ManualFile> files) {
  auto service = claim_service(state);
  if (files.empty() || !service) return std::nullopt;
  const size_t count = files.size();
  cl::ClaimRequest request;
  request.job_id = job.id();
  request.job_cancel = job.cancel_token();
  request.title = title;
  request.files = std::move(files);
  request.folder = resolve_claim_folder(state);
  request.store_dir = launcher_core::content::store::store_for_game_dir(state.game_dir.get()).root;
  request.curseforge = curseforge_client(state);
  request.moves_claimed = state.settings && state.settings->snapshot().download.move_claimed_files;
  std::weak_ptr<events::EventEmitter> emitter = state.events;
  request.on_snapshot = [emitter](const cl::ClaimSnapshot& snapshot) {
    if (auto e = emitter.lock()) e->emit(cl::ClaimUpdated{snapshot});
  };
  auto guard = service->start_claim(std::move(request));
  log_info("launcher_app_lib::claims", "开始补件", {LogField{"title", title}, LogField{"files", std::to_string(count)}});
  return guard;
}

}  // namespace launcher_app::services
