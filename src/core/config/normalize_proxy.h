// Repair of the user's proxy settings: a host without white space or control characters, of at
// most 255 characters, and a usable port. Never fails.
#pragma once

#include "core/config/settings.h"

namespace launcher_core::config {

// Removes every white-space and control character from the host, keeps at most its first 255
// remaining characters, and turns port 0 into 7890. Mode and scheme stay as they are.
ProxySettings normalize_proxy_settings(ProxySettings proxy);

// The host without user information: everything up to its last "@" removed. The settings
// normalisation applies it in every mode, so a proxy's password is never kept in the settings
// file; a proxy test leaves the host as typed and refuses it instead.
std::string without_user_info(std::string host);

}  // namespace launcher_core::config
