// Loopback fakes of every service of the Microsoft sign-in, under their real host names: the
// identity platform's authorize and token endpoints, Xbox Live user authentication, XSTS, the
// Minecraft services (login, entitlements, profile, skins, capes) and the textures host. One TLS
// fake serves them all with a certificate of the test CA; `connect_to()` maps each host to it.
//
// The fakes check what a real service checks: the client id, the authorization code and its PKCE
// verifier, the refresh token, each step's token in the next request. Every token they issue is
// distinctive ("ORVI-SECRET-..."), so a test can search logs, files and events for them. A test
// changes a service's answer with `server().route(host, path, ...)`.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/net/http_client.h"
#include "fakes/http_server.h"

namespace orvi_test {

inline constexpr const char* kLoginHost = "login.microsoftonline.com";
inline constexpr const char* kXboxUserHost = "user.auth.xboxlive.com";
inline constexpr const char* kXstsHost = "xsts.auth.xboxlive.com";
inline constexpr const char* kServicesHost = "api.minecraftservices.com";
inline constexpr const char* kTexturesHost = "textures.minecraft.net";

// A PNG picture of the given size (RGBA, every pixel the same colour).
std::string make_png(uint32_t width, uint32_t height, uint8_t shade = 0x80);

class FakeSignInServices {
 public:
  explicit FakeSignInServices(std::string client_id);
  ~FakeSignInServices();

  FakeHttpServer& server() { return server_; }
  std::vector<launcher_core::net::ConnectTo> connect_to() const;
  std::string ca_pem() const;
  // ORVI_TEST_CONNECT_TO form of connect_to().
  std::string connect_to_env() const;
  // A client with the seams (trusts the test CA, maps the hosts).
  launcher_core::net::ClientHandle client() const;

  // The refresh token the token endpoint accepts now (set to seed a stored account).
  void set_refresh_token(std::string token);
  std::string refresh_token() const;
  // Every refresh token handed out so far, and the other tokens and codes of the chain.
  std::vector<std::string> issued_secrets() const;
  // The profile the services answer for.
  void set_profile(std::string id_hex, std::string name);
  std::string profile_id() const;
  // How many token requests were made.
  size_t token_requests() const;

 private:
  FakeResponse authorize(const RecordedRequest& r);
  FakeResponse token(const RecordedRequest& r);

  mutable std::mutex mu_;  // guards: every field below
  std::string client_id_;
  std::string code_;
  std::string challenge_;
  std::string redirect_uri_;
  std::string refresh_token_;
  std::vector<std::string> issued_;
  std::string profile_id_ = "1f2e3d4c5b6a47980a1b2c3d4e5f6071";
  std::string name_ = "OrviPlayer";
  size_t token_requests_ = 0;
  size_t serial_ = 0;
  FakeHttpServer server_;
};

// The fake browser: asks the authorize address like a browser would (through `client`), reads the
// form the identity platform answers with, and posts it to the loopback callback. Returns the
// callback's status (0 when something failed before).
int browse_sign_in(const launcher_core::net::ClientHandle& client, const std::string& authorize_url);

}  // namespace orvi_test
