// The accounts service: accounts.json, storing a sign-in, the browser sign-in end to end against
// the fakes (with a fake browser), and the session refresh with its cache and health reports.
#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/auth/session.h"
#include "core/net/client_pool.h"
#include "fakes/signin_services.h"
#include "support/auth_timing.h"
#include "support/temp_dir.h"

using namespace launcher_core::auth;
using namespace std::chrono_literals;
using launcher_core::Result;
using orvi_test::FakeResponse;
namespace stdfs = std::filesystem;

namespace {

// The uuid of the seeded account and of the player the fakes report by default. The two must
// agree, because a refresh that finds another player is refused.
constexpr const char* kProfileUuid = "1f2e3d4c-5b6a-4798-0a1b-2c3d4e5f6071";

// A vault whose writes can be made to fail.
class FlakyVault final : public CredentialVault {
 public:
  Result<std::optional<std::string>, VaultError> read(std::string_view id) override { return inner.read(id); }
  launcher_core::Status<VaultError> store(std::string_view id, std::string_view token) override {
    // Returns before the inner vault is touched, so a refused write leaves the earlier token in
    // place.
    if (fail_store) return launcher_core::err(VaultError{"store refused"});
    return inner.store(id, token);
  }
  launcher_core::Status<VaultError> remove(std::string_view id) override { return inner.remove(id); }
  Kind kind() const override { return Kind::Memory; }
  MemoryVault inner;
  // Atomic because a test may set it on one thread while a sign-in or refresh stores on another.
  std::atomic<bool> fail_store{false};
};

// One call of the health listener, kept in order of arrival so that tests can check the whole
// sequence.
struct Health {
  std::string id;
  AccountHealthStatus status;
  std::optional<std::string> code;
};

// A real accounts service over a temporary directory, a vault that can fail, fake sign-in servers
// and a clock moved by hand. Its callbacks record what they are told, so a test can check the
// results together with the reports that led to them.
struct Accounts {
  orvi_test::TempDir dir;
  orvi_test::FakeSignInServices fakes{ORVI_TEST_MSA_CLIENT_ID};
  orvi_test::RecordingTiming time;
  std::shared_ptr<FlakyVault> vault = std::make_shared<FlakyVault>();
  std::shared_ptr<AccountsService> service;
  std::mutex mu;  // guards: health, stages, raised
  std::vector<Health> health;
  std::vector<std::pair<AuthStage, std::optional<uint32_t>>> stages;
  int raised = 0;

  explicit Accounts(std::string client_id = ORVI_TEST_MSA_CLIENT_ID) { open(std::move(client_id)); }

