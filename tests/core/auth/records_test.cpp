// The pure parts of the sign-in: reply records, token shapes, classification tables, the form
// serialisation, PKCE and the authorize address, the client id, the profile and the callback.
#include <gtest/gtest.h>

#include "core/auth/client_id.h"

#include "core/auth/callback.h"
#include "core/auth/oauth.h"
#include "core/auth/pkce.h"
#include "core/auth/profile.h"
#include "core/auth/records.h"
#include "core/auth/request.h"
#include "core/auth/request_bodies.h"
#include "core/auth/xbox.h"

using namespace launcher_core::auth;

// Checks, without any network, the functions that turn replies, settings and callback data into
// typed values or an AuthErrorKind. On the way in, a reply is first parsed strictly into a record,
// then its token and claims are checked, and failures are sorted by status, OAuth error or XErr.
// On the way out, forms, JSON bodies and the authorize address are compared as exact text. Many
// tests walk a table and print the input of a failing row. The tests share no state and can run in
// any order.
TEST(AuthRecords, RepliesReadStrictly) {
  // Whitespace around the object and unknown keys such as Message are accepted, while a repeated
  // XErr, text after the closing brace or a quoted number fails the whole reply.
  struct Case {
    const char* body;
    bool ok;
  };
  // XboxFailure: a non-negative integer only.
  for (auto [body, ok] : {Case{R"({"XErr":2148916233})", true}, Case{R"({"XErr":-1})", false},
                          Case{R"({"XErr":"2148916233"})", false}, Case{"{}", false},
                          Case{R"( {"XErr":1,"Message":"x"} )", true}, Case{R"({"XErr":1,"XErr":2})", false},
                          Case{R"({"XErr":1} x)", false}, Case{"", false}}) {
    EXPECT_EQ(parse_xbox_failure(body).ok(), ok) << body;
  }
  // A missing refresh_token and a null one read the same, as an empty optional, so callers have
  // one case to handle.
  auto no_refresh = parse_reply<OAuthToken>(R"({"access_token":"a","token_type":"bearer","expires_in":3600})");
  ASSERT_TRUE(no_refresh.ok());
  EXPECT_FALSE(no_refresh->refresh_token);
  auto null_refresh =
      parse_reply<OAuthToken>(R"({"access_token":"a","refresh_token":null,"token_type":"b","expires_in":1})");
  ASSERT_TRUE(null_refresh.ok());
  EXPECT_FALSE(null_refresh->refresh_token);
  // expires_in is required, and key names are case-sensitive: Access_token does not stand in for
  // access_token.
  EXPECT_FALSE(parse_reply<OAuthToken>(R"({"access_token":"a","token_type":"b"})").ok());
  EXPECT_FALSE(parse_reply<OAuthToken>(R"({"Access_token":"a","token_type":"b","expires_in":1})").ok());

  // An empty claim list is still a well-formed record; check_xsts_reply is what refuses it later.
  // A reply without DisplayClaims already fails here.
  auto empty_claims = parse_reply<XboxToken>(R"({"Token":"t","DisplayClaims":{"xui":[]}})");
  ASSERT_TRUE(empty_claims.ok());
  EXPECT_TRUE(empty_claims->display_claims.xui.empty());
  EXPECT_FALSE(parse_reply<XboxToken>(R"({"Token":"t"})").ok());
  // Ten seconds pass as a reply, although the login chain then asks for a new sign-in because no
  // usable time remains.
  EXPECT_EQ(parse_game_token(R"({"access_token":"a","expires_in":10,"token_type":"bearer"})")->expires_in, 10u);
}

