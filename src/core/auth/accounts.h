// The accounts service: everything the launcher keeps about signed-in accounts for one run. It
// holds the list (accounts.json in memory and on disk), the credential vault, the session cache
// with its generation, the account health, the skins folder, the one refresh lock under which
// every session refresh and every change of an account's vault entry runs, and the slot of the
// browser sign-in in progress. Each part guards itself; no lock is held across a network wait
// except the refresh lock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/auth/accounts_file.h"
#include "core/auth/chain.h"
#include "core/auth/client_id.h"
#include "core/auth/generation.h"
#include "core/auth/pkce.h"
#include "core/auth/race.h"
#include "core/auth/skin.h"
#include "core/auth/vault.h"

namespace launcher_core::auth {

// The cache of the accounts' skin and cape textures, in the data folder.
inline constexpr std::string_view kSkinsFolderName = "skins";

enum class AccountHealthStatus { Unknown, Verifying, Ready, NeedsRelogin, NetworkError };
ORVI_JSON_ENUM(AccountHealthStatus, {AccountHealthStatus::Unknown, "unknown"},
               {AccountHealthStatus::Verifying, "verifying"}, {AccountHealthStatus::Ready, "ready"},
               {AccountHealthStatus::NeedsRelogin, "needsRelogin"}, {AccountHealthStatus::NetworkError, "networkError"})
constexpr std::string_view orvi_registry_module(const AccountHealthStatus*) { return "launcher_app_lib::accounts"; }

struct AccountHealthView {
  AccountHealthStatus status = AccountHealthStatus::Unknown;
  std::optional<double> verified_at_ms;
  std::optional<std::string> error_code;
  bool operator==(const AccountHealthView&) const = default;
};
ORVI_JSON_RECORD(AccountHealthView, "AccountHealthView", ORVI_FIELD(status, "status"),
                 ORVI_FIELD(verified_at_ms, "verifiedAtMs"), ORVI_FIELD(error_code, "errorCode"))
constexpr std::string_view orvi_registry_module(const AccountHealthView*) { return "launcher_app_lib::accounts"; }

// Told about every health report (the application sends "account-health-updated").
using HealthListener = std::function<void(const std::string& account_id, const AccountHealthView& view)>;

struct AccountsOptions {
  std::filesystem::path data_dir;
  bool settings_existed = true;  // settings.json was there before this start
  bool portable = false;
  std::optional<std::filesystem::path> onboarding_marker;
  bool force_onboarding = false;  // QORN_FORCE_ONBOARDING
  std::shared_ptr<CredentialVault> vault;
  // The sign-in's client id at start (see client_id.h); empty when there is none.
  std::string client_id{built_in_client_id()};
  AuthEndpoints endpoints = built_in_endpoints();
  AuthTiming timing;
  // Opens an address in the system browser; false when it could not be opened.
  std::function<bool(const std::string& url)> open_url;
};

// The sign-in in progress: its address once known, and the token that stops it.
struct PendingLogin {
  std::optional<std::string> authorize_url;
  jobs::CancelToken cancel;
};

class AccountsService {
 public:
  // Reads accounts.json (see load_accounts_file); never fails.
  static std::shared_ptr<AccountsService> open(AccountsOptions options);

  const AccountsOptions& options() const { return options_; }
  // The client id the sign-in uses now: the options' one until set_client_id changes it (at start
  // and with a changed setting), empty when there is none.
  std::string client_id() const;
  ClientIdChoice client_id_choice() const;
  void set_client_id(ClientIdChoice choice);
  CredentialVault& vault() const { return *options_.vault; }
  const std::filesystem::path& skins_dir() const { return skins_dir_; }
  const std::filesystem::path& file_path() const { return file_path_; }
  bool read_only() const { return read_only_; }

  // ---- the list ----
  AccountsFile snapshot() const;
  std::optional<Account> account_by_id(std::string_view id) const;
  // The selected account, else the first; none without accounts.
  std::optional<Account> active_account() const;
  std::set<std::string> referenced_texture_hashes() const;
  // Runs `change` on a copy of the file under the accounts file lock and saves the copy; the
  // in-memory list changes only when the write succeeded. `change` may refuse with an error.
  // `first` runs under the accounts file lock before the copy is taken (the sign-in raises the
  // generation and empties the session cache there).
  Status<StoreError> change_file(const std::function<Status<StoreError>(AccountsFile&)>& change,
                                 const std::function<void()>& first = {});
  // Sets the account's name, skin and capes (each only when given) and saves when anything changed.
  Status<StoreError> update_account_profile(std::string_view id, const std::string& name,
                                            const std::optional<std::optional<Skin>>& skin,
                                            const std::optional<std::vector<AccountCape>>& capes);
  // The first-run guide shows while this is true.
  bool onboarding() const;
  Status<StoreError> finish_onboarding();
  Status<StoreError> restart_onboarding();