  // Replaces the service with a new one over the same directory and vault. Tests call it again
  // after changing accounts.json on disk or to run without a client id. The recorded health
  // reports are kept across calls.
  void open(std::string client_id = ORVI_TEST_MSA_CLIENT_ID) {
    AccountsOptions o;
    o.data_dir = dir.path();
    o.vault = vault;
    o.client_id = std::move(client_id);
    o.timing = time.timing;
    service = AccountsService::open(o);
    // Refreshes may run on other threads, so the record is written under the lock.
    service->set_health_listener([this](const std::string& id, const AccountHealthView& v) {
      std::lock_guard lock(mu);
      health.push_back({id, v.status, v.error_code});
    });
  }
  std::vector<AccountHealthStatus> statuses() {
    std::lock_guard lock(mu);
    std::vector<AccountHealthStatus> out;
    for (const auto& h : health) out.push_back(h.status);
    return out;
  }
  // An account stored earlier, with its refresh token in the vault and known to the fakes.
  std::string seed() {
    // Written before open() because the service made by the constructor has already loaded an
    // empty directory and would not know this account.
    orvi_test::write_file(dir / "accounts.json",
                          R"({"schemaVersion":3,"onboarded":true,"selected":"aa11","accounts":[
                              {"id":"aa11","kind":"microsoft","name":"Old","uuid":")" +
                              std::string(kProfileUuid) + R"(","skin":null,"capes":[],"addedAt":5.0}]})");
    open();
    EXPECT_TRUE(vault->store("aa11", "ORVI-SECRET-RT-SEED").ok());
    // The fake server accepts just the token it is told about. A test that later gives it another
    // one makes the stored token count as revoked.
    fakes.set_refresh_token("ORVI-SECRET-RT-SEED");
    return "aa11";
  }
  Result<MinecraftSession, AuthError> ensure(const std::string& id) {
    // This token is never cancelled, so any failure comes from the refresh itself.
    launcher_core::jobs::CancelToken cancel;
    return ensure_minecraft_session(*service, id, fakes.client(), cancel);
  }
  SignInHost host(std::function<bool(const std::string&)> open_url) {
    SignInHost h;
    h.client = [this] { return fakes.client(); };
    h.open_url = std::move(open_url);
    // The second value is a number of seconds for the browser wait and empty for the other stages.
    h.progress = [this](AuthStage s, std::optional<uint32_t> e) {
      std::lock_guard lock(mu);
      stages.emplace_back(s, e);
    };
    h.raise_window = [this] {
      std::lock_guard lock(mu);
      ++raised;
    };
    return h;
  }
  // The fake browser, started by the opener like the system browser would be.
  Result<std::string, LoginError> login() {
    // Kept outside the call so that each browser thread can be joined before returning; they use
    // the fakes of this fixture.
    std::vector<std::thread> browsers;
    auto result = microsoft_login(*service, host([&](const std::string& url) {
                                    // The answer comes from another thread because the opener has
                                    // to return before the sign-in can go on to receive it. The
                                    // url is copied, since the reference may end with the opener.
                                    browsers.emplace_back([this, url] { orvi_test::browse_sign_in(fakes.client(), url); });
                                    return true;
                                  }));
    for (auto& b : browsers) b.join();
    return result;
  }
};

}  // namespace

TEST(AccountsFile, MissingDamagedAndUnreadableFiles) {
  orvi_test::TempDir dir;
  // The time in milliseconds becomes the suffix of the file moved aside: 1'700'000'000'123 gives
  // accounts.json.corrupt-1700000000123.
  launcher_core::ManualClock clock(1'700'000'000'123ULL);
  EXPECT_EQ(load_accounts_file(dir / "accounts.json", clock).source, LoadedAccounts::Source::Missing);

  // Cut off inside the array, so it does not parse. The content is kept under a new name rather
  // than lost, and the caller goes on with an empty list.
  orvi_test::write_file(dir / "accounts.json", "{\"accounts\": [");
  auto damaged = load_accounts_file(dir / "accounts.json", clock);
  EXPECT_EQ(damaged.source, LoadedAccounts::Source::Corrupt);
  EXPECT_TRUE(damaged.file.accounts.empty());
  EXPECT_TRUE(stdfs::exists(dir / "accounts.json.corrupt-1700000000123"));
  EXPECT_FALSE(stdfs::exists(dir / "accounts.json"));

  // Possible only because the damaged file was moved away, which left the name free for a
  // directory.
  stdfs::create_directory(dir / "accounts.json");  // exists, cannot be read as a file
  EXPECT_EQ(load_accounts_file(dir / "accounts.json", clock).source, LoadedAccounts::Source::Unreadable);

  AccountsFile f;
  f.selected = "ab";
  // The whole number 12.0 is deliberate: it has to be written as 12.0 and not as 12, which is
  // checked below.
  f.accounts.push_back(Account{"ab", "microsoft", "N", kProfileUuid, Skin{"00ff", skin::SkinModel::Slim}, {}, 12.0});
  ASSERT_TRUE(write_accounts_file(dir / "b.json", f).ok());
  const std::string text = orvi_test::read_file(dir / "b.json");
  // Pins the order of the keys and the two-space indent, which a comparison of parsed values would
  // not notice.
  EXPECT_TRUE(text.starts_with("{\n  \"schemaVersion\": 3,\n  \"onboarded\": false,\n  \"selected\": \"ab\",")) << text;
  EXPECT_NE(text.find("\"addedAt\": 12.0"), std::string::npos) << text;
  EXPECT_EQ(load_accounts_file(dir / "b.json", clock).file, f);
}

