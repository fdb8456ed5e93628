/*
 * Creates a throwaway certificate authority with OpenSSL and issues server certificates under it.
 * The constructor self-signs the root and keeps it both as PEM text and as a temporary file, and
 * issue() makes a new key and certificate on each call. In both, names and extensions are set
 * before signing, because the signature covers them. The helpers return raw OpenSSL objects that
 * the caller must free: Impl does so for the authority, issue() for its own.
 */
#include "fakes/test_ca.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <stdexcept>

#include "base/uuid.h"

namespace orvi_test {
namespace {

[[noreturn]] void fail(const char* what) { throw std::runtime_error(std::string("test CA: ") + what); }

EVP_PKEY* new_key() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) fail("key generation");
  return key;
}

void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context ties the two certificates to the value text: "hash" is computed from the subject's
  // key, and "keyid" is copied from the issuer.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) fail("extension");
  // X509_add_ext stores a copy, so the original is freed here.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

X509* new_cert(EVP_PKEY* key, const std::string& cn) {
  X509* cert = X509_new();
  // The field counts from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert, 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // A clear top bit keeps the serial positive within its 16 bytes.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
  BN_free(bn);
  // Starting an hour in the past tolerates small clock differences; the end is two days from now.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 2 * 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  return cert;
}

std::string cert_to_pem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  // The data belongs to the BIO, so it is copied before the BIO is freed.
  std::string out(data, static_cast<size_t>(len));
  BIO_free(bio);
  return out;
}

std::string key_to_pem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<size_t>(len));
  BIO_free(bio);
  return out;
}

}  // namespace

struct TestCa::Impl {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  ~Impl() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

TestCa::TestCa(std::string common_name) : impl_(std::make_unique<Impl>()) {
  impl_->key = new_key();
  impl_->cert = new_cert(impl_->key, common_name);
  X509_set_issuer_name(impl_->cert, X509_get_subject_name(impl_->cert));
  add_ext(impl_->cert, impl_->cert, NID_basic_constraints, "critical,CA:TRUE");
  add_ext(impl_->cert, impl_->cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  // issue() depends on this identifier: "keyid:always" fails when the issuer has none.
  add_ext(impl_->cert, impl_->cert, NID_subject_key_identifier, "hash");
  if (!X509_sign(impl_->cert, impl_->key, EVP_sha256())) fail("signing the authority");
  ca_pem_ = cert_to_pem(impl_->cert);
  // The unique name keeps authorities in parallel test processes from overwriting each other's
  // file.
  ca_file_ = std::filesystem::temp_directory_path() /
             ("orvi-test-ca-" + launcher_core::uuid::new_simple() + ".pem");
  std::ofstream(ca_file_, std::ios::binary) << ca_pem_;
}

TestCa::~TestCa() {
  std::error_code ec;
  std::filesystem::remove(ca_file_, ec);
}

ServerCert TestCa::issue(const std::vector<std::string>& dns_names) const {
  EVP_PKEY* key = new_key();
  std::string cn = dns_names.empty() ? "localhost" : dns_names.front();
  X509* cert = new_cert(key, cn);
  X509_set_issuer_name(cert, X509_get_subject_name(impl_->cert));
  std::string san;
  // An IP literal (a DoH server's address, an edge node) goes in as an IP name.
  for (const auto& n : dns_names) {
    const bool ip = n.find_first_not_of("0123456789.") == std::string::npos || n.find(':') != std::string::npos;
    san += (ip ? "IP:" : "DNS:") + n + ",";
  }
  san += "DNS:localhost,IP:127.0.0.1";
  add_ext(cert, impl_->cert, NID_basic_constraints, "critical,CA:FALSE");
  add_ext(cert, impl_->cert, NID_key_usage, "critical,digitalSignature,keyEncipherment");
  add_ext(cert, impl_->cert, NID_ext_key_usage, "serverAuth");
  add_ext(cert, impl_->cert, NID_subject_key_identifier, "hash");
  add_ext(cert, impl_->cert, NID_authority_key_identifier, "keyid:always");
  add_ext(cert, impl_->cert, NID_subject_alt_name, san.c_str());
  if (!X509_sign(cert, impl_->key, EVP_sha256())) fail("signing a server certificate");
  ServerCert out{cert_to_pem(cert), key_to_pem(key)};
  X509_free(cert);
  EVP_PKEY_free(key);
  return out;
}

const TestCa& TestCa::shared() {
  // Built on first use and kept until the process exits, so servers and clients that use it agree
  // on one root.
  static TestCa ca;
  return ca;
}

}  // namespace orvi_test
