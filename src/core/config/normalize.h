// Repair of a settings record: every number pulled into its range, texts trimmed and cut, empty
// optional texts turned into no value, user information dropped from the proxy host in every
// mode, the custom DNS-over-HTTPS address passed through the public https gate, and the download
// source fixed to the official sources, the sign-in client id lower-cased (none when it is not
// one). Never fails; every record the store holds or writes has
// passed through it, so readers may rely on the ranges.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/config/settings.h"

namespace launcher_core::config {

// Returns the record repaired. A pure function; takes no lock and logs nothing.
Settings normalize(Settings settings);

// The text trimmed and with ASCII letters lower-cased, when that is a sign-in client id: a UUID
// other than the nil UUID in hyphenated form (36 characters). None for anything else.
std::optional<std::string> normalize_client_id(std::string_view text);

}  // namespace launcher_core::config
