/*
 * Keeps refresh tokens by account id, either in a map behind a mutex or in the system's credential
 * store. open_vault makes the choice once, and callers then work through the CredentialVault
 * interface without knowing which they hold. Errors from the system store come back as VaultError
 * with their text, while the map's operations report none.
 */
#include "core/auth/vault.h"

#include "base/log.h"
#include "platform/credentials.h"

namespace launcher_core::auth {

namespace creds = launcher_platform::credentials;

std::string vault_user(std::string_view account_id) { return "microsoft:" + std::string(account_id); }

Result<std::optional<std::string>, VaultError> MemoryVault::read(std::string_view account_id) {
  std::lock_guard lock(mutex_);
  // The map's std::less<> lets it search by string_view without building a string. A missing entry
  // is a success with an empty optional, not an error.
  auto it = entries_.find(account_id);
  if (it == entries_.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

size_t MemoryVault::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

Status<VaultError> MemoryVault::store(std::string_view account_id, std::string_view token) {
  std::lock_guard lock(mutex_);
  // Replaces an earlier token, so a rotated one leaves no second entry.
  entries_.insert_or_assign(std::string(account_id), std::string(token));
  return ok_unit();
}

Status<VaultError> MemoryVault::remove(std::string_view account_id) {
  std::lock_guard lock(mutex_);
  // Removing an absent account succeeds too. The erase goes through the iterator because std::map
  // cannot erase by a string_view key before C++23.
  if (auto it = entries_.find(account_id); it != entries_.end()) entries_.erase(it);
  return ok_unit();
}

namespace {

class SecretServiceVault final : public CredentialVault {
 public:
  Result<std::optional<std::string>, VaultError> read(std::string_view account_id) override {
    auto r = creds::read(kVaultService, vault_user(account_id));
    if (!r) return err(VaultError{std::move(r).error().text});
    return std::move(r).value();
  }
  Status<VaultError> store(std::string_view account_id, std::string_view token) override {
    const std::string user = vault_user(account_id);
    // The last argument joins service and user, for example "<service> (microsoft:abc)" for the
    // account id "abc".
    auto r = creds::store(kVaultService, user, token, std::string(kVaultService) + " (" + user + ")");
    if (!r) return err(VaultError{std::move(r).error().text});
    return ok_unit();
  }
  Status<VaultError> remove(std::string_view account_id) override {
    auto r = creds::remove(kVaultService, vault_user(account_id));
    if (!r) return err(VaultError{std::move(r).error().text});
    return ok_unit();
  }
  Kind kind() const override { return Kind::SecretService; }
};

}  // namespace

std::shared_ptr<CredentialVault> make_secret_service_vault() { return std::make_shared<SecretServiceVault>(); }

std::shared_ptr<CredentialVault> open_vault(bool portable) {
  // Portable mode is decided first, so the credential store is not even asked.
  if (portable) return std::make_shared<MemoryVault>();
  std::string why;
  // Availability is tested only here. If the store fails later, the operation returns a
  // VaultError; nothing switches over to memory.
  if (creds::available(&why)) return make_secret_service_vault();
  log::warn("launcher_core::auth::vault", "系统没有可用的密钥服务，本次运行的 Microsoft 登录只保存在内存中，重启后需要重新登录",
            {{"error", why}});
  return std::make_shared<MemoryVault>();
}

}  // namespace launcher_core::auth