TEST(AuthRecords, TokenShapesAndXstsClaims) {
  EXPECT_TRUE(check_token_text("abc!~").ok());
  // Accepted are visible ASCII characters: '!' (0x21) and '~' (0x7e) pass above, while space, tab,
  // DEL (0x7f) and the bytes of a non-ASCII letter are refused.
  for (const char* bad : {"", "a b", "a\tb", "a\x7f", "\xc3\xa9"}) EXPECT_FALSE(check_token_text(bad).ok()) << bad;

  // Makes one claim for each hash, so that a row can vary the number of claims, the hash text or
  // the token separately.
  auto reply = [](std::vector<std::string> hashes, std::string token = "tok") {
    XboxToken t;
    t.token = std::move(token);
    for (auto& h : hashes) t.display_claims.xui.push_back({h});
    return t;
  };
  // The hash may have up to 128 characters, and there must be exactly one claim: none and two are
  // both refused below. A hyphen in the hash or a space in the token also fails the reply.
  auto ok = check_xsts_reply(reply({std::string(128, 'a')}));
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->token, "tok");
  EXPECT_FALSE(check_xsts_reply(reply({std::string(129, 'a')})).ok());
  EXPECT_FALSE(check_xsts_reply(reply({"a", "b"})).ok());
  EXPECT_FALSE(check_xsts_reply(reply({})).ok());
  EXPECT_FALSE(check_xsts_reply(reply({"ab-c"})).ok());
  EXPECT_FALSE(check_xsts_reply(reply({"abc"}, "to ken")).ok());
}

TEST(AuthRecords, ClassificationTables) {
  using K = AuthErrorKind;
  // 408 and 504 become Timeout, and the other 5xx values tried, up to 599, become ServiceFailed.
  // Statuses that are no error in HTTP, such as 204 and 302, still need a kind when they are
  // unexpected and get VerifyFailed.
  const std::pair<uint16_t, K> statuses[] = {{401, K::Relogin}, {403, K::AppDenied}, {408, K::Timeout},
                                             {504, K::Timeout}, {429, K::RateLimited}, {500, K::ServiceFailed},
                                             {501, K::ServiceFailed}, {599, K::ServiceFailed}, {204, K::VerifyFailed},
                                             {302, K::VerifyFailed}, {404, K::VerifyFailed}};
  for (auto [status, kind] : statuses) EXPECT_EQ(auth_kind_for_status(status), kind) << status;

  // Codes are matched with their case, so Invalid_grant counts as unknown and gives VerifyFailed
  // instead of Relogin.
  const std::pair<const char*, K> oauth[] = {
      {"invalid_grant", K::Relogin},      {"interaction_required", K::Relogin}, {"login_required", K::Relogin},
      {"consent_required", K::Relogin},   {"invalid_client", K::AppDenied},     {"unauthorized_client", K::AppDenied},
      {"invalid_scope", K::AppDenied},    {"access_denied", K::Declined},       {"server_error", K::ServiceFailed},
      {"temporarily_unavailable", K::ServiceFailed}, {"Invalid_grant", K::VerifyFailed}, {"other", K::VerifyFailed}};
  for (auto [code, kind] : oauth) EXPECT_EQ(oauth_error_kind(code), kind) << code;

  // The known codes have gaps between them (2148916227 is XboxBanned, 2148916228 has no kind,
  // 2148916229 is XboxRegion), so they must be matched one by one and not as a range. An empty
  // result leaves the decision to the HTTP status. The values exceed a signed 32-bit integer.
  const std::pair<uint64_t, std::optional<K>> xerrs[] = {
      {2148916227ULL, K::XboxBanned}, {2148916228ULL, std::nullopt}, {2148916229ULL, K::XboxRegion},
      {2148916230ULL, std::nullopt},  {2148916233ULL, K::XboxProfile}, {2148916234ULL, K::XboxChild},
      {2148916235ULL, K::XboxRegion}, {2148916236ULL, K::XboxChild},   {2148916238ULL, K::XboxChild},
      {2148916239ULL, std::nullopt},  {0, std::nullopt}};
  for (auto [xerr, kind] : xerrs) EXPECT_EQ(xerr_kind(xerr), kind) << xerr;

  // Codes and the two pairs that share one.
  EXPECT_EQ(kind_code(K::Declined), "auth.cancelled");
  // The code does not carry the name of the kind, so callers that must tell a service failure from
  // a failed check have to compare the kind itself.
  EXPECT_EQ(kind_code(K::ServiceFailed), "auth.verify_failed");
  EXPECT_EQ(kind_code(K::NoEntitlement), "auth.no_entitlement");
  EXPECT_EQ(kind_message(K::XboxChild), "此账号为未成年人/家庭组受限账号，请在 Microsoft 家庭组批准联机与多人权限");
  EXPECT_TRUE(kind_needs_relogin(K::NoProfile));
  EXPECT_FALSE(kind_needs_relogin(K::AppDenied));
}

