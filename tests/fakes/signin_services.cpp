/*
 * Plays the whole sign-in chain on one TLS server. authorize() keeps a code with its PKCE
 * challenge and redirect address, token() checks a form against them and hands out a refresh
 * token, and each later service asks for the token that the step before it answered with. The
 * values that change sit in members guarded by mu_, so a test can read or set them while a route
 * is being answered; the Xbox, XSTS and login routes keep no state and compare with fixed strings.
 * browse_sign_in() drives the first step from outside, as a browser would.
 */
#include "fakes/signin_services.h"

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <png.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "core/auth/callback.h"
#include "core/auth/oauth.h"
#include "core/net/client_pool.h"
#include "fakes/test_ca.h"

namespace orvi_test {

namespace net = launcher_core::net;

namespace {

std::string b64url(const unsigned char* data, size_t n) {
  // EVP_EncodeBlock writes four characters for each three bytes begun, then a NUL, which is the
  // extra byte here. A 32-byte digest needs 4 * 11 + 1 = 45 bytes, the call returns 44, and 43
  // characters are left once the single '=' is dropped.
  std::string out(4 * ((n + 2) / 3) + 1, '\0');
  out.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(n))));
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return out;
}

// Nullopt stands for a target without a query as well as for a missing key, so comparing the
// result with an expected string fails in both cases.
std::optional<std::string> query_value(const std::string& target, const std::string& key) {
  const size_t q = target.find('?');
  if (q == std::string::npos) return std::nullopt;
  for (auto& [k, v] : launcher_core::auth::parse_form(std::string_view(target).substr(q + 1)))
    if (k == key) return v;
  return std::nullopt;
}

std::optional<std::string> form_value(const std::string& body, const std::string& key) {
  for (auto& [k, v] : launcher_core::auth::parse_form(body))
    if (k == key) return v;
  return std::nullopt;
}

FakeResponse json_reply(const nlohmann::json& j, int status = 200) {
  FakeResponse r = FakeResponse::text(j.dump(), status);
  r.headers.push_back({"Content-Type", "application/json"});
  return r;
}

// Goes through the input once, character by character, so the ampersand of an inserted entity is
// not escaped again. The double quote has to go because the values are placed inside double-quoted
// attributes.
std::string html_escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '"') out += "&quot;";
    else if (c == '<') out += "&lt;";
    else out += c;
  }
  return out;
}

}  // namespace

std::string make_png(uint32_t width, uint32_t height, uint8_t shade) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  // The shade fills the alpha byte too, so 0x80 gives a half-transparent grey. The cast makes the
  // product a size_t instead of a 32-bit number; 64 x 64 takes 16384 bytes.
  std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4, shade);
  png_alloc_size_t size = 0;
  // With a null buffer libpng only reports the size it needs; the second call does the writing and
  // sets size to the bytes written.
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  std::string out(size, '\0');
  png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
  out.resize(size);
  return out;
}

