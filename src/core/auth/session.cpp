#include "core/auth/session.h"

#include <atomic>

#include "base/log.h"
#include "core/auth/pkce.h"
#include "core/auth/race.h"

namespace launcher_core::auth {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::seconds kChainLimit{120};
constexpr std::chrono::seconds kBrowserWindow{300};

// Runs the chain on its own thread under the 120-second limit, racing the token.
Result<MinecraftSession, AuthErrorKind> run_chain(OperationThreads& threads, ChainRequest request,
                                                   const AuthTiming& timing, const jobs::CancelToken& cancel) {
  const auto deadline = request.start + kChainLimit;
  AuthTiming own_timing = timing;
  return race_operation<MinecraftSession, AuthErrorKind>(
      threads, [request = std::move(request), own_timing](const jobs::CancelToken& own) {
        return xbox_minecraft_login(request, own_timing, own);
      },
      cancel, deadline, timing, AuthErrorKind::Cancelled, AuthErrorKind::Timeout);
}

// A stored refresh token through the chain to a game session: the client id in use, the token's
// shape, then the chain.
Result<MinecraftSession, AuthErrorKind> refresh_chain(AccountsService& service, const net::ClientHandle& client,
                                                      const std::string& refresh_token,
                                                      const jobs::CancelToken& cancel) {
  const AuthTiming& timing = service.options().timing;
  auto client_id = microsoft_client_id(service.client_id());
  if (!client_id) return err(client_id.error());
  if (!check_token_text(refresh_token)) return err(AuthErrorKind::Relogin);
  ChainRequest request;
  request.start = timing.clock->now_steady();
  request.client = client;
  request.endpoints = service.options().endpoints;
  request.form = refresh_token_form(*client_id, refresh_token);
  request.previous_refresh_token = refresh_token;
  return run_chain(service.operation_threads(), std::move(request), timing, cancel);
}

// The skin an account keeps after a texture fetch: the fetched one; none when the profile has no
// active skin; unchanged (nullopt) when the picture could not be had.
std::optional<std::optional<Skin>> skin_after(const MinecraftSession& session, const skin::TextureResult& textures) {
  if (textures.skin) return std::optional<Skin>(*textures.skin);
  if (!session.skin_url) return std::optional<Skin>();
  return std::nullopt;
}

}  // namespace

Result<MinecraftSession, AuthError> ensure_minecraft_session(AccountsService& service, const std::string& account_id,
                                                             const net::ClientHandle& client,
                                                             const jobs::CancelToken& cancel) {
  const AuthTiming& timing = service.options().timing;
  // 1. A recent session of this generation.
  if (auto cached = service.cached_session(account_id, service.generation())) return std::move(*cached);

  // 2-3. The refresh lock, then the cache again: a refresh that finished meanwhile is reused.
  auto guard = service.lock_refresh(cancel);
  if (!guard) return err(AuthError::failure(AuthErrorKind::Cancelled));
  const uint64_t generation = service.generation();
  if (auto cached = service.cached_session(account_id, generation)) return std::move(*cached);

  // 4. The account and its profile id.
  auto account = service.account_by_id(account_id);
  if (!account) return err(AuthError::store_error(StoreError{StoreError::Kind::NotFound, {}}));
  auto stored_uuid = uuid::parse(account->uuid);
  if (!stored_uuid) return err(AuthError::relogin());

  // 5. The stored refresh token.
  auto stored = service.vault().read(account_id);
  if (!stored) return err(AuthError::vault_error(std::move(stored).error()));
  if (!stored.value()) {
    service.report_health(account_id, AccountHealthStatus::NeedsRelogin, std::nullopt, "auth.relogin");
    return err(AuthError::relogin());
  }
  const std::string refresh_token = std::move(*stored.value());
  service.report_health(account_id, AccountHealthStatus::Verifying, std::nullopt, std::nullopt);

  auto fail = [&](AuthErrorKind kind) {
    service.report_health(account_id,
                          kind_needs_relogin(kind) ? AccountHealthStatus::NeedsRelogin : AccountHealthStatus::NetworkError,
                          std::nullopt, std::string(kind_code(kind)));
    return AuthError::failure(kind);
  };

  // 7-9. Client id, the token's shape, the chain.
  auto session = refresh_chain(service, client, refresh_token, cancel);
  if (!session) return err(fail(session.error()));

  // 10. Still the same player?
  if (session->uuid != *stored_uuid) {
    service.report_health(account_id, AccountHealthStatus::NeedsRelogin, std::nullopt, "auth.relogin");
    return err(AuthError::relogin());
  }
  // 11. The rotated refresh token.
  if (auto written = service.vault().store(account_id, session->refresh_token); !written)
    return err(AuthError::vault_error(std::move(written).error()));

  // 12. Name, skin and capes; a failure here does not fail the refresh.
  jobs::CancelToken textures_token;  // not cancelled: the refresh is past its last cancellation point
  const auto textures = skin::cache_profile_textures(service.skins_dir(), *client, *session, service.options().endpoints,
                                                     timing, textures_token);
  (void)service.update_account_profile(account_id, session->name, skin_after(*session, textures), textures.capes);

  // 13-14.
  service.cache_session(account_id, generation, *session);
  service.report_health(account_id, AccountHealthStatus::Ready, now_ms(*timing.clock), std::nullopt);
  return std::move(session).value();
}