// The installer's marker brings the first-run guide even to an onboarded list; finishing the
// guide removes it.
TEST(AccountsFile, TheInstallersMarkerStartsTheGuide) {
  orvi_test::TempDir dir;
  orvi_test::write_file(dir / "accounts.json", R"({"schemaVersion":3,"onboarded":true,"selected":null,"accounts":[]})");
  AccountsOptions o;
  o.data_dir = dir.path();
  o.vault = std::make_shared<MemoryVault>();
  o.onboarding_marker = dir / "bin" / ".orvi-onboarding-pending";
  // The marker does not exist yet, so the onboarded flag of the list decides.
  EXPECT_FALSE(AccountsService::open(o)->onboarding());
  // An empty file is enough: the marker counts by existing, not by its content.
  orvi_test::write_file(*o.onboarding_marker, "");
  auto service = AccountsService::open(o);
  EXPECT_TRUE(service->onboarding());
  ASSERT_TRUE(service->finish_onboarding().ok());
  EXPECT_FALSE(service->onboarding());
  EXPECT_FALSE(stdfs::exists(*o.onboarding_marker));
}

TEST(AccountsSignIn, BrowserSignInStoresTheSelectedAccount) {
  Accounts a;
  auto id = a.login();
  ASSERT_TRUE(id.ok()) << static_cast<int>(id.error().kind) << " " << kind_code(id.error().auth.kind);
  // The account id is made by the launcher, 32 lowercase hex digits, and is not the player's uuid
  // in its dashed form.
  EXPECT_EQ(id->size(), 32u);
  EXPECT_EQ(id->find_first_not_of("0123456789abcdef"), std::string::npos);

  const AccountsFile file = a.service->snapshot();
  EXPECT_EQ(file.selected, *id);
  ASSERT_EQ(file.accounts.size(), 1u);
  const Account& account = file.accounts[0];
  EXPECT_EQ(account.uuid, kProfileUuid);
  EXPECT_EQ(account.name, "OrviPlayer");
  ASSERT_TRUE(account.skin);
  EXPECT_EQ(account.skin->model, skin::SkinModel::Slim);
  ASSERT_EQ(account.capes.size(), 1u);
  EXPECT_EQ(account.capes[0].alias, "Migrator");
  // The skin picture is stored under its hash, so the account record only needs the hash to find
  // it.
  EXPECT_TRUE(stdfs::exists(a.service->skins_dir() / (account.skin->hash + ".png")));
  EXPECT_EQ(load_accounts_file(a.dir / "accounts.json", a.time.clock).file, file);  // on disk too

  // The fakes hold the newest refresh token they handed out. Equality shows that the vault got
  // that one.
  EXPECT_EQ(a.vault->read(*id).value(), a.fakes.refresh_token());
  EXPECT_EQ(a.service->cached_sessions(), 1u);
  EXPECT_EQ(a.service->health_of(*id)->status, AccountHealthStatus::Ready);
  EXPECT_FALSE(a.service->pending_login());
  using S = AuthStage;
  // The token stage is reported twice in a row and both reports are expected. Only the wait for
  // the browser carries a limit, 300 seconds.
  const std::vector<std::pair<S, std::optional<uint32_t>>> expected = {
      {S::WaitingBrowser, 300u}, {S::ExchangingToken, std::nullopt}, {S::ExchangingToken, std::nullopt},
      {S::AuthenticatingXbox, std::nullopt}, {S::AuthorizingXsts, std::nullopt}, {S::VerifyingMinecraft, std::nullopt}};
  EXPECT_EQ(a.stages, expected);
  EXPECT_EQ(a.raised, 1);

  // The same player again: same id, same addedAt, a new refresh token, the new name.
  const double added = account.added_at;
  // Only the name changes. The profile id stays, and by it the second sign-in must find the
  // existing account instead of adding another.
  a.fakes.set_profile(a.fakes.profile_id(), "Renamed");
  auto again = a.login();
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *id);
  const AccountsFile after = a.service->snapshot();
  ASSERT_EQ(after.accounts.size(), 1u);
  EXPECT_EQ(after.accounts[0].added_at, added);
  EXPECT_EQ(after.accounts[0].name, "Renamed");
  EXPECT_EQ(a.vault->read(*id).value(), a.fakes.refresh_token());
}

