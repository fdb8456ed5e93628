/*
 * Builds the message /hello proves, computes its HMAC under the token and checks the form of a
 * nonce.
 */
#include "app/shell/bridge_hello.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "base/hex.h"

namespace launcher_app::shell {

// With the origin in the message, a proof made for one address does not match on another.
std::string bridge_hello_message(std::string_view origin, std::string_view nonce) {
  std::string message = "orvi-bridge-hello\n";
  message += origin;
  message += '\n';
  message += nonce;
  return message;
}

std::string bridge_hello_proof(std::string_view token, std::string_view message) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(EVP_sha256(), token.data(), static_cast<int>(token.size()), reinterpret_cast<const unsigned char*>(message.data()),
           message.size(), digest, &length) == nullptr) {
    // A failed HMAC gives an empty string, which can never equal a proof of 64 digits.
    return {};
  }
  return launcher_core::to_hex(digest, length);
}

bool valid_hello_nonce(std::string_view nonce) {
  if (nonce.size() < 32 || nonce.size() > 128) return false;
  for (char c : nonce) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace launcher_app::shell