// server_ is the last member, so the state that the handlers reach through this is built before
// it.
FakeSignInServices::FakeSignInServices(std::string client_id)
    : client_id_(std::move(client_id)),
      server_({.tls = true, .names = {kLoginHost, kXboxUserHost, kXstsHost, kServicesHost, kTexturesHost}}) {
  server_.route(kLoginHost, "/consumers/oauth2/v2.0/authorize", [this](const RecordedRequest& r) { return authorize(r); });
  server_.route(kLoginHost, "/consumers/oauth2/v2.0/token", [this](const RecordedRequest& r) { return token(r); });
  server_.route(kXboxUserHost, "/user/authenticate", [](const RecordedRequest& r) {
    // With exceptions off, bad JSON comes back as a discarded value, which must be tested before
    // it is indexed. A key missing from an object reads as null, differs from the expected string
    // and so ends in 400.
    auto body = nlohmann::json::parse(r.body, nullptr, false);
    if (body.is_discarded() || r.header("x-xbl-contract-version") != "1" ||
        body["Properties"]["RpsTicket"] != "d=ORVI-SECRET-MS-ACCESS")
      return FakeResponse::status_only(400);
    return json_reply({{"Token", "ORVI-SECRET-XBL-USER"}, {"IssueInstant", "2026-01-01T00:00:00Z"}});
  });
  server_.route(kXstsHost, "/xsts/authorize", [](const RecordedRequest& r) {
    auto body = nlohmann::json::parse(r.body, nullptr, false);
    if (body.is_discarded() || body["Properties"]["UserTokens"] != nlohmann::json::array({"ORVI-SECRET-XBL-USER"}) ||
        body["RelyingParty"] != "rp://api.minecraftservices.com/")
      return FakeResponse::status_only(400);
    // xui is an array with one object. The login route below expects its uhs value in front of the
    // XSTS token, so a client has to carry both over from this answer.
    return json_reply({{"Token", "ORVI-SECRET-XSTS"}, {"DisplayClaims", {{"xui", {{{"uhs", "1234567890"}}}}}}});
  });
  server_.route(kServicesHost, "/authentication/login_with_xbox", [](const RecordedRequest& r) {
    auto body = nlohmann::json::parse(r.body, nullptr, false);
    if (body.is_discarded() || body["identityToken"] != "XBL3.0 x=1234567890;ORVI-SECRET-XSTS")
      return FakeResponse::status_only(400);
    return json_reply({{"username", "x"}, {"access_token", "ORVI-SECRET-MC-ACCESS"}, {"expires_in", 86400},
                       {"token_type", "Bearer"}});
  });
  // Handlers take this lambda by value, because they run after the constructor's locals are gone.
  auto bearer_ok = [](const RecordedRequest& r) { return r.header("authorization") == "Bearer ORVI-SECRET-MC-ACCESS"; };
  server_.route(kServicesHost, "/entitlements/mcstore", [bearer_ok](const RecordedRequest& r) {
    if (!bearer_ok(r)) return FakeResponse::status_only(401);
    return json_reply({{"items", {{{"name", "product_minecraft"}}, {{"name", "game_minecraft"}}}}});
  });
  // Looks at neither the method nor the body, so a skin or cape change is answered with the same
  // profile as a plain read.
  auto profile = [this, bearer_ok](const RecordedRequest& r) {
    if (!bearer_ok(r)) return FakeResponse::status_only(401);
    std::lock_guard lock(mu_);
    return json_reply(
        {{"id", profile_id_},
         {"name", name_},
         {"skins", {{{"id", "s1"}, {"state", "ACTIVE"}, {"url", "http://textures.minecraft.net/texture/skin1"},
                     {"variant", "SLIM"}}}},
         {"capes", {{{"id", "c1"}, {"state", "ACTIVE"}, {"url", "http://textures.minecraft.net/texture/cape1"},
                     {"alias", "Migrator"}}}}});
  };
  server_.route(kServicesHost, "/minecraft/profile", profile);
  server_.route(kServicesHost, "/minecraft/profile/skins", profile);
  server_.route(kServicesHost, "/minecraft/profile/skins/active", profile);
  server_.route(kServicesHost, "/minecraft/profile/capes/active", profile);
  // The paths match the texture URLs in the profile. Skin and cape differ in height and shade, so
  // a test can tell which one it received.
  server_.route(kTexturesHost, "/texture/skin1", FakeResponse::text(make_png(64, 64, 0x40)));
  server_.route(kTexturesHost, "/texture/cape1", FakeResponse::text(make_png(64, 32, 0xA0)));
}

// Stops the server while the members still exist, since its handlers use them.
FakeSignInServices::~FakeSignInServices() { server_.stop(); }

std::vector<net::ConnectTo> FakeSignInServices::connect_to() const {
  std::vector<net::ConnectTo> out;
  // The hosts' https URLs imply port 443. Mapping that port to the fake's own lets the code under
  // test keep its real URLs.
  for (const char* host : {kLoginHost, kXboxUserHost, kXstsHost, kServicesHost, kTexturesHost})
    out.push_back({host, 443, "127.0.0.1", server_.port()});
  return out;
}

std::string FakeSignInServices::connect_to_env() const {
  std::string out;
  for (const auto& c : connect_to()) {
    if (!out.empty()) out += ',';
    out += c.host + ":443:127.0.0.1:" + std::to_string(c.to_port);
  }
  return out;
}

std::string FakeSignInServices::ca_pem() const { return TestCa::shared().ca_pem(); }

net::ClientHandle FakeSignInServices::client() const {
  net::ClientConfig config = net::base_client_builder();
  // A proxy taken from the base configuration would receive the requests instead of the loopback
  // server.
  net::clear_proxies(config);
  config.connect_to = connect_to();
  config.extra_ca_pem = ca_pem();
  return net::HttpClient::build(config).value();
}

void FakeSignInServices::set_refresh_token(std::string token) {
  std::lock_guard lock(mu_);
  refresh_token_ = std::move(token);
}
std::string FakeSignInServices::refresh_token() const {
  std::lock_guard lock(mu_);
  return refresh_token_;
}
// The four fixed tokens are listed whether or not a request has fetched them yet. The current code
// is listed only until token() redeems and clears it, and a token seeded through
// set_refresh_token() is not part of issued_.
std::vector<std::string> FakeSignInServices::issued_secrets() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out = issued_;
  for (const char* s : {"ORVI-SECRET-MS-ACCESS", "ORVI-SECRET-XBL-USER", "ORVI-SECRET-XSTS", "ORVI-SECRET-MC-ACCESS"})
    out.emplace_back(s);
  if (!code_.empty()) out.push_back(code_);
  return out;
}
void FakeSignInServices::set_profile(std::string id_hex, std::string name) {
  std::lock_guard lock(mu_);
  profile_id_ = std::move(id_hex);
  name_ = std::move(name);
}
std::string FakeSignInServices::profile_id() const {
  std::lock_guard lock(mu_);
  return profile_id_;
}
size_t FakeSignInServices::token_requests() const {
  std::lock_guard lock(mu_);
  return token_requests_;
}

