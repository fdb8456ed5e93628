/*
 * Makes the texts a browser sign-in needs and checks a configured client id. A caller draws a
 * verifier with random_url_token, passes its code_challenge to build_authorize_url, and must keep
 * the verifier itself for the later token request. The functions share no state; the authorize
 * query reuses the token form's encoder.
 */
#include "core/auth/pkce.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include "base/uuid.h"
#include "core/auth/oauth.h"
#include "core/net/http_client.h"

namespace launcher_core::auth {

std::string base64(std::string_view bytes) {
  // Four characters for every three bytes begun, plus one for the NUL that EVP_EncodeBlock writes.
  // For 32 bytes that is 4 * 11 + 1 = 45; the call returns 44 and the resize drops the NUL.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string base64url(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  while (!out.empty() && out.back() == '=') out.pop_back();
  // '+' and '/' have a meaning of their own in URLs and forms, hence the two replacements.
  for (char& c : out) {
    if (c == '+') c = '-';
    else if (c == '/') c = '_';
  }
  return out;
}

Result<std::string, AuthErrorKind> random_url_token() {
  unsigned char bytes[32];
  // RAND_bytes returns 1 only on success; on any other result the buffer must not be used as a
  // token.
  if (RAND_bytes(bytes, sizeof bytes) != 1) return err(AuthErrorKind::CallbackUnavailable);
  return base64url(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

std::string code_challenge(std::string_view verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  // The hash covers the verifier's characters as sent, not the 32 bytes behind them, because the
  // server hashes the text it receives.
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return base64url(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

Result<std::string, AuthErrorKind> build_authorize_url(std::string_view endpoint, const AuthorizeRequest& r) {
  auto parsed = net::parse_url(endpoint);
  if (!parsed || parsed->host.empty() || (parsed->scheme != "https" && parsed->scheme != "http"))
    return err(AuthErrorKind::VerifyFailed);
  const TokenForm query = {{"client_id", r.client_id},
                           {"scope", std::string(kOAuthScope)},
                           {"response_type", "code"},
                           {"response_mode", "form_post"},
                           {"redirect_uri", r.redirect_uri},
                           {"state", r.state},
                           {"code_challenge", r.challenge},
                           {"code_challenge_method", "S256"},
                           {"prompt", "select_account"}};
  std::string url(endpoint);
  // An endpoint that already has a query is extended with '&' instead of getting a second '?'.
  url += url.find('?') == std::string::npos ? '?' : '&';
  url += form_urlencode(query);
  return url;
}

Result<std::string, AuthErrorKind> microsoft_client_id(std::string_view configured) {
  auto bytes = uuid::parse(configured);
  if (!bytes || configured.size() != 36) return err(AuthErrorKind::AppUnavailable);
  bool nil = true;
  // Stays true only when all bytes are zero.
  for (auto b : *bytes) nil = nil && b == 0;
  // Comparing with the canonical spelling rejects upper-case digits, which parsing alone need not
  // do.
  if (nil || uuid::to_hyphenated(*bytes) != configured) return err(AuthErrorKind::AppUnavailable);
  return std::string(configured);
}

}  // namespace launcher_core::auth
