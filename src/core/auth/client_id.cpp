// The OAuth client id of the application registered with the Microsoft identity platform, set
// when the program is built (CMake option ORVI_MSA_CLIENT_ID). Empty in a build without one: the
// sign-in then answers "auth.app_unavailable".
#include "core/auth/pkce.h"

#ifndef ORVI_MSA_CLIENT_ID
#define ORVI_MSA_CLIENT_ID ""
#endif

namespace launcher_core::auth {

std::string_view built_in_client_id() { return ORVI_MSA_CLIENT_ID; }

}  // namespace launcher_core::auth
