// The system's credential store: one secret per (service, user) pair. On Linux it is the Secret
// Service (GNOME Keyring, KWallet, ...) over D-Bus through libsecret; `available` says whether one
// answers on this session's bus. Secrets are kept in memory only as long as a call needs them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace launcher_platform::credentials {

struct Error {
  std::string text;  // what failed, from the store; never the secret
};

// Whether a Secret Service answers; `why` receives the reason when it does not.
bool available(std::string* why = nullptr);

launcher_core::Result<std::optional<std::string>, Error> read(std::string_view service, std::string_view user);
// Stores or replaces the secret; `label` is what a keyring manager shows for the entry.
launcher_core::Status<Error> store(std::string_view service, std::string_view user, std::string_view secret,
                                   std::string_view label);
// Removes the entry; removing an entry that does not exist succeeds.
launcher_core::Status<Error> remove(std::string_view service, std::string_view user);

}  // namespace launcher_platform::credentials
