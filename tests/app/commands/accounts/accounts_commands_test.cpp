// The account commands through the dispatcher, with the application's own accounts service and
// network stack pointed at the sign-in fakes; the browser is a fake that follows the authorize
// address and posts the callback like a real one.
#include <gtest/gtest.h>
#include "orvi_test_paths.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "../../log_capture.h"
#include "../../recording_sink.h"
#include "app/dispatch.h"
#include "app/registry/command_table.h"
#include "app/registry/surface.h"
#include "app/services/accounts.h"
#include "core/config/settings_json.h"
#include "app/state.h"
#include "core/auth/accounts.h"
#include "core/config/settings_store.h"
#include "core/net/net_state.h"
#include "fakes/signin_services.h"
#include "support/temp_dir.h"

using namespace launcher_app;
using Kind = DispatchOutcome::Kind;
namespace auth = launcher_core::auth;
namespace stdfs = std::filesystem;

namespace {

const CallerContext kPage{true};

// The application registered by a player who builds without an id of their own.
constexpr const char* kPlayersClientId = "0b7e4c2a-91d3-4f58-8a6e-2d1c3b4a5f60";

// An application state wired to the sign-in fakes, with a dispatcher on top. The constructor works
// in order of need: settings, events and network go into the state first, then the accounts
// service is opened on that state, and the command surface and dispatcher come last. The open_url
// callback holds a pointer to this object, so a Fixture must stay where it was built.
struct Fixture {
  orvi_test::TempDir dir;
  orvi_test::FakeSignInServices fakes;
  std::shared_ptr<orvi_test::RecordingSink> sink = std::make_shared<orvi_test::RecordingSink>();
  std::shared_ptr<auth::MemoryVault> vault = std::make_shared<auth::MemoryVault>();
  AppState state;
  std::shared_ptr<const registry::CommandRegistry> registry;
  std::unique_ptr<Dispatcher> dispatcher;
  std::mutex mu;  // guards: browsers
  std::vector<std::thread> browsers;

  // The first id is the one the application signs in with, the second the one the fakes are given.
  // They are equal by default; a test passes different ones to start the application without an
  // id.
  explicit Fixture(std::string client_id = ORVI_TEST_MSA_CLIENT_ID, std::string registered = ORVI_TEST_MSA_CLIENT_ID)
      : fakes(std::move(registered)) {
    state.data_dir = dir.path();
    state.settings = std::make_shared<launcher_core::config::SettingsStore>(dir / "settings.json",
                                                                            launcher_core::config::Settings{});
    state.events = std::make_shared<events::EventEmitter>(
        std::make_shared<const events::EventRegistry>(events::EventRegistry::standard()), sink);
    launcher_core::net::NetStateOptions options;
    // The extra certificate lets TLS connections to the fakes succeed, and connect_to sends the
    // real host names to them, so the application's own network code runs unchanged.
    options.base.extra_ca_pem = fakes.ca_pem();
    options.base.connect_to = fakes.connect_to();
    state.net = *launcher_core::net::NetState::init(
        std::make_shared<launcher_core::net::ProxyWatch>(launcher_core::net::SystemProxy{},
                                                         launcher_core::system_clock()),
        {launcher_core::net::ProxyMode::Direct}, dir.path(), dir.path(), options);
    auth::AccountsOptions o;
    o.data_dir = dir.path();
    // The fixture keeps its own pointer to the vault, so tests can read what the service stored.
    o.vault = vault;
    o.client_id = std::move(client_id);
    // The browser runs on its own thread, so the sign-in that opened it is free to wait for the
    // callback. The address is captured by copy because the reference need not outlive this call.
    o.open_url = [this](const std::string& url) {
      std::lock_guard lock(mu);
      browsers.emplace_back([this, url] { orvi_test::browse_sign_in(fakes.client(), url); });
      return true;
    };
    state.accounts = services::open_accounts_service(state, std::move(o));
    auto surface = registry::build_command_surface();
    EXPECT_TRUE(surface.ok()) << surface.error();
    registry = surface->commands;
    dispatcher = std::make_unique<Dispatcher>(registry, state);
  }
  // The browser threads use the fakes through this object, so they are joined before any member is
  // destroyed. Destroying a thread that was not joined would end the program.
  ~Fixture() {
    std::lock_guard lock(mu);
    for (auto& b : browsers) b.join();
  }
  // Waits for the outcome, so commands in a test run one after the other.
  DispatchOutcome call(std::string_view name, std::string args = "{}") {
    return dispatcher->invoke(name, std::move(args), kPage).get();
  }
  // A wrong outcome is recorded but does not stop the test. Parsing runs without exceptions, so
  // text that is not JSON gives a discarded value here instead of a throw.
  nlohmann::json ok(std::string_view name, std::string args = "{}") {
    auto r = call(name, std::move(args));
    EXPECT_EQ(r.kind, Kind::Ok) << name << ": " << r.json;
    return nlohmann::json::parse(r.json, nullptr, false);
  }
  // Expects a rejection and returns its code; an error object without a code gives an empty
  // string, which matches none of the expected codes.
  std::string error_code(std::string_view name, std::string args = "{}") {
    auto r = call(name, std::move(args));
    EXPECT_EQ(r.kind, Kind::RejectedAppError) << name << ": " << r.json;
    return nlohmann::json::parse(r.json, nullptr, false).value("code", "");
  }
};

std::string account_arg(const std::string& id) { return nlohmann::json{{"accountId", id}}.dump(); }

}  // namespace

