#include "core/auth/accounts.h"

#include <system_error>

#include "base/log.h"
#include "base/uuid.h"

namespace launcher_core::auth {

namespace stdfs = std::filesystem;

double now_ms(const Clock& clock) { return static_cast<double>(clock.now_unix_ms()); }

AccountsService::AccountsService(AccountsOptions options) : options_(std::move(options)) {
  if (microsoft_client_id(options_.client_id)) client_id_ = {options_.client_id, ClientIdSource::Build, false};
}

std::string AccountsService::client_id() const {
  std::lock_guard lock(client_id_mu_);
  return client_id_.id;
}

ClientIdChoice AccountsService::client_id_choice() const {
  std::lock_guard lock(client_id_mu_);
  return client_id_;
}

void AccountsService::set_client_id(ClientIdChoice choice) {
  std::lock_guard lock(client_id_mu_);
  client_id_ = std::move(choice);
}

std::shared_ptr<AccountsService> AccountsService::open(AccountsOptions options) {
  if (!options.vault) options.vault = std::make_shared<MemoryVault>();
  auto service = std::shared_ptr<AccountsService>(new AccountsService(std::move(options)));
  AccountsService& s = *service;
  s.file_path_ = s.options_.data_dir / kAccountsFileName;
  s.skins_dir_ = s.options_.data_dir / std::string(kSkinsFolderName);
  LoadedAccounts loaded = load_accounts_file(s.file_path_, *s.options_.timing.clock);
  s.file_ = std::move(loaded.file);
  s.read_only_ = loaded.source == LoadedAccounts::Source::Unreadable;
  s.missing_with_settings_ = loaded.source == LoadedAccounts::Source::Missing && s.options_.settings_existed;
  s.force_onboarding_ = s.options_.force_onboarding;
  return service;
}

// ---- the list ----

AccountsFile AccountsService::snapshot() const {
  std::lock_guard lock(file_mu_);
  return file_;
}

std::optional<Account> AccountsService::account_by_id(std::string_view id) const {
  std::lock_guard lock(file_mu_);
  for (const auto& a : file_.accounts)
    if (a.id == id) return a;
  return std::nullopt;
}

std::optional<Account> AccountsService::active_account() const {
  std::lock_guard lock(file_mu_);
  if (file_.accounts.empty()) return std::nullopt;
  if (file_.selected)
    for (const auto& a : file_.accounts)
      if (a.id == *file_.selected) return a;
  return file_.accounts.front();
}

std::set<std::string> AccountsService::referenced_texture_hashes() const {
  std::set<std::string> out;
  std::lock_guard lock(file_mu_);
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return s;
  };
  for (const auto& a : file_.accounts) {
    if (a.skin && !a.skin->hash.empty()) out.insert(lower(a.skin->hash));
    for (const auto& c : a.capes)
      if (!c.hash.empty()) out.insert(lower(c.hash));
  }
  return out;
}

Status<StoreError> AccountsService::change_file(const std::function<Status<StoreError>(AccountsFile&)>& change,
                                                const std::function<void()>& first) {
  std::lock_guard outer(file_lock_);
  if (first) first();
  std::lock_guard lock(file_mu_);
  AccountsFile copy = file_;
  ORVI_TRY(changed, change(copy));
  (void)changed;
  if (read_only_) {
    log::warn("launcher_core::auth::accounts", "账户文件处于只读安全模式，没有保存", {{"path", file_path_.string()}});
    return err(StoreError{StoreError::Kind::SaveFailed, "accounts.json is read-only for this run"});
  }
  ORVI_TRY(written, write_accounts_file(file_path_, copy));
  (void)written;
  copy.schema_version = kAccountsSchemaVersion;
  file_ = std::move(copy);
  return ok_unit();
}

Status<StoreError> AccountsService::update_account_profile(std::string_view id, const std::string& name,
                                                           const std::optional<std::optional<Skin>>& skin,
                                                           const std::optional<std::vector<AccountCape>>& capes) {
  {
    std::lock_guard lock(file_mu_);
    bool found = false;
    bool same = true;
    for (const auto& a : file_.accounts) {
      if (a.id != id) continue;
      found = true;
      same = a.name == name && (!skin || a.skin == *skin) && (!capes || a.capes == *capes);
    }
    if (!found) return err(StoreError{StoreError::Kind::NotFound, {}});
    if (same) return ok_unit();
  }
  return change_file([&](AccountsFile& f) -> Status<StoreError> {
    for (auto& a : f.accounts) {
      if (a.id != id) continue;
      a.name = name;
      if (skin) a.skin = *skin;
      if (capes) a.capes = *capes;
      return ok_unit();
    }
    return err(StoreError{StoreError::Kind::NotFound, {}});
  });
}

bool AccountsService::onboarding() const {
  std::lock_guard lock(file_mu_);
  if (force_onboarding_) return true;
  if (options_.onboarding_marker) {
    std::error_code ec;
    if (stdfs::exists(*options_.onboarding_marker, ec)) return true;
  }
  if (file_.onboarded) return false;
  // A player who used the launcher before accounts were kept is not shown the first-run guide.
  return !missing_with_settings_;
}

Status<StoreError> AccountsService::finish_onboarding() {
  ORVI_TRY(saved, change_file([](AccountsFile& f) -> Status<StoreError> {
             f.onboarded = true;
             return ok_unit();
           }));
  (void)saved;
  std::lock_guard lock(file_mu_);
  force_onboarding_ = false;
  if (options_.onboarding_marker) {
    std::error_code ec;
    stdfs::remove(*options_.onboarding_marker, ec);
  }
  return ok_unit();
}

