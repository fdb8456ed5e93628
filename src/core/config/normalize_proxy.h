// Repair of the user's proxy settings: a host without white space or control characters, of at
// most 255 characters, and a usable port. Never fails.
#pragma once

#include "core/config/settings.h"

namespace launcher_core::config {

// Removes every white-space and control character from the host, keeps at most its first 255
// remaining characters, and turns port 0 into 7890. Mode and scheme stay as they are.
ProxySettings normalize_proxy_settings(ProxySettings proxy);

}  // namespace launcher_core::config