TEST(AccountsSignIn, RefusalsBeforeTheChain) {
  {
    Accounts a("");  // a build without a client id
    auto r = a.login();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().auth.kind, AuthErrorKind::AppUnavailable);
    // Not even the browser stage is reported, so the missing client id is noticed before anything
    // starts.
    EXPECT_TRUE(a.stages.empty());
  }
  {
    Accounts a;
    auto r = microsoft_login(*a.service, a.host([](const std::string&) { return false; }));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, LoginError::Kind::OpenBrowser);
    // The stage is reported before the opener is called, so it is there although no browser
    // opened. The pending sign-in must be cleared as well, or the next one would be refused as in
    // progress.
    ASSERT_EQ(a.stages.size(), 1u);
    EXPECT_EQ(a.stages[0].first, AuthStage::WaitingBrowser);
    EXPECT_FALSE(a.service->pending_login());
  }
  {
    // The platform's answer is an error: the sign-in was not completed.
    Accounts a;
    auto r = microsoft_login(*a.service, a.host([&](const std::string& url) {
      // Plays the browser by hand: it takes the redirect address and the state out of the url and
      // posts a refusal there. It runs on its own thread so that the opener can return.
      std::thread([url] {
        // 13 is the length of "redirect_uri=", so q points at the first character of the value,
        // which runs to the next '&'.
        const auto q = url.find("redirect_uri=") + 13;
        std::string redirect = url.substr(q, url.find('&', q) - q);
        // 6 is the length of "state=", and the state value is 43 characters long. It must go back
        // unchanged for the answer to be matched to this sign-in.
        std::string state = url.substr(url.find("state=") + 6, 43);
        std::string decoded;
        // parse_form serves as the decoder: the value is still percent-encoded, and as the single
        // field "r" of a form it comes back decoded.
        for (auto& [k, v] : parse_form("r=" + redirect)) decoded = v;
        auto config = launcher_core::net::base_client_builder();
        // Without this a proxy set on the machine could take the request, which has to reach the
        // redirect address directly.
        launcher_core::net::clear_proxies(config);
        auto client = launcher_core::net::HttpClient::build(config).value();
        launcher_core::net::HttpRequest post;
        post.method = "POST";
        post.url = decoded;
        post.body = "error=access_denied&state=" + state;
        post.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
        (void)client->send(post);
      }).detach();
      return true;
    }));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().auth.kind, AuthErrorKind::Declined);
    // The user's refusal has a kind of its own, but the code it shows is the one for a cancel.
    EXPECT_EQ(kind_code(r.error().auth.kind), "auth.cancelled");
  }
}

TEST(AccountsSignIn, OneAtATimeAndCancelWhileWaiting) {
  Accounts a;
  // Carries the url out of the worker thread. Its arrival also tells the test that the first
  // sign-in has reached the opener, so no sleep is needed.
  std::promise<std::string> opened;
  auto first = std::async(std::launch::async, [&] {
    return microsoft_login(*a.service, a.host([&](const std::string& url) {
      opened.set_value(url);
      return true;
    }));
  });
  const std::string url = opened.get_future().get();
  ASSERT_TRUE(a.service->pending_login());
  EXPECT_EQ(a.service->pending_login()->authorize_url, url);
  // The opener would succeed, so the refusal can only come from the sign-in that is already
  // pending.
  auto second = microsoft_login(*a.service, a.host([](const std::string&) { return true; }));
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().kind, LoginError::Kind::InProgress);
  EXPECT_TRUE(a.service->cancel_login());
  auto r = first.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().auth.kind, AuthErrorKind::Cancelled);
  EXPECT_FALSE(a.service->pending_login());
  // With nothing pending there is nothing to cancel, and the return value says so.
  EXPECT_FALSE(a.service->cancel_login());
  EXPECT_TRUE(a.service->snapshot().accounts.empty());
  // The cancel came before any code arrived, so no token was ever asked for.
  EXPECT_EQ(a.fakes.token_requests(), 0u);
}