TEST(AccountCommands, MatchTheCommandTable) {
  Fixture f;
  auto rows = registry::load_command_table(std::string(ORVI_SOURCE_DIR) + "/data/command_table.tsv");
  ASSERT_TRUE(rows.ok());
  // Comparing with an empty list prints the differences themselves when the test fails.
  EXPECT_EQ(registry::check_against_table(*f.registry, *rows), std::vector<std::string>{});
}

// A sign-in with distinctive token values: none of them reaches a log record, accounts.json, an
// event, a command's answer or a file of the data folder.
TEST(AccountCommands, SignInKeepsEveryTokenOutOfLogsFilesEventsAndAnswers) {
  // Created before the fixture, so log records written while the application is set up are
  // captured too.
  orvi_test::LogCapture logs;
  Fixture f;
  auto state = f.ok("accounts_microsoft_login");
  ASSERT_EQ(state["accounts"].size(), 1u) << state.dump();
  const std::string id = state["selected"];
  EXPECT_EQ(state["accounts"][0]["id"], id);
  EXPECT_EQ(state["accounts"][0]["uuid"], "1f2e3d4c-5b6a-4798-0a1b-2c3d4e5f6071");
  EXPECT_EQ(state["health"][id]["status"], "ready");
  EXPECT_EQ(state["microsoftAvailable"], true);
  EXPECT_EQ(state["security"]["credentialStore"], "memory");
  // The refresh token was issued and does rest in the vault, so its absence from the text gathered
  // below means something.
  EXPECT_EQ(f.vault->read(id).value(), f.fakes.refresh_token());

  // Everything the sign-in could have written to is gathered into one string, which is then
  // searched once for each secret.
  std::string everything = state.dump();
  for (const auto& r : logs.records()) {
    everything += r.target + r.message;
    for (const auto& field : r.fields) everything += field.name + "=" + field.value;
  }
  for (const auto& [name, payload] : f.sink->events()) everything += name + payload;
  // Settings, accounts and network state were all given this same folder, so one walk reads the
  // files of all three.
  for (const auto& e : stdfs::recursive_directory_iterator(f.dir.path()))
    if (e.is_regular_file()) everything += orvi_test::read_file(e.path());
  everything += f.ok("accounts_list").dump();
  const auto secrets = f.fakes.issued_secrets();
  // With an empty list the loop below would check nothing and still pass, so a minimum number of
  // secrets is required first.
  ASSERT_GE(secrets.size(), 5u);
  for (const auto& secret : secrets) EXPECT_EQ(everything.find(secret), std::string::npos) << secret;
  EXPECT_EQ(everything.find("ORVI-SECRET"), std::string::npos);

  // The events the interface follows.
  std::vector<std::string> names;
  for (const auto& [name, payload] : f.sink->events()) names.push_back(name + " " + payload);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), R"(auth-progress-updated {"stage":"waitingBrowser","expiresInSecs":300})");
  // rfind with position 0 tests for a prefix: the last event must start with this account and its
  // ready status, and the rest of the payload is left open.
  EXPECT_EQ(names.back().rfind("account-health-updated {\"accountId\":\"" + id + "\",\"status\":\"ready\"", 0), 0u)
      << names.back();
}

