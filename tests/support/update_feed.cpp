#include "support/update_feed.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <stdexcept>

#include "core/update/signature.h"
#include "fakes/test_ca.h"

namespace orvi_test {

UpdateKey UpdateKey::generate() {
  EVP_PKEY* key = nullptr;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  if (ctx == nullptr || EVP_PKEY_keygen_init(ctx) != 1 || EVP_PKEY_keygen(ctx, &key) != 1) {
    throw std::runtime_error("Ed25519 key generation failed");
  }
  EVP_PKEY_CTX_free(ctx);
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio, &data);
  UpdateKey out{std::string(data, static_cast<size_t>(len)), ""};
  BIO_free(bio);
  EVP_PKEY_free(key);
  out.public_text = launcher_core::update::public_key_text(out.private_pem).value();
  return out;
}

launcher_core::net::ClientHandle UpdateFeed::client() const {
  launcher_core::net::ClientConfig config;
  config.connect_to.push_back({kHost, 443, "127.0.0.1", server.port()});
  config.extra_ca_pem = TestCa::shared().ca_pem();
  launcher_core::net::clear_proxies(config);
  return launcher_core::net::HttpClient::build(launcher_core::net::with_user_agent(config)).value();
}

std::string UpdateFeed::sign(const std::string& version, const std::string& bytes) const {
  return launcher_core::update::sign_update(key.private_pem, version, bytes).value();
}

void UpdateFeed::publish(const std::string& version, const std::string& bytes, std::string notes,
                         std::string signed_version) {
  auto quote = [](const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    return out + "\"";
  };
  const std::string signature = sign(signed_version.empty() ? version : signed_version, bytes);
  std::string doc = "{\"version\":" + quote(version) + ",";
  if (!notes.empty()) doc += "\"notes\":" + quote(notes) + ",";
  doc += "\"pub_date\":\"2026-01-01T00:00:00Z\",\"platforms\":{\"linux-x86_64\":{\"url\":" + quote(file_url()) +
         ",\"signature\":" + quote(signature) + ",\"size\":" + std::to_string(bytes.size()) + "}}}";
  server.route("/feed.json", FakeResponse::text(doc));
  server.route("/orvi-launcher", FakeResponse::text(bytes));
}

}  // namespace orvi_test
