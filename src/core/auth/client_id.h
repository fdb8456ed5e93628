// Which OAuth client id the Microsoft sign-in uses. The id of an application registered with the
// Microsoft identity platform comes from, in this order: the player's setting, the environment
// variable ORVI_MSA_CLIENT_ID read at start, and the id the program was built with (CMake option
// ORVI_MSA_CLIENT_ID). Each is a UUID in lower-case hyphenated form; a value that is not one is
// passed over (the choice says so) and the next source decides. Without any usable id no sign-in
// can start and so no game can be launched.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.h"

namespace launcher_core::auth {

inline constexpr std::string_view kClientIdVariable = "ORVI_MSA_CLIENT_ID";

enum class ClientIdSource { Settings, Environment, Build, None };
ORVI_JSON_ENUM(ClientIdSource, {ClientIdSource::Settings, "settings"},
               {ClientIdSource::Environment, "environment"}, {ClientIdSource::Build, "build"},
               {ClientIdSource::None, "none"})
constexpr std::string_view orvi_registry_module(const ClientIdSource*) { return "launcher_app_lib::accounts"; }

struct ClientIdChoice {
  std::string id;  // empty with ClientIdSource::None
  ClientIdSource source = ClientIdSource::None;
  bool environment_invalid = false;  // the variable was set but held no client id
  bool operator==(const ClientIdChoice&) const = default;
};

// The id to use from the setting (none or empty: not set), the variable's value (none: not set)
// and the built-in id.
ClientIdChoice choose_client_id(const std::optional<std::string>& setting,
                                const std::optional<std::string>& environment, std::string_view built_in);

}  // namespace launcher_core::auth