FakeResponse FakeSignInServices::authorize(const RecordedRequest& r) {
  std::lock_guard lock(mu_);
  auto client_id = query_value(r.target, "client_id");
  auto redirect = query_value(r.target, "redirect_uri");
  auto state = query_value(r.target, "state");
  auto challenge = query_value(r.target, "code_challenge");
  // An absent parameter compares unequal to the expected text, so it is refused like a wrong one.
  if (client_id != client_id_ || !redirect || !state || !challenge ||
      query_value(r.target, "code_challenge_method") != "S256" || query_value(r.target, "response_mode") != "form_post")
    return FakeResponse::text("bad authorize request", 400);
  // A new authorize request replaces the code, challenge and redirect address together, so only
  // the latest sign-in can be redeemed. The serial is shared with refresh tokens: in a fresh fake
  // the first code ends in 1 and the refresh token bought with it gets 2.
  code_ = "ORVI-SECRET-CODE-" + std::to_string(++serial_);
  challenge_ = *challenge;
  redirect_uri_ = *redirect;
  // The platform's answer page: a form that posts itself to the redirect address.
  std::string page = "<html><body onload=\"document.forms[0].submit()\"><form method=\"post\" action=\"" +
                     html_escape(*redirect) + "\"><input type=\"hidden\" name=\"code\" value=\"" + html_escape(code_) +
                     "\"><input type=\"hidden\" name=\"state\" value=\"" + html_escape(*state) +
                     "\"></form></body></html>";
  FakeResponse out = FakeResponse::text(page);
  out.headers.push_back({"Content-Type", "text/html"});
  return out;
}

FakeResponse FakeSignInServices::token(const RecordedRequest& r) {
  std::lock_guard lock(mu_);
  // Counted before the checks, so refused requests are included.
  ++token_requests_;
  auto refused = [](const char* error) { return json_reply({{"error", error}}, 400); };
  if (r.header("content-type") != "application/x-www-form-urlencoded" || form_value(r.body, "client_id") != client_id_ ||
      form_value(r.body, "scope") != "XboxLive.SignIn offline_access")
    return refused("invalid_client");
  const auto grant = form_value(r.body, "grant_type");
  if (grant == "authorization_code") {
    // S256 check: the verifier is hashed, encoded as unpadded base64url and compared with the
    // challenge that authorize() kept.
    auto verifier = form_value(r.body, "code_verifier").value_or("");
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    // The empty test comes first because, with no code outstanding, a form with an empty code
    // would otherwise equal code_.
    if (code_.empty() || form_value(r.body, "code") != code_ || b64url(digest, sizeof digest) != challenge_ ||
        form_value(r.body, "redirect_uri") != redirect_uri_)
      return refused("invalid_grant");
    code_.clear();  // a code is good once
  } else if (grant == "refresh_token") {
    if (refresh_token_.empty() || form_value(r.body, "refresh_token") != refresh_token_) return refused("invalid_grant");
  } else {
    return refused("unsupported_grant_type");
  }
  // Both grants rotate the token, so the previous one is refused from here on. The suffix holds
  // characters with a meaning of their own in form bodies, so a client must percent-encode the
  // token when sending it back.
  refresh_token_ = "ORVI-SECRET-RT-" + std::to_string(++serial_) + "+/=";
  issued_.push_back(refresh_token_);
  return json_reply({{"token_type", "Bearer"}, {"scope", "XboxLive.signin"}, {"expires_in", 3600},
                     {"access_token", "ORVI-SECRET-MS-ACCESS"}, {"refresh_token", refresh_token_}});
}

int browse_sign_in(const net::ClientHandle& client, const std::string& authorize_url) {
  auto page = client->get(authorize_url);
  if (!page || page->status != 200) return 0;
  std::smatch m;
  // These patterns depend on how authorize() writes its page: double quotes, and name directly
  // followed by value.
  const std::regex action(R"re(action="([^"]*)")re"), code(R"re(name="code" value="([^"]*)")re"),
      state(R"re(name="state" value="([^"]*)")re");
  std::string action_url, code_value, state_value;
  if (std::regex_search(page->body, m, action)) action_url = m[1];
  if (std::regex_search(page->body, m, code)) code_value = m[1];
  if (std::regex_search(page->body, m, state)) state_value = m[1];
  // Only a missing action ends here. A missing code or state is posted as an empty value, which
  // leaves the verdict to the callback.
  if (action_url.empty()) return 0;
  // The callback is not one of the faked hosts, so this second client gets neither the host
  // mapping nor the test CA.
  net::ClientConfig config = net::base_client_builder();
  net::clear_proxies(config);
  auto plain = net::HttpClient::build(config).value();
  net::HttpRequest post;
  post.method = "POST";
  post.url = action_url;
  post.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  post.body = launcher_core::auth::form_urlencode({{"code", code_value}, {"state", state_value}});
  auto answer = plain->send(post);
  return answer ? answer->status : 0;
}

}  // namespace orvi_test
