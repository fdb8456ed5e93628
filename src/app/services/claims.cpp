/*
 * Keeps the CurseForge client, its key store and the claim service together in one shared bundle
 * inside the application state, and answers the rest of the application from it. The setup step
 * fills the bundle and publishes it last; before that, the getters give an empty client, false or
 * no value, and setting a key is an internal error. A key change goes to the key store first and
 * then swaps the client and the stored flag under the bundle's mutex, so callers work on copies.
 * Opening a claim gathers the job, the watched folder, the content store and a client copy into
 * one request, and the returned guard stands for the open claim.
 */
#include "app/services/claims.h"

#include <mutex>
#include <thread>

#include "app/events.h"
#include "app/logging.h"
#include "core/claims/events.h"
#include "core/config/settings_store.h"
#include "core/content/store.h"
#include "core/curseforge/key_store.h"
#include "core/text/rules.h"
#include "base/thread_start.h"
#include "core/jobs/claim_folder.h"
#include "core/net/net_state.h"
#include "core/redact.h"

namespace launcher_app::services {

namespace cl = launcher_core::claims;
namespace cf = launcher_core::curseforge;
using launcher_core::err;

namespace {

constexpr std::string_view kKeyLog = "launcher_app_lib::curseforge";

// The services the claims module keeps.
struct CurseForgeAndClaims {
  std::shared_ptr<cf::KeyStore> keys;
  // Kept after setup because each key change builds a new client over this same source.
  cf::ClientSource transport;
  mutable std::mutex mu;  // guards: curseforge, stored
  cf::CurseForgeClient curseforge;
  bool stored = false;
  std::shared_ptr<cl::ClaimService> claims;
};

std::shared_ptr<CurseForgeAndClaims> claims_module_services(const AppState& state) {
  return state.module_services.get<CurseForgeAndClaims>();
}

}  // namespace

cf::CurseForgeClient curseforge_client(const AppState& state) {
  if (auto s = claims_module_services(state)) {
    std::lock_guard lock(s->mu);
    // The copy is made before the lock is released, so a key change at the same moment cannot
    // touch the client the caller works with.
    return s->curseforge;
  }
  return {};
}

bool curseforge_key_stored(const AppState& state) {
  auto s = claims_module_services(state);
  if (!s) return false;
  std::lock_guard lock(s->mu);
  return s->stored;
}

launcher_core::Status<AppError> check_curseforge_key(const std::optional<std::string>& key) {
  // No key, an empty text and one that trims to nothing all pass the check, because
  // `set_curseforge_key` reads them as a removal. The test looks at the trimmed text: " abc " is
  // judged as "abc".
  const std::string trimmed = key ? std::string(launcher_core::text::rules::trim(*key)) : std::string();
  if (!trimmed.empty() && !cf::plausible_api_key(trimmed)) {
    return err(AppError::make("settings.invalid_curseforge_key", "CurseForge 密钥无效：应为一段不含空格的字母、数字和符号"));
  }
  return launcher_core::ok_unit();
}

std::optional<std::string> stored_curseforge_key(const AppState& state) {
  auto s = claims_module_services(state);
  // The flag is asked before the key store, so nothing is read when no key is known to be stored.
  // Its lock is released again before the read, which keeps a slow key store from holding up
  // `curseforge_client`.
  if (!s || !s->keys || !curseforge_key_stored(state)) return std::nullopt;
  return s->keys->read();
}

launcher_core::Status<AppError> set_curseforge_key(AppState& state, const std::optional<std::string>& key) {
  auto s = claims_module_services(state);
  if (!s || !s->keys) return err(app_error_internal(ErrorChain::of("CurseForge 还没有准备好")));
  ORVI_TRY(checked, check_curseforge_key(key));
  (void)checked;
  const std::string trimmed = key ? std::string(launcher_core::text::rules::trim(*key)) : std::string();
  // The key store comes first: when it fails, the function returns with the running client and the
  // flag as they were.
  auto done = trimmed.empty() ? s->keys->remove() : s->keys->store(trimmed);
  if (!done) {
    log_warn(kKeyLog, "保存 CurseForge 密钥失败", {{"error", done.error()}});
    return err(AppError::make("settings.save_failed", "保存 CurseForge 密钥失败").with_detail(done.error()));
  }
  // Stays none for a removal, so the client is built from "no key" and not from an empty text.
  std::optional<std::string> configured;
  if (!trimmed.empty()) configured = trimmed;
  // Built before the lock is taken; the lock then covers only the two assignments that must change
  // together.
  auto client = cf::curseforge_api_key(s->transport, configured);
  std::lock_guard lock(s->mu);
  s->curseforge = std::move(client);
  s->stored = !trimmed.empty();
  log_info(kKeyLog, trimmed.empty() ? "CurseForge 密钥已删除" : "CurseForge 密钥已保存");
  return launcher_core::ok_unit();
}

std::shared_ptr<cl::ClaimService> claim_service(const AppState& state) {
  if (auto s = claims_module_services(state)) return s->claims;
  return nullptr;
}

void setup_curseforge_and_claims(AppState& state, bool portable) {
  auto services = std::make_shared<CurseForgeAndClaims>();
  // The network stack's clients may be replaced (proxy changes): each request takes the current one.
  std::weak_ptr<launcher_core::net::NetState> net = state.net;
  // The weak pointer keeps this source from holding the network stack alive; once the stack is
  // gone, a request gets a null client handle.
  services->transport = [net]() -> launcher_core::net::ClientHandle {
    auto n = net.lock();
    return n ? n->client_pool_handles().general : nullptr;
  };
  services->keys = cf::open_key_store(portable);
  std::optional<std::string> configured = services->keys->read();
  // An older settings file kept the key in the clear: it moves into the credential store.
  if (state.settings) {
    // This is a copy: the edit below counts only once the whole copy is saved back.
    auto settings = state.settings->snapshot();
    if (auto legacy = settings.curseforge_api_key) {
      if (!configured) configured = *legacy;
      // Registered ahead of the steps below that can write an error text to the log.
      launcher_core::redact::register_secret(*legacy);
      if (auto moved = services->keys->store(*legacy); !moved) {
        log_warn(kKeyLog, "CurseForge 密钥没能放进系统密钥服务", {{"error", moved.error()}});
      }
      settings.curseforge_api_key.reset();
      if (auto saved = state.settings->save(settings); !saved) {
        log_warn(kKeyLog, "从设置文件里去掉 CurseForge 密钥失败", {{"error", saved.error().to_string()}});
      }
    }
  }
  services->stored = configured.has_value();
  services->curseforge = cf::curseforge_api_key(services->transport, configured);
  cl::ClaimService::Options options;
  // Three ways to run the work, in order: the application's spawner, a detached thread, or the
  // calling thread. A thread that fails to start hands the work back in its error, which is why it
  // can still be run after the move. The state is captured by reference and must outlive the claim
  // service.
  options.spawn = [&state](std::function<void()> work) {
    if (state.spawn) {
      state.spawn(std::move(work));
    } else if (auto started = launcher_core::start_thread("claims", std::move(work))) {
      started->detach();
    } else {
      started.error().work();  // no thread to be had: here
    }
  };
  services->claims = std::make_shared<cl::ClaimService>(std::move(options));
  // Published last: the fields above are written without the lock because no other thread can
  // reach the bundle before this line.
  state.module_services.put(services);
}

std::optional<std::filesystem::path> resolve_claim_folder(const AppState& state) {
  const auto setting = state.settings ? state.settings->snapshot().download.claim_folder : std::nullopt;
  return launcher_core::jobs::effective_claim_folder(setting, state.system_downloads_dir);
}

std::optional<cl::ClaimGuard> start_claim(AppState& state, launcher_core::jobs::JobHandle& job,
                                          launcher_core::ShownText title, std::vector<cl::ManualFile> files) {
  auto service = claim_service(state);
  // The caller sees the same empty result for "no files" and "no service"; `run_content_install`
  // tells them apart by whether its prepared files lack URLs.
  if (files.empty() || !service) return std::nullopt;
  // Count and title words are taken now, because the list and the title are moved into the request
  // before the log line uses them.
  const size_t count = files.size();
  cl::ClaimRequest request;
  request.job_id = job.id();
  request.job_cancel = job.cancel_token();
  const std::string title_words = title.words;
  request.title = std::move(title);
  request.files = std::move(files);
  request.folder = resolve_claim_folder(state);
  request.store_dir = launcher_core::content::store::store_for_game_dir(state.game_dir.get()).root;
  request.curseforge = curseforge_client(state);
  // Without settings this is false.
  request.moves_claimed = state.settings && state.settings->snapshot().download.move_claimed_files;
  // Held weakly, so an open claim does not keep the emitter alive; a snapshot that arrives after
  // it is gone is dropped.
  std::weak_ptr<events::EventEmitter> emitter = state.events;
  request.on_snapshot = [emitter](const cl::ClaimSnapshot& snapshot) {
    if (auto e = emitter.lock()) e->emit(cl::ClaimUpdated{snapshot});
  };
  auto guard = service->start_claim(std::move(request));
  log_info("launcher_app_lib::claims", "开始补件", {LogField{"title", title_words}, LogField{"files", std::to_string(count)}});
  return guard;
}

}  // namespace launcher_app::services
