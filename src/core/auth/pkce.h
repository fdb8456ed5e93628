// The random texts and the authorize address of the browser sign-in: OAuth 2.0 authorization
// code with PKCE (S256). State and verifier are 32 bytes of the system's cryptographic random
// source as base64url without padding (43 characters); the challenge is base64url(SHA-256 of the
// verifier). Also the application's OAuth client id, compiled into the program.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "core/auth/errors.h"

namespace launcher_core::auth {

// base64url of 32 random bytes (43 characters); CallbackUnavailable when the source fails.
Result<std::string, AuthErrorKind> random_url_token();
// base64url without padding.
std::string base64url(std::string_view bytes);
// Standard base64 with padding.
std::string base64(std::string_view bytes);
// base64url(SHA-256(verifier)).
std::string code_challenge(std::string_view verifier);

struct AuthorizeRequest {
  std::string client_id;
  std::string redirect_uri;
  std::string state;
  std::string challenge;
};
// The authorize endpoint with the nine query pairs (client_id, scope, response_type=code,
// response_mode=form_post, redirect_uri, state, code_challenge, code_challenge_method=S256,
// prompt=select_account), form-serialised; VerifyFailed when the endpoint is not a URL.
Result<std::string, AuthErrorKind> build_authorize_url(std::string_view endpoint, const AuthorizeRequest& request);

// The client id built into this program ("" when the build has none).
std::string_view built_in_client_id();
// The client id when the text is a UUID that is not the nil UUID and is written in lower-case
// hyphenated form; AppUnavailable otherwise.
Result<std::string, AuthErrorKind> microsoft_client_id(std::string_view configured);

}  // namespace launcher_core::auth
