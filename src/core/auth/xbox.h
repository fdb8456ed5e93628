// Xbox Live user authentication and XSTS authorisation: post the JSON body the chain prepared
// with the Xbox Live headers through the retry layer, and turn the reply into its record or a
// failure kind. Refusals carrying a known Xbox error number get kinds of their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/auth/records.h"
#include "core/auth/request.h"
#include "core/auth/request_bodies.h"

namespace launcher_core::auth {

// The kind of a recognised Xbox error number; nullopt for every other number.
std::optional<AuthErrorKind> xerr_kind(uint64_t xerr);

Result<XboxUserToken, AuthErrorKind> xbox_user_authenticate(const net::HttpClient& client, std::string_view url,
                                                            std::string_view stage, const XboxUserRequest& body,
                                                            const AuthTiming& timing, const jobs::CancelToken& cancel);
Result<XboxToken, AuthErrorKind> xsts_authorize(const net::HttpClient& client, std::string_view url,
                                                std::string_view stage, const XstsRequest& body,
                                                const AuthTiming& timing, const jobs::CancelToken& cancel);

}  // namespace launcher_core::auth
