// The token chain against loopback fakes of every service, under the real host names.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../../app/log_capture.h"
#include "core/auth/chain.h"
#include "core/auth/pkce.h"
#include "core/net/client_pool.h"
#include "fakes/loopback_listener.h"
#include "fakes/signin_services.h"
#include "support/auth_timing.h"

using namespace launcher_core::auth;
using launcher_core::Result;
using orvi_test::FakeResponse;
using orvi_test::FakeSignInServices;
using namespace std::chrono_literals;

namespace {

// Runs xbox_minecraft_login, and the single steps request_oauth_token and fetch_minecraft_profile,
// against fake services, and checks the session, the error kind, the stages and the retry waits.
// Chain holds the fakes, the test clock and the cancel token for one login, which refresh()
// performs. A test that wants a failure replaces one route on the fake server before the call, so
// the other steps keep their working answers. Retry waits are recorded and move the test clock,
// which makes the time comparisons exact.
FakeResponse json(const nlohmann::json& j, int status = 200) { return FakeResponse::text(j.dump(), status); }

// Build a new one for each login that is checked on its own: replaced routes, recorded waits,
// request counts and stages all stay in the object and add up over calls.
struct Chain {
  FakeSignInServices fakes{ORVI_TEST_MSA_CLIENT_ID};
  orvi_test::RecordingTiming time;
  launcher_core::jobs::CancelToken cancel;
  std::vector<AuthStage> stages;

  // The same text goes into the form in refresh(), so the two have to change together.
  Chain() { fakes.set_refresh_token("ORVI-SECRET-RT-SEED"); }

  Result<MinecraftSession, AuthErrorKind> refresh() {
    ChainRequest r;
    // Taken before the first request. The expiry of the session counts from this instant and not
    // from the arrival of the reply, so time spent on retries shortens what is left.
    r.start = time.clock.now_steady();
    r.client = fakes.client();
    r.form = refresh_token_form(ORVI_TEST_MSA_CLIENT_ID, "ORVI-SECRET-RT-SEED");
    r.previous_refresh_token = "ORVI-SECRET-RT-SEED";
    // Records the stages in the order they are reported, so a test can compare the whole sequence
    // and not just the last stage.
    r.on_stage = [this](AuthStage s) { stages.push_back(s); };
    return xbox_minecraft_login(r, time.timing, cancel);
  }
};

}  // namespace

TEST(AuthChain, RefreshGrantGivesACheckedSession) {
  Chain c;
  auto s = c.refresh();
  ASSERT_TRUE(s.ok()) << kind_code(s.error());
  EXPECT_EQ(s->name, "OrviPlayer");
  EXPECT_EQ(launcher_core::uuid::to_simple(s->uuid), c.fakes.profile_id());
  EXPECT_EQ(s->access_token, "ORVI-SECRET-MC-ACCESS");
  EXPECT_EQ(s->refresh_token, c.fakes.refresh_token());  // the rotated one
  EXPECT_EQ(s->skin_url, "http://textures.minecraft.net/texture/skin1");
  EXPECT_TRUE(s->slim);
  // No retry happened, so the clock still stands where refresh() read its start, and now plus 120
  // seconds equals start plus 120 seconds.
  EXPECT_EQ(s->expires_at, c.time.clock.now_steady() + 120s);
  EXPECT_EQ(c.stages, (std::vector<AuthStage>{AuthStage::ExchangingToken, AuthStage::AuthenticatingXbox,
                                              AuthStage::AuthorizingXsts, AuthStage::VerifyingMinecraft}));
  // The refresh form in its order, the token percent-encoded; the Xbox contract header.
  const auto requests = c.fakes.server().requests();
  // Stops here on an empty list, because the next check reads the first element.
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].body, std::string("client_id=") + ORVI_TEST_MSA_CLIENT_ID +
                                  "&scope=XboxLive.SignIn+offline_access&grant_type=refresh_token&"
                                  "refresh_token=ORVI-SECRET-RT-SEED");
  for (const auto& r : requests)
    if (r.host == orvi_test::kXstsHost || r.host == orvi_test::kXboxUserHost) {
      EXPECT_EQ(r.header("x-xbl-contract-version"), "1");
    }
}