TEST(AccountCommands, SelectRemoveAndPictures) {
  Fixture f;
  const std::string first = f.ok("accounts_microsoft_login")["selected"];
  // The next sign-in meets another player profile and so creates a second account instead of
  // renewing the first.
  f.fakes.set_profile("00000000000040008000000000000002", "Second");
  const std::string second = f.ok("accounts_microsoft_login")["selected"];
  ASSERT_NE(first, second);

  // A command without a result answers JSON null. The second sign-in had moved the selection to
  // its own account, so this call really moves it back.
  EXPECT_EQ(f.ok("accounts_select", account_arg(first)), nullptr);
  EXPECT_EQ(f.ok("accounts_list")["selected"], first);
  EXPECT_EQ(f.error_code("accounts_select", account_arg("nobody")), "accounts.not_found");

  const std::string skin = f.ok("accounts_skin", account_arg(first));
  EXPECT_EQ(skin.rfind("data:image/png;base64,", 0), 0u);
  const std::string cape_hash = f.ok("accounts_list")["accounts"][0]["capes"][0]["hash"];
  EXPECT_EQ(f.ok("accounts_cape_texture", nlohmann::json{{"hash", cape_hash}}.dump()).get<std::string>().rfind("data:", 0),
            0u);
  // A text that is no texture hash, here a relative path, answers null like the unknown account on
  // the next line. Selecting or removing an unknown account is rejected instead.
  EXPECT_EQ(f.ok("accounts_cape_texture", R"({"hash":"../settings"})"), nullptr);
  EXPECT_EQ(f.ok("accounts_skin", account_arg("nobody")), nullptr);

  auto after = f.ok("accounts_remove", account_arg(first));
  ASSERT_EQ(after["accounts"].size(), 1u);
  // The removed account was the selected one, so the selection passes to the account that is left.
  EXPECT_EQ(after["selected"], second);
  // The read itself succeeds for a removed account; what is tested is whether it holds a token.
  EXPECT_FALSE(f.vault->read(first).value());  // the refresh token is gone with the account
  EXPECT_TRUE(f.vault->read(second).value());
  EXPECT_EQ(f.error_code("accounts_remove", account_arg(first)), "accounts.not_found");
  // The pictures of the second player are the same as the first's, so they stay.
  EXPECT_NE(f.ok("accounts_skin", account_arg(second)), nullptr);
}

TEST(AccountCommands, ProfileChangesAndPrewarm) {
  Fixture f;
  const std::string id = f.ok("accounts_microsoft_login")["selected"];
  // No account is named here, and the one signed in answers as ready.
  EXPECT_EQ(f.ok("accounts_prewarm", R"({"accountId":null})")["status"], "ready");
  EXPECT_EQ(f.ok("accounts_skin_refresh", account_arg(id))["accounts"].size(), 1u);
  EXPECT_EQ(f.ok("accounts_skin_reset", account_arg(id))["accounts"].size(), 1u);
  // A null capeId takes the cape off, which reaches the service as the DELETE request checked
  // below.
  EXPECT_EQ(f.ok("accounts_cape_set", nlohmann::json{{"accountId", id}, {"capeId", nullptr}}.dump())["accounts"].size(),
            1u);
  // Each change must reach the service exactly once. These counts also make sure that the loop
  // below finds a cape request to check.
  EXPECT_EQ(f.fakes.server().count("/minecraft/profile/skins/active"), 1u);
  EXPECT_EQ(f.fakes.server().count("/minecraft/profile/capes/active"), 1u);
  for (const auto& r : f.fakes.server().requests()) {
    if (r.path == "/minecraft/profile/capes/active") {
      EXPECT_EQ(r.method, "DELETE");
    }
  }
  // One session served every change: the sign-in's.
  EXPECT_EQ(f.fakes.token_requests(), 1u);

  // The profile service refuses the change.
  f.fakes.server().route(orvi_test::kServicesHost, "/minecraft/profile/skins/active",
                         orvi_test::FakeResponse::status_only(401));
  // The same reset succeeded earlier, so the rejection comes from the 401 alone, which the page
  // sees as a need to sign in again.
  EXPECT_EQ(f.error_code("accounts_skin_reset", account_arg(id)), "auth.relogin");
}