TEST(AccountsSignIn, AFailedSaveLeavesNoVaultEntryForANewAccount) {
  Accounts a;
  stdfs::create_directory(a.dir / "accounts.json");  // the list cannot be read, so it is never written
  // The service from the constructor saw no file at all. Only one opened now meets the unreadable
  // list and becomes read-only.
  a.open();
  ASSERT_TRUE(a.service->read_only());
  auto r = a.login();
  ASSERT_FALSE(r.ok());
  ASSERT_EQ(r.error().auth.variant, AuthError::Variant::Store);
  EXPECT_EQ(r.error().auth.store->kind, StoreError::Kind::SaveFailed);
  EXPECT_EQ(a.service->cached_sessions(), 0u);
  EXPECT_EQ(a.vault->inner.size(), 0u);  // the entry written before the save is gone again
  // The account never came to exist, so no health may be reported for its id.
  EXPECT_TRUE(a.statuses().empty());
}

TEST(AccountsRefresh, UsesTheVaultTokenCachesAndReportsHealth) {
  Accounts a;
  const std::string id = a.seed();
  auto s = a.ensure(id);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(a.statuses(), (std::vector<AccountHealthStatus>{AccountHealthStatus::Verifying, AccountHealthStatus::Ready}));
  EXPECT_EQ(a.vault->read(id).value(), a.fakes.refresh_token());  // rotated and stored
  EXPECT_EQ(a.service->account_by_id(id)->name, "OrviPlayer");      // profile update
  ASSERT_TRUE(a.service->account_by_id(id)->skin);

  // 120 s sessions: reused while more than 20 s remain.
  a.time.clock.advance(99s);
  ASSERT_TRUE(a.ensure(id).ok());
  EXPECT_EQ(a.fakes.token_requests(), 1u);
  // The limit itself does not count as enough: 120 - 100 = 20 is not more than 20, so a second
  // chain runs.
  a.time.clock.advance(1s);  // exactly 20 s left
  ASSERT_TRUE(a.ensure(id).ok());
  EXPECT_EQ(a.fakes.token_requests(), 2u);
  // A new generation retires every cached session.
  a.service->raise_generation();
  ASSERT_TRUE(a.ensure(id).ok());
  EXPECT_EQ(a.fakes.token_requests(), 3u);
}

TEST(AccountsRefresh, TwoCallersShareOneChain) {
  Accounts a;
  const std::string id = a.seed();
  auto one = std::async(std::launch::async, [&] { return a.ensure(id); });
  auto two = std::async(std::launch::async, [&] { return a.ensure(id); });
  EXPECT_TRUE(one.get().ok());
  EXPECT_TRUE(two.get().ok());
  // Holds for either timing: the later caller joins the running chain or, if that has ended, finds
  // its session in the cache.
  EXPECT_EQ(a.fakes.token_requests(), 1u);
  EXPECT_EQ(a.statuses().size(), 2u);  // one Verifying, one Ready
}