  // ---- sessions ----
  uint64_t generation() const;
  uint64_t raise_generation();
  // Runs `f` with the generation while holding its lock, so no change of the selected account can
  // come between what `f` tests and what it does (the game's start).
  void with_generation(const std::function<void(uint64_t)>& f) const;
  // The generation itself, shared with the launch authorisations made under it.
  std::shared_ptr<AccountGeneration> shared_generation() const { return generation_; }
  void clear_session_cache();
  // A copy of the cached session when it was cached under this generation and more than 20
  // seconds of it remain.
  std::optional<MinecraftSession> cached_session(std::string_view id, uint64_t generation) const;
  void cache_session(const std::string& id, uint64_t generation, MinecraftSession session);
  // Takes the account's entry out of the cache, whatever it holds; the session when it was cached
  // under this generation and has not expired yet (no margin). A cached session serves one launch.
  std::optional<MinecraftSession> take_cached_session(std::string_view id, uint64_t generation);
  size_t cached_sessions() const;

  // ---- health ----
  void set_health_listener(HealthListener listener);
  // Records the view, then tells the listener.
  AccountHealthView report_health(const std::string& id, AccountHealthStatus status,
                                  std::optional<double> verified_at_ms, std::optional<std::string> error_code);
  // Records the view without telling the listener (the launch's account check).
  void record_health(const std::string& id, AccountHealthView view);
  std::optional<AccountHealthView> health_of(std::string_view id) const;
  std::map<std::string, AccountHealthView> health() const;
  void forget_health(std::string_view id);

  // ---- the refresh lock ----
  class RefreshGuard {
   public:
    explicit RefreshGuard(AccountsService* owner) : owner_(owner) {}
    RefreshGuard(RefreshGuard&& o) noexcept : owner_(std::exchange(o.owner_, nullptr)) {}
    RefreshGuard& operator=(RefreshGuard&&) = delete;
    ~RefreshGuard();

   private:
    AccountsService* owner_;
  };
  // Waits for the lock or the token, whichever comes first; nullopt when cancelled.
  std::optional<RefreshGuard> lock_refresh(const jobs::CancelToken& cancel);

  // ---- the sign-in in progress ----
  // Stores a new slot with this token; false when one is already there.
  bool begin_login(const jobs::CancelToken& cancel);
  void publish_login_url(const std::string& url);
  void end_login();
  std::optional<PendingLogin> pending_login() const;
  // Cancels the pending sign-in's token; whether one was pending. The slot stays.
  bool cancel_login();

  // Every wait of the service ends (used when the program stops).
  void shutdown();
  // The token shutdown() cancels.
  const jobs::CancelToken& stop_token() const { return stop_; }
  // The threads of the chains this service runs; joined when the service goes.
  OperationThreads& operation_threads() { return threads_; }

 private:
  explicit AccountsService(AccountsOptions options);

  AccountsOptions options_;
  std::filesystem::path file_path_;
  std::filesystem::path skins_dir_;
  bool read_only_ = false;
  bool missing_with_settings_ = false;  // no accounts.json, but settings.json existed

  mutable std::mutex client_id_mu_;  // guards: client_id_
  ClientIdChoice client_id_;

  mutable std::mutex file_lock_;  // guards: choosing and writing changes of the list (held around file_mu_)
  mutable std::mutex file_mu_;    // guards: file_, force_onboarding_
  AccountsFile file_;
  bool force_onboarding_ = false;

  std::shared_ptr<AccountGeneration> generation_ = std::make_shared<AccountGeneration>();

  struct CachedSession {
    MinecraftSession session;
    uint64_t generation = 0;
  };
  mutable std::mutex cache_mu_;  // guards: cache_
  std::map<std::string, CachedSession, std::less<>> cache_;

  mutable std::mutex health_mu_;  // guards: health_, health_listener_
  std::map<std::string, AccountHealthView, std::less<>> health_;
  HealthListener health_listener_;

  mutable std::mutex refresh_mu_;  // guards: refresh_held_
  std::condition_variable refresh_cv_;
  bool refresh_held_ = false;

  mutable std::mutex pending_mu_;  // guards: pending_
  std::optional<PendingLogin> pending_;

  jobs::CancelToken stop_;
  // Last, so it is destroyed first: every chain thread has ended before the rest goes.
  OperationThreads threads_;
};

// The token of one account operation: cancelled when the service stops (or by its owner).
class OperationToken {
 public:
  explicit OperationToken(const AccountsService& service);
  ~OperationToken();
  OperationToken(const OperationToken&) = delete;
  OperationToken& operator=(const OperationToken&) = delete;
  const jobs::CancelToken& token() const { return token_; }

 private:
  jobs::CancelToken stop_;
  jobs::CancelToken token_;
  uint64_t callback_ = 0;
};

// Milliseconds since the Unix epoch as the account records and health views carry them.
double now_ms(const Clock& clock);

}  // namespace launcher_core::auth