TEST(AccountCommands, NothingPendingAndNoClientId) {
  Fixture f("");
  EXPECT_EQ(f.ok("accounts_microsoft_cancel"), false);
  EXPECT_EQ(f.error_code("accounts_microsoft_copy_url"), "auth.not_pending");
  // The whole answer is compared, which fixes the message text and the null detail along with the
  // code.
  EXPECT_EQ(f.call("accounts_microsoft_reopen_browser").json,
            R"({"code":"auth.not_pending","message":"当前没有正在等待浏览器授权的登录请求","detail":null})");
  auto r = f.call("accounts_microsoft_login");
  EXPECT_EQ(r.json, R"({"code":"auth.app_unavailable","message":"Orvi 的 Minecraft 登录服务暂未开放","detail":null})");
  // The refused sign-in ended before it reported any progress.
  EXPECT_TRUE(f.sink->events().empty());
  EXPECT_EQ(f.ok("accounts_list")["microsoftAvailable"], false);
  EXPECT_EQ(f.error_code("accounts_prewarm", "{}"), "auth.no_account");
  EXPECT_EQ(f.ok("accounts_finish_onboarding"), nullptr);
  EXPECT_EQ(f.ok("accounts_list")["onboarding"], false);
  EXPECT_EQ(f.ok("accounts_restart_onboarding"), nullptr);
  EXPECT_EQ(f.ok("accounts_list")["onboarding"], true);
}

// The client id as a setting: without one the sign-in says so; the player's id, typed in any case,
// is checked, saved lower-cased and used by the next sign-in at once; ORVI_MSA_CLIENT_ID decides
// when the setting is empty and is passed over (and reported) when it holds no id.
TEST(AccountCommands, TheClientIdSettingSignsInWithoutRebuilding) {
  // The fakes know the player's id while the application starts with none, so the sign-in further
  // down runs with the id saved through the settings.
  Fixture f("", kPlayersClientId);
  ::unsetenv("ORVI_MSA_CLIENT_ID");
  EXPECT_EQ(f.error_code("accounts_microsoft_login"), "auth.app_unavailable");
  auto list = f.ok("accounts_list");
  EXPECT_EQ(list["microsoftAvailable"], false);
  EXPECT_EQ(list["clientIdSource"], "none");

  // Starts from the current settings and changes only the client id, then goes through the
  // settings_set command, so the check and the switch to the new id happen as they do for the
  // page.
  auto save = [&](const std::string& id) {
    launcher_core::config::Settings s = f.state.settings->snapshot();
    s.microsoft_client_id = id;
    return f.call("settings_set", R"({"settings":)" + launcher_core::config::settings_to_wire(s) + "}");
  };
  // The last value is the player's id without its hyphens, and it is refused as well.
  for (const char* bad : {"not-an-id", "00000000-0000-0000-0000-000000000000", "0b7e4c2a91d34f588a6e2d1c3b4a5f60"}) {
    auto refused = save(bad);
    EXPECT_EQ(refused.kind, Kind::RejectedAppError) << bad;
    EXPECT_NE(refused.json.find("settings.invalid_client_id"), std::string::npos) << refused.json;
  }
  // A refused save leaves the stored setting as it was, still unset.
  EXPECT_EQ(f.state.settings->snapshot().microsoft_client_id, std::nullopt);

  // The outer spaces are dropped and the letters lower-cased, so the saved value equals
  // kPlayersClientId.
  auto saved = save("  0B7E4C2A-91D3-4F58-8A6E-2D1C3B4A5F60 ");
  ASSERT_EQ(saved.kind, Kind::Ok) << saved.json;
  EXPECT_EQ(nlohmann::json::parse(saved.json)["microsoftClientId"], kPlayersClientId);
  list = f.ok("accounts_list");
  EXPECT_EQ(list["microsoftAvailable"], true);
  EXPECT_EQ(list["clientIdSource"], "settings");
  auto state = f.ok("accounts_microsoft_login");
  EXPECT_EQ(state["accounts"].size(), 1u) << state.dump();

  // An empty setting hands the choice to the variable, then to the id of the build.
  ::setenv("ORVI_MSA_CLIENT_ID", kPlayersClientId, 1);
  // The variable is set before this save, because saving the setting is what makes the service
  // choose its id again.
  ASSERT_EQ(save("").kind, Kind::Ok);
  EXPECT_EQ(f.ok("accounts_list")["clientIdSource"], "environment");
  EXPECT_EQ(f.state.accounts->client_id(), kPlayersClientId);
  ::setenv("ORVI_MSA_CLIENT_ID", "nonsense", 1);
  // A changed variable counts once the setting is applied again, so this is called directly with
  // no setting.
  services::apply_client_id_setting(f.state, std::nullopt);
  list = f.ok("accounts_list");
  EXPECT_EQ(list["clientIdEnvironmentInvalid"], true);
  // The expected source depends on whether this build carries an id, so the test holds for both
  // kinds of build.
  EXPECT_EQ(list["clientIdSource"], launcher_core::auth::built_in_client_id().empty() ? "none" : "build");
  ::unsetenv("ORVI_MSA_CLIENT_ID");
}
