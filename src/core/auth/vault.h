// The credential vault: one refresh token per account, never written to a file in the clear.
// Entries live in the system's credential store under the service "Orvi Launcher" and the user
// "microsoft:<account id>". In portable mode, and for a run in which no Secret Service answers,
// an in-memory vault takes its place: its tokens end with the process.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/auth/errors.h"

namespace launcher_core::auth {

inline constexpr std::string_view kVaultService = "Orvi Launcher";
// "microsoft:" + the account id.
std::string vault_user(std::string_view account_id);

class CredentialVault {
 public:
  enum class Kind { SecretService, Memory };
  virtual ~CredentialVault() = default;
  // The stored token, nullopt when the vault has no entry for the account.
  virtual Result<std::optional<std::string>, VaultError> read(std::string_view account_id) = 0;
  virtual Status<VaultError> store(std::string_view account_id, std::string_view token) = 0;
  virtual Status<VaultError> remove(std::string_view account_id) = 0;
  virtual Kind kind() const = 0;
};

class MemoryVault final : public CredentialVault {
 public:
  Result<std::optional<std::string>, VaultError> read(std::string_view account_id) override;
  Status<VaultError> store(std::string_view account_id, std::string_view token) override;
  Status<VaultError> remove(std::string_view account_id) override;
  Kind kind() const override { return Kind::Memory; }
  size_t size() const;

 private:
  mutable std::mutex mutex_;  // guards: entries_
  std::map<std::string, std::string, std::less<>> entries_;
};

// The system's credential store, without asking first whether it answers.
std::shared_ptr<CredentialVault> make_secret_service_vault();

// The vault of this run: in memory for portable mode; otherwise the system's credential store
// when a Secret Service answers, else in memory with a warning that sign-ins are not remembered.
std::shared_ptr<CredentialVault> open_vault(bool portable);

}  // namespace launcher_core::auth
