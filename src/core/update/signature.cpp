/*
 * Signs and verifies the statement that ties an update's version to the SHA-256 of its bytes. Both
 * directions build it in signed_statement_for_digest, so they agree byte for byte. sign_update
 * wraps the raw signature in base64, JSON and base64 again, and verify_update_digest takes these
 * layers off in reverse; verify_update_signature only hashes bytes held in memory and passes the
 * digest on. Keys and digest contexts sit in unique_ptrs with OpenSSL's own free functions, so
 * early returns release them.
 */
#include "core/update/signature.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>

#include <memory>
#include <optional>
#include <vector>

#include "base/hex.h"
#include "core/json/json.h"

namespace launcher_core::update {

namespace {

// What the outer base64 holds. The version here only allows a precise error: the signed statement
// names the version as well, so changing this field does not make a signature fit another release.
struct SignatureBox {
  std::string version;
  std::string signature;
};
ORVI_JSON_RECORD(SignatureBox, "SignatureBox", ORVI_FIELD(version, "version"), ORVI_FIELD(signature, "signature"))

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

std::string encode64(std::string_view bytes) {
  // EVP_EncodeBlock writes four characters per started group of three bytes and then a NUL, hence
  // the + 1. Its return value leaves out the NUL, and the resize drops it: 32 bytes need 45 and
  // end as 44.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::optional<std::string> decode64(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\n')) text.remove_prefix(1);
  // EVP_DecodeBlock works on whole groups of four characters.
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::string out(3 * (text.size() / 4), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts padding as zero bytes. A 32-byte key is 44 characters with one "=",
  // which decode to 33 bytes; taking off the padding gives 32 again.
  size_t pad = 0;
  if (text.back() == '=') ++pad;
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++pad;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

// A null result stands for every failure, whether the base64, the length or OpenSSL refused the
// text.
PKey public_key(std::string_view text) {
  auto raw = decode64(text);
  if (!raw || raw->size() != 32) return PKey(nullptr, EVP_PKEY_free);
  return PKey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                          reinterpret_cast<const unsigned char*>(raw->data()), raw->size()),
              EVP_PKEY_free);
}

PKey private_key(std::string_view pem) {
  // The BIO reads `pem` in place, so the text must stay alive until BIO_free; the parsed key does
  // not depend on it.
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (bio == nullptr) return PKey(nullptr, EVP_PKEY_free);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  // PEM can hold RSA or EC keys too. They are refused here because the callers count on Ed25519's
  // fixed sizes, 64 bytes for a signature and 32 for a key.
  if (key != nullptr && EVP_PKEY_id(key) != EVP_PKEY_ED25519) {
    EVP_PKEY_free(key);
    key = nullptr;
  }
  return PKey(key, EVP_PKEY_free);
}

}  // namespace

std::string SignatureError::to_string() const {
  switch (kind) {
    case Kind::BadKey: return "更新公钥无效";
    case Kind::Malformed: return "更新签名格式不对：" + detail;
    case Kind::WrongVersion: return "更新签名对应的版本不是 " + detail;
    case Kind::Mismatch: return "更新签名验证失败";
  }
  // Reached only by a value outside the enum.
  return "更新签名验证失败";
}

// Signatures cover this exact text, so changing a single character, even the last line feed, makes
// existing signatures fail.
std::string signed_statement_for_digest(std::string_view version, std::string_view sha256_hex) {
  return "orvi-update\nversion: " + std::string(version) + "\nsha256: " + std::string(sha256_hex) + "\n";
}

std::string signed_statement(std::string_view version, std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  return signed_statement_for_digest(version, to_hex(digest, sizeof digest));
}

bool is_public_key_text(std::string_view text) { return public_key(text) != nullptr; }

Status<SignatureError> verify_update_signature(std::string_view public_key_base64, std::string_view signature_text,
                                               std::string_view announced_version, std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  return verify_update_digest(public_key_base64, signature_text, announced_version, to_hex(digest, sizeof digest));
}

// Works from the outside in: key, base64, JSON, version, signature length, and the cryptographic
// check last, so each failure keeps its own kind. `sha256_hex` goes into the statement as text and
// must therefore be written exactly as at signing, in lower case.
Status<SignatureError> verify_update_digest(std::string_view public_key_base64, std::string_view signature_text,
                                            std::string_view announced_version, std::string_view sha256_hex) {
  PKey key = public_key(public_key_base64);
  if (!key) return err(SignatureError{SignatureError::Kind::BadKey, ""});
  auto box_text = decode64(signature_text);
  if (!box_text) return err(SignatureError{SignatureError::Kind::Malformed, "不是 base64"});
  auto box = json::from_json<SignatureBox>(*box_text);
  if (!box) return err(SignatureError{SignatureError::Kind::Malformed, box.error().to_string()});
  // Compared as text, not by version order: "v1.2.3" and "1.2.3" count as different.
  if (box->version != announced_version) {
    return err(SignatureError{SignatureError::Kind::WrongVersion, std::string(announced_version)});
  }
  auto sig = decode64(box->signature);
  if (!sig || sig->size() != 64) return err(SignatureError{SignatureError::Kind::Malformed, "签名长度不对"});
  const std::string statement = signed_statement_for_digest(announced_version, sha256_hex);
  MdCtx ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // Ed25519 does its own hashing, so no digest is named and the whole statement goes in with one
  // call. OpenSSL returns 0 for a signature that does not fit and may return a negative value for
  // other errors; only 1 is success.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig->data()), sig->size(),
                       reinterpret_cast<const unsigned char*>(statement.data()), statement.size()) != 1) {
    return err(SignatureError{SignatureError::Kind::Mismatch, ""});
  }
  return ok_unit();
}

Result<std::string, std::string> sign_update(std::string_view private_key_pem, std::string_view version,
                                             std::string_view bytes) {
  PKey key = private_key(private_key_pem);
  if (!key) return err(std::string("不是 Ed25519 私钥"));
  const std::string statement = signed_statement(version, bytes);
  std::string sig(64, '\0');
  // Room in the buffer on the way in, bytes written on the way out.
  size_t len = sig.size();
  MdCtx ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                     reinterpret_cast<const unsigned char*>(statement.data()), statement.size()) != 1) {
    return err(std::string("签名失败"));
  }
  sig.resize(len);
  // The inner base64 lets the raw signature bytes travel in a JSON string; the outer one makes the
  // whole object a single plain token for the feed.
  return encode64(json::to_json(SignatureBox{std::string(version), encode64(sig)}));
}

Result<std::string, std::string> public_key_text(std::string_view private_key_pem) {
  PKey key = private_key(private_key_pem);
  if (!key) return err(std::string("不是 Ed25519 私钥"));
  std::string raw(32, '\0');
  size_t len = raw.size();
  // Derives the public half from the private key; encoded, it is the text that public_key reads
  // back.
  if (EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(raw.data()), &len) != 1) {
    return err(std::string("读不出公钥"));
  }
  raw.resize(len);
  return encode64(raw);
}

}  // namespace launcher_core::update