Status<StoreError> AccountsService::restart_onboarding() {
  ORVI_TRY(saved, change_file([](AccountsFile& f) -> Status<StoreError> {
             f.onboarded = false;
             return ok_unit();
           }));
  (void)saved;
  std::lock_guard lock(file_mu_);
  missing_with_settings_ = false;
  return ok_unit();
}

// ---- sessions ----

uint64_t AccountsService::generation() const { return generation_->read(); }

uint64_t AccountsService::raise_generation() { return generation_->raise(); }

void AccountsService::with_generation(const std::function<void(uint64_t)>& f) const {
  auto lock = generation_->lock();
  f(generation_->value_locked());
}

void AccountsService::clear_session_cache() {
  std::lock_guard lock(cache_mu_);
  cache_.clear();
}

std::optional<MinecraftSession> AccountsService::cached_session(std::string_view id, uint64_t generation) const {
  const auto now = options_.timing.clock->now_steady();
  std::lock_guard lock(cache_mu_);
  auto it = cache_.find(id);
  if (it == cache_.end() || it->second.generation != generation) return std::nullopt;
  if (it->second.session.expires_at - now <= std::chrono::seconds(20)) return std::nullopt;
  return it->second.session;
}

void AccountsService::cache_session(const std::string& id, uint64_t generation, MinecraftSession session) {
  std::lock_guard lock(cache_mu_);
  cache_.insert_or_assign(id, CachedSession{std::move(session), generation});
}

std::optional<MinecraftSession> AccountsService::take_cached_session(std::string_view id, uint64_t generation) {
  const auto now = options_.timing.clock->now_steady();
  std::optional<CachedSession> taken;
  {
    std::lock_guard lock(cache_mu_);
    auto it = cache_.find(id);
    if (it == cache_.end()) return std::nullopt;
    taken = std::move(it->second);
    cache_.erase(it);
  }
  if (taken->generation != generation || taken->session.expires_at <= now) return std::nullopt;
  return std::move(taken->session);
}

size_t AccountsService::cached_sessions() const {
  std::lock_guard lock(cache_mu_);
  return cache_.size();
}

// ---- health ----

void AccountsService::set_health_listener(HealthListener listener) {
  std::lock_guard lock(health_mu_);
  health_listener_ = std::move(listener);
}

AccountHealthView AccountsService::report_health(const std::string& id, AccountHealthStatus status,
                                                 std::optional<double> verified_at_ms,
                                                 std::optional<std::string> error_code) {
  AccountHealthView view{status, verified_at_ms, std::move(error_code)};
  HealthListener listener;
  {
    std::lock_guard lock(health_mu_);
    health_.insert_or_assign(id, view);
    listener = health_listener_;
  }
  if (listener) listener(id, view);
  return view;
}

void AccountsService::record_health(const std::string& id, AccountHealthView view) {
  std::lock_guard lock(health_mu_);
  health_.insert_or_assign(id, std::move(view));
}

std::optional<AccountHealthView> AccountsService::health_of(std::string_view id) const {
  std::lock_guard lock(health_mu_);
  auto it = health_.find(id);
  if (it == health_.end()) return std::nullopt;
  return it->second;
}

std::map<std::string, AccountHealthView> AccountsService::health() const {
  std::lock_guard lock(health_mu_);
  return {health_.begin(), health_.end()};
}

void AccountsService::forget_health(std::string_view id) {
  std::lock_guard lock(health_mu_);
  if (auto it = health_.find(id); it != health_.end()) health_.erase(it);
}

// ---- the refresh lock ----

AccountsService::RefreshGuard::~RefreshGuard() {
  if (!owner_) return;
  {
    std::lock_guard lock(owner_->refresh_mu_);
    owner_->refresh_held_ = false;
  }
  owner_->refresh_cv_.notify_all();
}

std::optional<AccountsService::RefreshGuard> AccountsService::lock_refresh(const jobs::CancelToken& cancel) {
  const uint64_t id = cancel.on_cancel([this] {
    std::lock_guard lock(refresh_mu_);
    refresh_cv_.notify_all();
  });
  bool taken = false;
  {
    std::unique_lock lock(refresh_mu_);
    refresh_cv_.wait(lock, [&] { return !refresh_held_ || cancel.is_cancelled(); });
    if (!refresh_held_ && !cancel.is_cancelled()) {
      refresh_held_ = true;
      taken = true;
    }
  }
  if (id != 0) cancel.remove_callback(id);
  if (!taken) return std::nullopt;
  return RefreshGuard(this);
}

// ---- the sign-in in progress ----

bool AccountsService::begin_login(const jobs::CancelToken& cancel) {
  std::lock_guard lock(pending_mu_);
  if (pending_) return false;
  pending_ = PendingLogin{std::nullopt, cancel};
  return true;
}

void AccountsService::publish_login_url(const std::string& url) {
  std::lock_guard lock(pending_mu_);
  if (pending_) pending_->authorize_url = url;
}

void AccountsService::end_login() {
  std::lock_guard lock(pending_mu_);
  pending_.reset();
}

std::optional<PendingLogin> AccountsService::pending_login() const {
  std::lock_guard lock(pending_mu_);
  return pending_;
}

bool AccountsService::cancel_login() {
  std::lock_guard lock(pending_mu_);
  if (!pending_) return false;
  pending_->cancel.cancel();
  return true;
}

void AccountsService::shutdown() {
  stop_.cancel();
  cancel_login();
}

OperationToken::OperationToken(const AccountsService& service) : stop_(service.stop_token()) {
  callback_ = stop_.on_cancel([token = token_] { token.cancel(); });
}

OperationToken::~OperationToken() {
  if (callback_ != 0) stop_.remove_callback(callback_);
}

}  // namespace launcher_core::auth
