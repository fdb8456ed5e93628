// The OAuth client id built into the program (CMake option ORVI_MSA_CLIENT_ID, empty in a build
// without one) and the choice between it, the environment and the settings.
#include "core/auth/client_id.h"

#include "core/auth/pkce.h"
#include "core/config/normalize.h"

#ifndef ORVI_MSA_CLIENT_ID
#define ORVI_MSA_CLIENT_ID ""
#endif

namespace launcher_core::auth {

std::string_view built_in_client_id() { return ORVI_MSA_CLIENT_ID; }

ClientIdChoice choose_client_id(const std::optional<std::string>& setting,
                                const std::optional<std::string>& environment, std::string_view built_in) {
  ClientIdChoice out;
  if (setting) {
    if (auto id = config::normalize_client_id(*setting)) return ClientIdChoice{*id, ClientIdSource::Settings, false};
  }
  if (environment) {
    if (auto id = config::normalize_client_id(*environment)) return ClientIdChoice{*id, ClientIdSource::Environment, false};
    out.environment_invalid = true;
  }
  if (auto id = microsoft_client_id(built_in)) {
    out.id = std::move(id).value();
    out.source = ClientIdSource::Build;
  }
  return out;
}

}  // namespace launcher_core::auth