TEST(AccountsRefresh, FailuresAndTheirHealth) {
  using H = AccountHealthStatus;
  {
    Accounts a;
    const std::string id = a.seed();
    // With no token there is nothing to verify, so the account goes straight to NeedsRelogin
    // without a Verifying report.
    ASSERT_TRUE(a.vault->remove(id).ok());
    auto r = a.ensure(id);
    EXPECT_EQ(r.error().variant, AuthError::Variant::Relogin);
    EXPECT_EQ(a.statuses(), (std::vector<H>{H::NeedsRelogin}));
    EXPECT_EQ(a.fakes.server().requests().size(), 0u);
  }
  {
    Accounts a;
    const std::string id = a.seed();
    // A token with a space has the wrong shape. It is turned down after Verifying is reported but
    // before a request is sent.
    ASSERT_TRUE(a.vault->store(id, "has space").ok());
    EXPECT_EQ(a.ensure(id).error().kind, AuthErrorKind::Relogin);
    EXPECT_EQ(a.statuses(), (std::vector<H>{H::Verifying, H::NeedsRelogin}));
    EXPECT_EQ(a.fakes.server().requests().size(), 0u);
  }
  {
    Accounts a;
    const std::string id = a.seed();
    a.fakes.set_refresh_token("ORVI-SECRET-RT-OTHER");  // revoked
    EXPECT_EQ(a.ensure(id).error().kind, AuthErrorKind::Relogin);
    EXPECT_EQ(a.health.back().code, "auth.relogin");
    EXPECT_EQ(a.statuses().back(), H::NeedsRelogin);
    EXPECT_EQ(a.vault->read(id).value(), "ORVI-SECRET-RT-SEED");  // kept as it was
  }
  {
    Accounts a;
    const std::string id = a.seed();
    // A 503 says nothing about the token, so the health becomes NetworkError and the user is not
    // asked to sign in again.
    a.fakes.server().route(orvi_test::kLoginHost, "/consumers/oauth2/v2.0/token", FakeResponse::status_only(503));
    EXPECT_EQ(a.ensure(id).error().kind, AuthErrorKind::ServiceFailed);
    EXPECT_EQ(a.statuses().back(), H::NetworkError);
    EXPECT_EQ(a.health.back().code, "auth.verify_failed");
  }
  {
    Accounts a;
    const std::string id = a.seed();
    // The sign-in itself works but ends at another player than the stored uuid. Neither that
    // player's token nor the session may be kept under this account, as the vault and cache checks
    // below show.
    a.fakes.set_profile("00000000000040008000000000000001", "Someone");
    EXPECT_EQ(a.ensure(id).error().variant, AuthError::Variant::Relogin);
    EXPECT_EQ(a.statuses().back(), H::NeedsRelogin);
    EXPECT_EQ(a.vault->read(id).value(), "ORVI-SECRET-RT-SEED");
    EXPECT_EQ(a.service->cached_sessions(), 0u);
  }
  {
    Accounts a;
    const std::string id = a.seed();
    // The chain gets through online but the new token cannot be saved. No session is cached, and
    // the last report stays Verifying because neither Ready nor a failure follows it.
    a.vault->fail_store = true;
    EXPECT_EQ(a.ensure(id).error().variant, AuthError::Variant::Vault);
    EXPECT_EQ(a.statuses().back(), H::Verifying);
    EXPECT_EQ(a.service->cached_sessions(), 0u);
  }
  {
    Accounts a;
    const std::string id = a.seed();
    // The new service loads the account that seed() wrote, so only the client id is missing.
    a.open("");  // no client id
    a.vault->fail_store = false;
    EXPECT_EQ(a.ensure(id).error().kind, AuthErrorKind::AppUnavailable);
    EXPECT_EQ(a.statuses(), (std::vector<H>{H::Verifying, H::NetworkError}));
  }
  {
    Accounts a;
    // An unknown id fails on the lookup, before any health report.
    EXPECT_EQ(a.ensure("nobody").error().variant, AuthError::Variant::Store);
    EXPECT_TRUE(a.statuses().empty());
  }
}

TEST(AccountsRefresh, AChainLongerThan120SecondsTimesOut) {
  Accounts a;
  const std::string id = a.seed();
  FakeResponse slow = FakeResponse::status_only(503);
  // A real delay, unlike the manual clock: it keeps the first request open while the test moves
  // the time.
  slow.delay = 300ms;
  a.fakes.server().route(orvi_test::kLoginHost, "/consumers/oauth2/v2.0/token", slow);
  auto pending = std::async(std::launch::async, [&] { return a.ensure(id); });
  // The chain has read its start time once its first request reached the server; moving the clock
  // any earlier would move the start with it.
  while (a.fakes.server().count("/consumers/oauth2/v2.0/token") == 0) std::this_thread::sleep_for(1ms);
  // 121 is just over the limit of 120 seconds. The server's late answer is a 503, which alone
  // would give ServiceFailed, so Timeout shows that the elapsed time is judged first.
  a.time.clock.advance(121s);
  auto r = pending.get();
  EXPECT_EQ(r.error().kind, AuthErrorKind::Timeout);
  EXPECT_EQ(a.statuses().back(), AccountHealthStatus::NetworkError);
}