// Each row spoils one step of an otherwise working login, so the kind that comes out belongs to
// that step.
TEST(AuthChain, EachFailureOfTheChainHasItsKind) {
  using K = AuthErrorKind;
  // One replaced answer: host and path select the route, and what labels the row in a failure
  // message.
  struct Case {
    const char* what;
    const char* host;
    const char* path;
    FakeResponse answer;
    K kind;
  };
  // The body can outrank the status: a 401 from XSTS with XErr 2148916233 gives XboxProfile, while
  // an unlisted XErr on 403 falls back to the status and gives AppDenied. A 401 with an unknown
  // OAuth error is VerifyFailed, not Relogin. The last two rows mark the edge of expires_in: 9 is
  // refused as a reply, whereas 10 is a valid reply that leaves 10 - 10 = 0 seconds of use and so
  // asks for a new sign-in. The mixed-case BeArEr shows that the token type is compared without
  // regard to case.
  const Case cases[] = {
      {"revoked refresh token", orvi_test::kLoginHost, "/consumers/oauth2/v2.0/token",
       json({{"error", "invalid_grant"}}, 400), K::Relogin},
      {"declined", orvi_test::kLoginHost, "/consumers/oauth2/v2.0/token", json({{"error", "access_denied"}}, 400),
       K::Declined},
      {"unknown oauth error", orvi_test::kLoginHost, "/consumers/oauth2/v2.0/token", json({{"error", "x"}}, 401),
       K::VerifyFailed},
      {"token 403", orvi_test::kLoginHost, "/consumers/oauth2/v2.0/token", FakeResponse::status_only(403), K::AppDenied},
      {"no access token", orvi_test::kLoginHost, "/consumers/oauth2/v2.0/token",
       json({{"token_type", "b"}, {"expires_in", 1}}), K::VerifyFailed},
      {"no Xbox account", orvi_test::kXstsHost, "/xsts/authorize", json({{"XErr", 2148916233ULL}}, 401), K::XboxProfile},
      {"child account", orvi_test::kXstsHost, "/xsts/authorize", json({{"XErr", 2148916238ULL}}, 401), K::XboxChild},
      {"banned", orvi_test::kXstsHost, "/xsts/authorize", json({{"XErr", 2148916227ULL}}, 401), K::XboxBanned},
      {"unknown XErr on 403", orvi_test::kXstsHost, "/xsts/authorize", json({{"XErr", 2148916228ULL}}, 403),
       K::AppDenied},
      {"403 without JSON", orvi_test::kXboxUserHost, "/user/authenticate", FakeResponse::text("no", 403), K::AppDenied},
      {"two user claims", orvi_test::kXstsHost, "/xsts/authorize",
       json({{"Token", "t"}, {"DisplayClaims", {{"xui", {{{"uhs", "a"}}, {{"uhs", "b"}}}}}}}), K::VerifyFailed},
      {"xsts without claims", orvi_test::kXstsHost, "/xsts/authorize", json({{"Token", "t"}}), K::VerifyFailed},
      {"user auth 400", orvi_test::kXboxUserHost, "/user/authenticate", FakeResponse::status_only(400), K::VerifyFailed},
      {"no game ownership", orvi_test::kServicesHost, "/entitlements/mcstore", json({{"items", nlohmann::json::array()}}),
       K::NoEntitlement},
      {"no Java profile", orvi_test::kServicesHost, "/minecraft/profile", FakeResponse::status_only(404), K::NoProfile},
      {"login 404", orvi_test::kServicesHost, "/authentication/login_with_xbox", FakeResponse::status_only(404),
       K::VerifyFailed},
      {"login 501", orvi_test::kServicesHost, "/authentication/login_with_xbox", FakeResponse::status_only(501),
       K::ServiceFailed},
      {"throttled", orvi_test::kServicesHost, "/authentication/login_with_xbox", FakeResponse::status_only(429),
       K::RateLimited},
      {"seven-letter token type", orvi_test::kServicesHost, "/authentication/login_with_xbox",
       json({{"access_token", "a"}, {"expires_in", 100}, {"token_type", "bearerx"}}), K::VerifyFailed},
      {"expires_in 9", orvi_test::kServicesHost, "/authentication/login_with_xbox",
       json({{"access_token", "a"}, {"expires_in", 9}, {"token_type", "BEARER"}}), K::VerifyFailed},
      {"expires_in 10", orvi_test::kServicesHost, "/authentication/login_with_xbox",
       json({{"access_token", "ORVI-SECRET-MC-ACCESS"}, {"expires_in", 10}, {"token_type", "BeArEr"}}), K::Relogin},
  };
  for (const auto& c : cases) {
    // A new Chain for each row, so that no replaced route carries over into the next one.
    Chain chain;
    chain.fakes.server().route(c.host, c.path, c.answer);
    auto s = chain.refresh();
    // An ASSERT, because error() below is meaningful just for a failed result; it ends the table
    // at the first row that succeeds, with the label of that row.
    ASSERT_FALSE(s.ok()) << c.what;
    EXPECT_EQ(s.error(), c.kind) << c.what << ": " << kind_code(s.error());
  }
}

