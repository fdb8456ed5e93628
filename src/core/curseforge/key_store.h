// The CurseForge API key the player entered in the settings. It is a secret: kept in the system's
// credential store (service "Orvi Launcher", user "curseforge:api-key"), never in a file; in
// portable mode, or for a run in which no Secret Service answers, only in memory until the
// launcher ends, as the sign-in tokens are. A key read or stored here is registered with the log
// redactor, so it never reaches a log in the clear.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace launcher_core::curseforge {

// The entry of the credential store, beside the sign-in tokens.
inline constexpr std::string_view kKeyStoreService = "Orvi Launcher";
inline constexpr std::string_view kKeyStoreUser = "curseforge:api-key";

class KeyStore {
 public:
  // `in_memory`: no system credential store is used.
  explicit KeyStore(bool in_memory) : in_memory_(in_memory) {}
  // The stored key; none when there is none or the store cannot be read (logged).
  std::optional<std::string> read();
  // Stores or replaces the key; the error is the store's text (never the key).
  Status<std::string> store(std::string_view key);
  // Removing a key that is not there succeeds.
  Status<std::string> remove();
  bool in_memory() const { return in_memory_; }

 private:
  const bool in_memory_;
  std::mutex mu_;  // guards: memory_
  std::optional<std::string> memory_;
};

// The store of this run: in memory for portable mode or when no Secret Service answers (logged).
std::shared_ptr<KeyStore> open_key_store(bool portable);

// Whether `key` can be a key: 1 to 256 printable ASCII characters without spaces.
bool plausible_api_key(std::string_view key);

}  // namespace launcher_core::curseforge