TEST(AuthRecords, FormSerialisation) {
  // Fields keep the order given. A space becomes '+', so a real '+' has to become %2B or it would
  // read back as a space. The é is encoded as its two UTF-8 bytes, '*' stays as it is and '~' does
  // not.
  EXPECT_EQ(form_urlencode(TokenForm{{"client_id", "c"},
                                     {"scope", std::string(kOAuthScope)},
                                     {"grant_type", "refresh_token"},
                                     {"refresh_token", "a+b/c=d é*~"}}),
            "client_id=c&scope=XboxLive.SignIn+offline_access&grant_type=refresh_token&"
            "refresh_token=a%2Bb%2Fc%3Dd+%C3%A9*%7E");
  // The empty piece between the two '&' is dropped, which leaves three pairs. A broken escape such
  // as %zz is kept as text instead of failing the form, and a name without '=' gets an empty
  // value.
  auto decoded = parse_form("a=1+2&b=%2F%zz&&c");
  ASSERT_EQ(decoded.size(), 3u);
  EXPECT_EQ(decoded[0].second, "1 2");
  EXPECT_EQ(decoded[1].second, "/%zz");
  EXPECT_EQ(decoded[2], (std::pair<std::string, std::string>{"c", ""}));
}

// The posted bodies, byte for byte as the services have always received them, and a body that is
// not valid UTF-8 refused before anything is sent.
TEST(AuthRecords, RequestBodiesKeepTheirExactText) {
  // AuthMethod, SandboxId and TokenType are not set here, yet they appear in the expected text:
  // they come from the defaults of the request types, so changing a default changes what is
  // posted. The quote in the ticket checks the escaping.
  XboxUserRequest user;
  user.properties.rps_ticket = "d=T\"1";
  user.properties.site_name = "user.auth.xboxlive.com";
  user.relying_party = "http://auth.xboxlive.com";
  XstsRequest xsts;
  xsts.properties.user_tokens = {"U"};
  xsts.relying_party = "rp://api.minecraftservices.com/";
  // Compared as text, so a different key order fails too, even where the JSON would mean the same.
  const std::pair<std::string, std::string> cases[] = {
      {launcher_core::json::to_json(user),
       R"({"Properties":{"AuthMethod":"RPS","RpsTicket":"d=T\"1","SiteName":"user.auth.xboxlive.com"},)"
       R"("RelyingParty":"http://auth.xboxlive.com","TokenType":"JWT"})"},
      {launcher_core::json::to_json(xsts),
       R"({"Properties":{"SandboxId":"RETAIL","UserTokens":["U"]},"RelyingParty":"rp://api.minecraftservices.com/",)"
       R"("TokenType":"JWT"})"},
      {launcher_core::json::to_json(MinecraftLoginRequest{"XBL3.0 x=1;T"}), R"({"identityToken":"XBL3.0 x=1;T"})"},
      {launcher_core::json::to_json(ActiveCapeRequest{"c-1"}), R"({"capeId":"c-1"})"},
  };
  for (const auto& [written, expected] : cases) EXPECT_EQ(written, expected);

  launcher_core::net::HttpRequest base;
  auto sent = json_body_request(base, ActiveCapeRequest{"c-1"});
  ASSERT_TRUE(sent.ok());
  EXPECT_EQ(sent->body, R"({"capeId":"c-1"})");
  // back() relies on the header being appended after those already in the base request.
  EXPECT_EQ(sent->headers.back().name, "Content-Type");
  EXPECT_EQ(sent->headers.back().value, "application/json");
  // The byte 0xff cannot occur in UTF-8. The caller gets an error in place of a request, so there
  // is nothing to send.
  auto refused = json_body_request(base, ActiveCapeRequest{"\xff"});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), AuthErrorKind::VerifyFailed);
}