Result<MinecraftSession, AuthError> verify_for_launch(AccountsService& service, const std::string& account_id,
                                                      uint64_t generation, const net::ClientHandle& client,
                                                      const jobs::CancelToken& cancel) {
  const AuthTiming& timing = service.options().timing;
  const auto cancelled = [] { return AuthError::failure(AuthErrorKind::Cancelled); };
  // A session from a sign-in moments ago serves this launch, and only this one.
  if (auto cached = service.take_cached_session(account_id, generation)) return std::move(*cached);

  // Online, under the refresh lock (held to the end), still for the account the launch chose.
  auto guard = service.lock_refresh(cancel);
  if (!guard) return err(cancelled());
  if (service.generation() != generation) return err(AuthError::account_changed());
  auto account = service.active_account();
  if (!account || account->id != account_id) return err(AuthError::account_changed());
  auto stored_uuid = uuid::parse(account->uuid);
  if (!stored_uuid) return err(AuthError::relogin());
  auto stored = service.vault().read(account_id);
  if (!stored) return err(AuthError::vault_error(std::move(stored).error()));
  if (!stored.value()) return err(AuthError::relogin());
  const std::string refresh_token = std::move(*stored.value());
  auto session = refresh_chain(service, client, refresh_token, cancel);
  if (!session) return err(AuthError::failure(session.error()));
  if (session->uuid != *stored_uuid) return err(AuthError::relogin());
  if (cancel.is_cancelled()) return err(cancelled());
  if (service.generation() != generation) return err(AuthError::account_changed());

  // The rotated refresh token; a failure here fails the launch although ownership was verified.
  if (auto written = service.vault().store(account_id, session->refresh_token); !written)
    return err(AuthError::vault_error(std::move(written).error()));
  jobs::CancelToken textures_token;  // not cancelled: past the last cancellation point
  const auto textures = skin::cache_profile_textures(service.skins_dir(), *client, *session, service.options().endpoints,
                                                     timing, textures_token);
  (void)service.update_account_profile(account_id, session->name, skin_after(*session, textures), textures.capes);
  service.record_health(account_id, AccountHealthView{AccountHealthStatus::Ready, now_ms(*timing.clock), std::nullopt});
  return std::move(session).value();
}

Result<std::string, AuthError> store_signed_in_account(AccountsService& service, const MinecraftSession& session,
                                                       const net::ClientHandle& client,
                                                       const jobs::CancelToken& cancel) {
  const AuthTiming& timing = service.options().timing;
  const auto cancelled = [] { return AuthError::failure(AuthErrorKind::Cancelled); };

  // 1. Textures.
  const auto textures =
      skin::cache_profile_textures(service.skins_dir(), *client, session, service.options().endpoints, timing, cancel);
  if (cancel.is_cancelled()) return err(cancelled());

  // 2. The refresh lock; after it, cancellation is no longer honoured.
  auto guard = service.lock_refresh(cancel);
  if (!guard || cancel.is_cancelled()) return err(cancelled());

  // 3. The account id: the existing account of this profile, or a new one.
  const std::string profile_uuid = uuid::to_hyphenated(session.uuid);
  std::string chosen_id;
  bool is_new = true;
  for (const auto& a : service.snapshot().accounts) {
    if (a.uuid == profile_uuid) {
      chosen_id = a.id;
      is_new = false;
      break;
    }
  }
  if (is_new) chosen_id = uuid::new_simple();

  // 4. The vault, first write.
  if (auto written = service.vault().store(chosen_id, session.refresh_token); !written)
    return err(AuthError::vault_error(std::move(written).error()));

  // 5. The list, with the account selected.
  std::string final_id;
  const double now = now_ms(*timing.clock);
  auto saved = service.change_file(
      [&](AccountsFile& f) -> Status<StoreError> {
        for (auto& a : f.accounts) {
          auto have = uuid::parse(a.uuid);
          if (!have || *have != session.uuid) continue;
          a.name = session.name;
          if (auto skin = skin_after(session, textures)) a.skin = *skin;
          if (textures.capes) a.capes = *textures.capes;
          final_id = a.id;
          break;
        }
        if (final_id.empty()) {
          Account a;
          a.id = chosen_id;
          a.name = session.name;
          a.uuid = profile_uuid;
          a.skin = textures.skin;
          a.capes = textures.capes.value_or(std::vector<AccountCape>{});
          a.added_at = now;
          f.accounts.push_back(std::move(a));
          final_id = chosen_id;
        }
        f.selected = final_id;
        return ok_unit();
      },
      [&] {
        service.raise_generation();
        service.clear_session_cache();
      });
  // 6. A failed save leaves no vault entry behind for an account that is not in the list.
  if (!saved) {
    if (is_new) (void)service.vault().remove(chosen_id);
    return err(AuthError::store_error(std::move(saved).error()));
  }
  // 7. The list changed meanwhile: the entry follows the account's final id.
  if (final_id != chosen_id) {
    if (auto written = service.vault().store(final_id, session.refresh_token); !written)
      return err(AuthError::vault_error(std::move(written).error()));
  }
  // 8-10.
  service.cache_session(final_id, service.generation(), session);
  service.report_health(final_id, AccountHealthStatus::Ready, now_ms(*timing.clock), std::nullopt);
  skin::clean_orphan_textures(service.skins_dir(), service.referenced_texture_hashes());
  return final_id;
}