// The check before a launch: a session cached by a sign-in serves one launch (taken out of the
// cache, no request); every other launch verifies online once and caches nothing.
TEST(AccountsLaunchCheck, OneVerificationServesOneLaunch) {
  Accounts a;
  const std::string id = a.seed();
  auto verify = [&](uint64_t generation) {
    launcher_core::jobs::CancelToken cancel;
    return verify_for_launch(*a.service, id, generation, a.fakes.client(), cancel);
  };
  const uint64_t gen = a.service->generation();
  auto signed_in = a.ensure(id);  // a refresh caches its session like a sign-in does
  ASSERT_TRUE(signed_in.ok());
  ASSERT_EQ(a.service->cached_sessions(), 1u);
  // The expected number of token requests. The checks below raise it by one with ++requests for
  // each launch that has to go online.
  size_t requests = a.fakes.token_requests();
  const size_t reports = a.statuses().size();

  auto first = verify(gen);
  ASSERT_TRUE(first.ok());
  // The same access token and an unchanged request count show that this launch got the cached
  // session and not a new one.
  EXPECT_EQ(first->access_token, signed_in->access_token);
  EXPECT_EQ(a.fakes.token_requests(), requests);
  EXPECT_EQ(a.service->cached_sessions(), 0u);
  for (int launch = 0; launch < 2; ++launch) {
    // The cache was emptied by the first launch and stays empty, so both rounds need a request of
    // their own.
    auto next = verify(gen);
    ASSERT_TRUE(next.ok()) << kind_code(next.error().kind);
    EXPECT_EQ(a.fakes.token_requests(), ++requests);
    EXPECT_EQ(a.service->cached_sessions(), 0u);
    EXPECT_EQ(a.vault->read(id).value(), a.fakes.refresh_token());  // the rotated token is kept
  }
  EXPECT_EQ(a.service->health_of(id)->status, AccountHealthStatus::Ready);
  EXPECT_EQ(a.statuses().size(), reports);  // recorded, not announced

  // A cached session of another generation, or one at its end, is dropped and the check goes online.
  MinecraftSession old = *signed_in;
  // Two ways to be unusable: 60 seconds left but generation gen + 7, and the right generation with
  // no time left. Each must cost exactly one request and leave the cache empty.
  for (auto [generation, expires] : {std::pair{gen + 7, a.time.clock.now_steady() + 60s},
                                     std::pair{gen, a.time.clock.now_steady()}}) {
    old.expires_at = expires;
    a.service->cache_session(id, generation, old);
    ASSERT_TRUE(verify(gen).ok());
    EXPECT_EQ(a.fakes.token_requests(), ++requests);
    EXPECT_EQ(a.service->cached_sessions(), 0u);
  }

  // Refusals before any request: another generation, a token of the wrong shape.
  EXPECT_EQ(verify(gen + 1).error().variant, AuthError::Variant::AccountChanged);
  ASSERT_TRUE(a.vault->store(id, "").ok());
  auto empty = verify(gen);
  // The same unusable token that asks for a new sign-in during a refresh is reported here as a
  // plain Failure, with a message that says to sign in again.
  EXPECT_EQ(empty.error().variant, AuthError::Variant::Failure);
  EXPECT_EQ(kind_message(empty.error().kind), "登录已过期，请重新登录 Microsoft 账号");
  EXPECT_EQ(a.fakes.token_requests(), requests);

  // Ownership verified, but the rotated token cannot be stored: the launch fails.
  ASSERT_TRUE(a.vault->store(id, a.fakes.refresh_token()).ok());
  // Set only after the valid token is back in the vault, because that write would be refused too.
  a.vault->fail_store = true;
  EXPECT_EQ(verify(gen).error().variant, AuthError::Variant::Vault);
}

// The check uses the client id in use now (the setting's), not the one the service opened with.
TEST(AccountsLaunchCheck, UsesTheClientIdInUse) {
  Accounts a;
  const std::string id = a.seed();
  // Opened without a client id, this service would answer AppUnavailable if the check still used
  // the id from its options.
  a.open("");
  a.service->set_client_id(ClientIdChoice{ORVI_TEST_MSA_CLIENT_ID, ClientIdSource::Settings});
  const size_t requests = a.fakes.token_requests();
  launcher_core::jobs::CancelToken cancel;
  auto got = verify_for_launch(*a.service, id, a.service->generation(), a.fakes.client(), cancel);
  ASSERT_TRUE(got.ok()) << kind_code(got.error().kind);
  // The session cache belongs to the service and this one is new, so the check goes online once.
  EXPECT_EQ(a.fakes.token_requests(), requests + 1);
}