TEST(AuthPkce, RandomTextsChallengeAndAddress) {
  auto a = random_url_token();
  auto b = random_url_token();
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(*a, *b);
  for (const auto& t : {*a, *b}) {
    // 43 is the length of 32 bytes in base64url without padding: 256 bits at 6 bits a character,
    // rounded up.
    EXPECT_EQ(t.size(), 43u);
    // The alphabet has no '+', '/' or '=', so these texts pass through a form or an address
    // without percent-encoding.
    EXPECT_EQ(t.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), std::string::npos);
  }
  // base64url(SHA-256(verifier)), as computed by another implementation.
  EXPECT_EQ(code_challenge("dBjftJeZ4CVP-mJ0kZ0Ee-Pc3Pbz_4gvQ2Q9vJtKh5I"), "6xnEhyaCLlK4PF0D9zGRMEmynhkPrrC49uj0BNvKTMc");

  // The whole address is compared, which fixes the order of the parameters and the encoding of the
  // redirect address. response_mode=form_post makes the browser POST the result, which is the one
  // method answer_callback accepts in the tests below.
  auto url = build_authorize_url("https://login.microsoftonline.com/consumers/oauth2/v2.0/authorize",
                                 {"cid", "http://localhost:5000/", "st", "ch"});
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(*url,
            "https://login.microsoftonline.com/consumers/oauth2/v2.0/authorize?client_id=cid&"
            "scope=XboxLive.SignIn+offline_access&response_type=code&response_mode=form_post&"
            "redirect_uri=http%3A%2F%2Flocalhost%3A5000%2F&state=st&code_challenge=ch&code_challenge_method=S256&"
            "prompt=select_account");
  // Text that is no address gives an error instead of a string with a query attached.
  EXPECT_EQ(build_authorize_url("not a url", {}).error(), AuthErrorKind::VerifyFailed);
}

TEST(AuthPkce, ClientIdMustBeALowerCaseHyphenatedUuid) {
  EXPECT_EQ(*microsoft_client_id("5d0f2a3c-8b41-4e6f-9a27-c3e1b4d5f608"), "5d0f2a3c-8b41-4e6f-9a27-c3e1b4d5f608");
  // Upper case and missing hyphens are refused here, not corrected; choose_client_id does the
  // tidying for the setting.
  for (const char* bad : {"", "00000000-0000-0000-0000-000000000000", "5D0F2A3C-8B41-4E6F-9A27-C3E1B4D5F608",
                          "5d0f2a3c8b414e6f9a27c3e1b4d5f608", "not-a-uuid"})
    EXPECT_EQ(microsoft_client_id(bad).error(), AuthErrorKind::AppUnavailable) << bad;
}

// The setting first, then the variable, then the build; a value that is no id is passed over.
TEST(AuthPkce, ClientIdComesFromTheSettingTheVariableOrTheBuild) {
  const std::string a = "5d0f2a3c-8b41-4e6f-9a27-c3e1b4d5f608", b = "0b7e4c2a-91d3-4f58-8a6e-2d1c3b4a5f60";
  using S = ClientIdSource;
  struct Case {
    std::optional<std::string> setting, environment;
    std::string built_in;
    ClientIdChoice want;
  };
  // The last field is true in the rows where the variable was consulted and held no valid id; a
  // bad setting or a bad built-in value leaves it false. The setting is trimmed and lower-cased
  // first, so the second row still gives a. The built-in value gets no such help: the same id in
  // upper case ends as None in the last row.
  const std::vector<Case> cases = {
      {a, b, b, {a, S::Settings, false}},
      {" 5D0F2A3C-8B41-4E6F-9A27-C3E1B4D5F608\n", std::nullopt, "", {a, S::Settings, false}},
      {"", b, a, {b, S::Environment, false}},
      {"bad", std::nullopt, a, {a, S::Build, false}},
      {std::nullopt, "bad", a, {a, S::Build, true}},
      {std::nullopt, "00000000-0000-0000-0000-000000000000", "", {"", S::None, true}},
      {std::nullopt, std::nullopt, "", {"", S::None, false}},
      {std::nullopt, std::nullopt, "5D0F2A3C-8B41-4E6F-9A27-C3E1B4D5F608", {"", S::None, false}},
  };
  for (const auto& c : cases) {
    // An absent value prints as "-", which keeps it apart from an empty one in the message.
    EXPECT_EQ(choose_client_id(c.setting, c.environment, c.built_in), c.want)
        << c.setting.value_or("-") << " / " << c.environment.value_or("-") << " / " << c.built_in;
  }
}

