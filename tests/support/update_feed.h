// A signing key made at test time and a fake release feed over TLS for the self-update tests:
// the feed host "updates.orvi.test" is sent to a loopback FakeHttpServer trusted through the
// shared test CA.
#pragma once

#include <memory>
#include <string>

#include "core/net/http_client.h"
#include "fakes/http_server.h"

namespace orvi_test {

// A fresh Ed25519 key pair: the PEM private key and the public key text of the updater.
struct UpdateKey {
  std::string private_pem;
  std::string public_text;
  static UpdateKey generate();
};

struct UpdateFeed {
  static constexpr const char* kHost = "updates.orvi.test";
  FakeHttpServer server{FakeHttpServer::Options{.tls = true, .names = {kHost}}};
  UpdateKey key = UpdateKey::generate();

  std::string feed_url() const { return std::string("https://") + kHost + "/feed.json"; }
  std::string file_url() const { return std::string("https://") + kHost + "/orvi-launcher"; }
  // A client that reaches the fake under the real-looking host name.
  launcher_core::net::ClientHandle client() const;
  // Publishes `version` with `bytes` as the executable, signed for `signed_version` (default:
  // the same) with this feed's key; `notes` as given.
  void publish(const std::string& version, const std::string& bytes, std::string notes = "",
               std::string signed_version = "");
  // The signature text of `bytes` for `version`.
  std::string sign(const std::string& version, const std::string& bytes) const;
};

}  // namespace orvi_test