// Covers both ends of the retry rule: a service that recovers on the third attempt, and one that
// does not recover.
TEST(AuthChain, TransientAnswersAreRetriedAfter350And900Ms) {
  Chain c;
  // Atomic because the handler is called from the fake server and not from the test body.
  std::atomic<int> calls{0};
  c.fakes.server().route(orvi_test::kServicesHost, "/authentication/login_with_xbox",
                         [&](const orvi_test::RecordedRequest&) {
                           // Calls 1 and 2 get 503 and call 3 gets the token, so success needs
                           // exactly two retries.
                           if (++calls <= 2) return FakeResponse::status_only(503);
                           return json({{"access_token", "ORVI-SECRET-MC-ACCESS"}, {"expires_in", 40},
                                        {"token_type", "bearer"}});
                         });
  // Starts capturing before the login, so that the retry messages fall inside it.
  orvi_test::LogCapture logs;
  auto s = c.refresh();
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(c.time.waits(), (std::vector<long>{350, 900}));
  // expires_in 40: 30 seconds after the login started (the waits moved the clock 1.25 s).
  EXPECT_EQ(s->expires_at, c.time.clock.now_steady() - 1250ms + 30s);
  int retries = 0;
  for (const auto& r : logs.records())
    if (r.message == "官方认证接口返回临时状态，短暂退避后重试") ++retries;
  // One message for each retry, not for each attempt: three requests, two messages.
  EXPECT_EQ(retries, 2);

  Chain always;
  always.fakes.server().route(orvi_test::kServicesHost, "/authentication/login_with_xbox",
                              FakeResponse::status_only(504));
  // When the attempts run out, the last status decides the kind: 504 gives Timeout, where a
  // lasting 503 gives ServiceFailed.
  EXPECT_EQ(always.refresh().error(), AuthErrorKind::Timeout);
  // The first attempt plus two retries.
  EXPECT_EQ(always.fakes.server().count("/authentication/login_with_xbox"), 3u);
}

// The bool argument of request_oauth_token switches the retries on; everything else in the two
// calls is the same.
TEST(AuthChain, TheTokenRequestRetriesTransientStatusesOnlyForARefresh) {
  FakeSignInServices fakes(ORVI_TEST_MSA_CLIENT_ID);
  orvi_test::RecordingTiming time;
  launcher_core::jobs::CancelToken cancel;
  fakes.server().route(orvi_test::kLoginHost, "/consumers/oauth2/v2.0/token", FakeResponse::status_only(503));
  auto client = fakes.client();
  // The content is irrelevant here, as the route answers 503 to whatever is posted.
  const TokenForm form = {{"client_id", "c"}};
  EXPECT_EQ(request_oauth_token(*client, built_in_endpoints().token, form, false, time.timing, cancel).error(),
            AuthErrorKind::ServiceFailed);
  EXPECT_EQ(fakes.server().count("/consumers/oauth2/v2.0/token"), 1u);
  EXPECT_EQ(request_oauth_token(*client, built_in_endpoints().token, form, true, time.timing, cancel).error(),
            AuthErrorKind::ServiceFailed);
  // The count runs on from the first call: 1 + 3 = 4.
  EXPECT_EQ(fakes.server().count("/consumers/oauth2/v2.0/token"), 4u);
  // The list covers both calls, so it also shows that the first one did not wait.
  EXPECT_EQ(time.waits(), (std::vector<long>{350, 900}));
}