Result<std::string, LoginError> microsoft_login(AccountsService& service, const SignInHost& host) {
  const AuthTiming& timing = service.options().timing;
  auto auth_failure = [](AuthErrorKind kind) { return LoginError{LoginError::Kind::Auth, AuthError::failure(kind)}; };

  // 1-2. Client id; one sign-in at a time. The guard empties the slot on every way out.
  if (!microsoft_client_id(service.client_id())) return err(auth_failure(AuthErrorKind::AppUnavailable));
  OperationToken op(service);
  const jobs::CancelToken& cancel = op.token();
  if (!service.begin_login(cancel)) return err(LoginError{LoginError::Kind::InProgress, {}});
  struct SlotGuard {
    AccountsService& s;
    ~SlotGuard() { s.end_login(); }
  } slot{service};

  // 3-9.
  const std::string language = host.ui_language;
  auto client_id = microsoft_client_id(service.client_id());
  if (!client_id) return err(auth_failure(client_id.error()));
  auto listener = CallbackListener::bind();
  if (!listener) return err(auth_failure(listener.error()));
  const std::string authority = "localhost:" + std::to_string((*listener)->port());
  const std::string redirect_uri = "http://" + authority + "/";
  auto state = random_url_token();
  if (!state) return err(auth_failure(state.error()));
  auto verifier = random_url_token();
  if (!verifier) return err(auth_failure(verifier.error()));
  const std::string challenge = code_challenge(*verifier);

  // 10-14. The address, the window of 300 seconds, the browser.
  auto url = build_authorize_url(service.options().endpoints.authorize,
                                 AuthorizeRequest{*client_id, redirect_uri, *state, challenge});
  if (!url) return err(auth_failure(url.error()));
  const auto deadline = timing.clock->now_steady() + kBrowserWindow;
  service.publish_login_url(*url);
  if (host.progress) host.progress(AuthStage::WaitingBrowser, static_cast<uint32_t>(kBrowserWindow.count()));
  if (!host.open_url || !host.open_url(*url)) return err(LoginError{LoginError::Kind::OpenBrowser, {}});

  // 15. The browser's answer.
  net::ClientHandle client = host.client ? host.client() : nullptr;
  auto outcome = (*listener)->wait(CallbackExpect{authority, language, *state, "/"}, deadline, timing, cancel);
  (*listener)->close();
  if (cancel.is_cancelled()) return err(auth_failure(AuthErrorKind::Cancelled));
  if (!outcome) return err(auth_failure(outcome.error()));
  if (!outcome->code) return err(auth_failure(AuthErrorKind::Declined));
  if (!client) return err(auth_failure(AuthErrorKind::ServiceFailed));

  // 16. The window comes forward once per sign-in.
  auto focused = std::make_shared<std::atomic<bool>>(false);
  if (!focused->exchange(true) && host.raise_window) host.raise_window();
  if (host.progress) host.progress(AuthStage::ExchangingToken, std::nullopt);

  // 17-18. The chain.
  ChainRequest request;
  request.start = timing.clock->now_steady();
  request.client = client;
  request.endpoints = service.options().endpoints;
  request.form = {{"client_id", *client_id},
                  {"scope", std::string(kOAuthScope)},
                  {"grant_type", "authorization_code"},
                  {"code", *outcome->code},
                  {"redirect_uri", redirect_uri},
                  {"code_verifier", *verifier}};
  auto progress = host.progress;
  auto raise = host.raise_window;
  auto reporting = std::make_shared<std::atomic<bool>>(true);  // off once this sign-in stops listening
  request.on_stage = [focused, progress, raise, reporting](AuthStage stage) {
    if (!reporting->load()) return;
    if (!focused->exchange(true) && raise) raise();
    if (progress) progress(stage, std::nullopt);
  };
  auto session = run_chain(service.operation_threads(), std::move(request), timing, cancel);
  reporting->store(false);
  if (!session) return err(auth_failure(session.error()));

  // 19. Store the account.
  auto stored = store_signed_in_account(service, *session, client, cancel);
  if (!stored) return err(LoginError{LoginError::Kind::Auth, std::move(stored).error()});
  return std::move(stored).value();
}

}  // namespace launcher_core::auth
