// Repair of a settings record: every number pulled into its range, texts trimmed and cut, empty
// optional texts turned into no value, user information dropped from the proxy host in every
// mode, the custom DNS-over-HTTPS address passed through the public https gate, and the download
// source fixed to the official sources. Never fails; every record the store holds or writes has
// passed through it, so readers may rely on the ranges.
#pragma once

#include "core/config/settings.h"

namespace launcher_core::config {

// Returns the record repaired. A pure function; takes no lock and logs nothing.
Settings normalize(Settings settings);

}  // namespace launcher_core::config