TEST(AuthChain, ARefusedConnectionIsRetriedTwiceThenServiceFailed) {
  orvi_test::RecordingTiming time;
  launcher_core::jobs::CancelToken cancel;
  launcher_core::net::ClientConfig config = launcher_core::net::base_client_builder();
  launcher_core::net::clear_proxies(config);
  // Sends the real host name and port to a loopback port where nothing listens, so the connection
  // is refused before TLS starts and no fake service is needed. With a proxy in the configuration
  // the connection could go elsewhere, which is why proxies are cleared first.
  config.connect_to = {{"api.minecraftservices.com", 443, "127.0.0.1", orvi_test::closed_loopback_port()}};
  auto client = launcher_core::net::HttpClient::build(config).value();
  orvi_test::LogCapture logs;
  auto r = fetch_minecraft_profile(*client, built_in_endpoints().profile, "tok", time.timing, cancel);
  EXPECT_EQ(r.error(), AuthErrorKind::ServiceFailed);
  // A failed connection follows the same schedule as a transient status.
  EXPECT_EQ(time.waits(), (std::vector<long>{350, 900}));
  const auto records = logs.records();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().message, "官方认证接口请求失败");
  // The final failure is the last record, after those of the retries, and its kind field tells a
  // connection failure from other transport errors.
  EXPECT_EQ(records.back().field("kind"), "connect");
}

TEST(AuthChain, BodiesAreCappedAt256KiB) {
  FakeSignInServices fakes(ORVI_TEST_MSA_CLIENT_ID);
  orvi_test::RecordingTiming time;
  launcher_core::jobs::CancelToken cancel;
  auto client = fakes.client();
  // Ends inside an open string value, so that sized() can pad the object to an exact length.
  const std::string profile_head = R"({"id":"1f2e3d4c5b6a47980a1b2c3d4e5f6071","name":"A","pad":")";
  // The 2 stands for the closing quote and brace. The total must be at least the head plus 2, or
  // the unsigned subtraction wraps round. Every size therefore gives a valid profile, and a
  // refusal can come from the length alone.
  auto sized = [&](size_t total) { return profile_head + std::string(total - profile_head.size() - 2, 'x') + "\"}"; };
  // With a Content-Length the size is announced up front; with chunks it shows only as the body is
  // read. The cap must hold both ways.
  for (bool chunked : {false, true}) {
    for (size_t size : {kAuthBodyLimit, kAuthBodyLimit + 1}) {
      FakeResponse r = FakeResponse::text(sized(size));
      if (chunked) {
        r.no_content_length = true;
        // 256 KiB is exactly 16 chunks of this size, so the one byte over the limit arrives in a
        // 17th.
        r.chunk_size = 16384;
      }
      fakes.server().route(orvi_test::kServicesHost, "/minecraft/profile", r);
      auto p = fetch_minecraft_profile(*client, built_in_endpoints().profile, "tok", time.timing, cancel);
      // The limit is inclusive: a body of exactly kAuthBodyLimit bytes is still read.
      EXPECT_EQ(p.ok(), size == kAuthBodyLimit) << size << (chunked ? " chunked" : "");
      if (!p.ok()) {
        EXPECT_EQ(p.error(), AuthErrorKind::VerifyFailed);
      }
    }
  }
}

TEST(AuthChain, ACancelledFetchSendsNothing) {
  FakeSignInServices fakes(ORVI_TEST_MSA_CLIENT_ID);
  orvi_test::RecordingTiming time;
  launcher_core::jobs::CancelToken cancel;
  // Cancelled before the call, so the token has to be looked at ahead of the first request and not
  // just between retries.
  cancel.cancel();
  EXPECT_EQ(fetch_minecraft_profile(*fakes.client(), built_in_endpoints().profile, "t", time.timing, cancel).error(),
            AuthErrorKind::Cancelled);
  EXPECT_EQ(fakes.server().requests().size(), 0u);
}
