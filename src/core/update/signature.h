// Signatures of self-updates: Ed25519 (through OpenSSL) over a short statement that names the
// version and the SHA-256 of the executable:
//
//   "orvi-update\nversion: <version>\nsha256: <64 lowercase hex digits>\n"
//
// The detached signature text in the release feed is the base64 of a JSON object
// {"version": "<version>", "signature": "<base64 of the 64 signature bytes>"}, so a signature
// names the version it was made for; the public key is the base64 of the raw 32-byte key. A
// signature verifies only against the announced version and the exact downloaded bytes.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace launcher_core::update {

struct SignatureError {
  enum class Kind {
    BadKey,        // the public key does not decode to an Ed25519 key
    Malformed,     // the signature text does not decode
    WrongVersion,  // it was made for another version
    Mismatch,      // it does not verify
  };
  Kind kind;
  std::string detail;
  std::string to_string() const;
};

// The statement that is signed; the second form takes the SHA-256 of the bytes (64 lowercase hex
// digits), so a file can be hashed as it streams.
std::string signed_statement(std::string_view version, std::string_view bytes);
std::string signed_statement_for_digest(std::string_view version, std::string_view sha256_hex);

Status<SignatureError> verify_update_signature(std::string_view public_key_base64, std::string_view signature_text,
                                               std::string_view announced_version, std::string_view bytes);
Status<SignatureError> verify_update_digest(std::string_view public_key_base64, std::string_view signature_text,
                                            std::string_view announced_version, std::string_view sha256_hex);

// The release side: the signature text for `bytes` of `version` with a PEM Ed25519 private key.
Result<std::string, std::string> sign_update(std::string_view private_key_pem, std::string_view version,
                                             std::string_view bytes);
// The public key text (base64 of the raw key) of a PEM Ed25519 private key.
Result<std::string, std::string> public_key_text(std::string_view private_key_pem);

// True when `text` decodes to a 32-byte key.
bool is_public_key_text(std::string_view text);

}  // namespace launcher_core::update