TEST(AuthProfile, ParsesTheActiveSkinAndCapes) {
  // The inactive skin comes first, so taking the first entry would give u0 and a classic model
  // instead of u1 and slim. Cape d has no alias and must still parse.
  auto p = parse_minecraft_profile(R"({"id":"1f2e3d4c5b6a47980a1b2c3d4e5f6071","name":"Steve",
    "skins":[{"id":"a","state":"INACTIVE","url":"u0","variant":"CLASSIC"},
             {"id":"b","state":"ACTIVE","url":"u1","variant":"SLIM"}],
    "capes":[{"id":"c","state":"ACTIVE","url":"u2","alias":"X"},{"id":"d","state":"INACTIVE","url":"u3"}]})");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(launcher_core::uuid::to_hyphenated(p->uuid), "1f2e3d4c-5b6a-4798-0a1b-2c3d4e5f6071");
  EXPECT_EQ(p->skin_url, "u1");
  EXPECT_TRUE(p->slim);
  // Unlike skins, capes are all kept, inactive ones included, in the order of the reply.
  ASSERT_EQ(p->capes.size(), 2u);
  EXPECT_TRUE(p->capes[0].active);
  EXPECT_FALSE(p->capes[1].active);
  // The skins and capes lists may be missing; the profile is then valid without a skin address.
  auto bare = parse_minecraft_profile(R"({"id":"1f2e3d4c5b6a47980a1b2c3d4e5f6071","name":"A"})");
  ASSERT_TRUE(bare.ok());
  EXPECT_FALSE(bare->skin_url);
  // The id must parse as a UUID, the name must be present and not empty, and the top level must be
  // an object.
  for (const char* bad : {R"({"id":"nope","name":"A"})", R"({"id":"1f2e3d4c5b6a47980a1b2c3d4e5f6071","name":""})",
                          R"({"name":"A"})", "[]"})
    EXPECT_EQ(parse_minecraft_profile(bad).error(), AuthErrorKind::VerifyFailed) << bad;
}

TEST(AuthCallback, AnswersOnlyThisSignInsCallback) {
  // The second field picks the language of the page: the Chinese text is expected with zh-CN and
  // the English one with en.
  const CallbackExpect expect{"localhost:5000", "zh-CN", std::string(43, 's'), "/"};
  const std::string state = "state=" + std::string(43, 's');
  auto a = answer_callback("POST", "/", "localhost:5000", "code=M.abc&" + state, expect);
  EXPECT_EQ(a.status, 200u);
  ASSERT_TRUE(a.outcome && a.outcome->code);
  EXPECT_EQ(*a.outcome->code, "M.abc");
  EXPECT_NE(a.page.find("登录成功"), std::string::npos);

  // The Host comparison ignores case. An error with the right state does produce an outcome, just
  // one without a code, so the sign-in ends instead of waiting on.
  auto declined = answer_callback("POST", "/", "LOCALHOST:5000", "error=access_denied&" + state,
                                  CallbackExpect{"localhost:5000", "en", std::string(43, 's'), "/"});
  ASSERT_TRUE(declined.outcome);
  EXPECT_FALSE(declined.outcome->code);
  EXPECT_NE(declined.page.find("not completed"), std::string::npos);

  struct Case {
    const char* method;
    const char* target;
    const char* host;
    std::string body;
    unsigned status;
  };
  // A wrong Host, state or code gives 400, a wrong method 405 and a wrong path 404. The code is
  // checked after decoding: a%20b becomes "a b" and fails on the space.
  const Case refused[] = {
      {"POST", "/", "localhost:5000", "code=M.abc&state=" + std::string(43, 't'), 400},  // another sign-in
      {"POST", "/", "localhost:5000", "code=M.abc", 400},                                // no state
      {"POST", "/", "localhost:5000", "code=a%20b&" + state, 400},                       // not printable
      {"POST", "/", "localhost:5000", "code=&" + state, 400},
      {"POST", "/", "localhost:5000", state, 400},                                       // neither code nor error
      {"POST", "/", "evil.example:5000", "code=M.abc&" + state, 400},                    // another Host
      {"GET", "/?code=M.abc", "localhost:5000", "", 405},
      {"POST", "/other", "localhost:5000", "code=M.abc&" + state, 404},
  };
  for (const auto& c : refused) {
    auto r = answer_callback(c.method, c.target, c.host, c.body, expect);
    EXPECT_EQ(r.status, c.status) << c.target << " " << c.body;
    // The missing outcome matters as much as the status: it is what lets a listener refuse a stray
    // request and go on waiting for the right one.
    EXPECT_FALSE(r.outcome) << c.body;
  }
}
