// The network commands through the dispatcher, against loopback fakes, and applying network
// settings in two steps (build, then put in use after the save).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "app/services/jobs.h"
#include "app/services/network.h"
#include "app/dispatch.h"
#include "app/registry/surface.h"
#include "app/commands/network/network.h"
#include "app/commands/settings/settings_commands.h"
#include "core/config/settings_store.h"
#include "core/java/retry_recipe.h"
#include "core/jobs/job_center.h"
#include "core/net/hydrator/index.h"
#include "core/net/net_state.h"
#include "fakes/http_server.h"
#include "fakes/loopback_listener.h"
#include "fakes/proxy_servers.h"
#include "fakes/test_ca.h"
#include "app/recording_sink.h"
#include "support/temp_dir.h"
#include "support/shown_text.h"

using namespace launcher_app;
using launcher_app::commands::settings::settings_set;
using Kind = DispatchOutcome::Kind;
namespace net = launcher_core::net;

namespace {

const CallerContext kPage{true};

// No job services are opened here; the tests that need jobs call open_job_services themselves. The
// sink is shared with the event emitter, so a test can read and clear what the commands sent.
struct Fixture {
  orvi_test::TempDir tmp;
  // Speaks TLS with a certificate for the real host name, so the clients can ask for their usual
  // address and still end up on loopback.
  orvi_test::FakeHttpServer meta{{.tls = true, .names = {"piston-meta.mojang.com"}}};
  AppState state;
  std::unique_ptr<Dispatcher> dispatcher;
  std::shared_ptr<const registry::CommandRegistry> registry;
  std::shared_ptr<orvi_test::RecordingSink> sink = std::make_shared<orvi_test::RecordingSink>();

  Fixture() {
    state.settings = std::make_shared<launcher_core::config::SettingsStore>(tmp / "settings.json",
                                                                             launcher_core::config::Settings{});
    state.events = std::make_shared<events::EventEmitter>(
        std::make_shared<const events::EventRegistry>(events::EventRegistry::standard()), sink);
    // An empty JSON object is enough: the proxy test looks at whether an answer came, its status
    // and its time, not at the manifest's contents.
    meta.route("/mc/game/version_manifest_v2.json", orvi_test::FakeResponse::text("{}"));
    net::NetStateOptions options;
    // Makes the clients accept the fake server's certificate, which is signed by the test
    // authority. Without it the TLS handshake with the fake would fail.
    options.base.extra_ca_pem = orvi_test::TestCa::shared().ca_pem();
    // The watch starts with an empty system proxy and the clients start in direct mode. Tests
    // count on both: following the system finds no proxy, and the proxy epoch begins at 1.
    auto made = net::NetState::init(std::make_shared<net::ProxyWatch>(net::SystemProxy{}, launcher_core::system_clock()),
                                    {net::ProxyMode::Direct}, tmp.path(), tmp.path(), options);
    EXPECT_TRUE(made.ok());
    state.net = *made;
    auto surface = registry::build_command_surface();
    EXPECT_TRUE(surface.ok()) << surface.error();
    registry = surface->commands;
    dispatcher = std::make_unique<Dispatcher>(registry, state);
  }

  DispatchOutcome call(std::string_view name, std::string args = "{}") {
    return dispatcher->invoke(name, std::move(args), kPage).get();
  }
};

}  // namespace

TEST(NetworkCommands, TestProxyThroughTheDispatcher) {
  Fixture f;
  orvi_test::FakeHttpProxy proxy;
  // Every tunnel leads to the fake server, whatever target the client names, so the request for
  // the Mojang host does not leave this computer.
  proxy.forward_all_to(f.meta.port());
  // The spaces around the host are deliberate: they must be trimmed before the address is used, or
  // the connection to the proxy would fail.
  auto ok = f.call("net_test_proxy", R"({"proxy":{"mode":"custom","scheme":"http","host":" 127.0.0.1 ","port":)" +
                                         std::to_string(proxy.port()) + "}}");
  ASSERT_EQ(ok.kind, Kind::Ok) << ok.json;
  // The measured latency differs from run to run, so the answer is checked as a fixed beginning
  // and a fixed rest around that number.
  EXPECT_EQ(ok.json.rfind(R"({"ok":true,"latencyMs":)", 0), 0u) << ok.json;
  EXPECT_NE(ok.json.find(R"("httpStatus":200,"error":null,)"
                         R"("testedUrl":"https://piston-meta.mojang.com/mc/game/version_manifest_v2.json",)"
                         R"("noSystemProxy":false})"),
            std::string::npos)
      << ok.json;
  // The proxy was asked for the host by name and port, exactly once. This proves the request went
  // through it, since the fake server alone could not tell.
  EXPECT_EQ(proxy.targets(), std::vector<std::string>{"piston-meta.mojang.com:443"});

  // "Follow the system" without a system proxy says that it went direct.
  auto system = f.call("net_test_proxy", R"({"proxy":{"mode":"system","scheme":"http","host":"127.0.0.1","port":7890}})");
  ASSERT_EQ(system.kind, Kind::Ok) << system.json;
  // Only the flag is checked, not whether the direct request succeeded. The host and port sent
  // along play no part in system mode.
  EXPECT_NE(system.json.find(R"("noSystemProxy":true)"), std::string::npos) << system.json;

  // A proxy that cannot be reached is a valid test result, so the command answers Ok with ok set
  // to false. Rejections are kept for input that cannot be tested at all.
  auto down = f.call("net_test_proxy", R"({"proxy":{"mode":"custom","scheme":"socks5","host":"127.0.0.1","port":)" +
                                           std::to_string(orvi_test::closed_loopback_port()) + "}}");
  ASSERT_EQ(down.kind, Kind::Ok) << down.json;
  EXPECT_EQ(down.json.rfind(R"({"ok":false,"latencyMs":null,"httpStatus":null,"error":")", 0), 0u) << down.json;

  // The host field smuggles in a user name and password. It is refused as an address, and the
  // message replaces the part before the @ with stars, so me:pw@h becomes ***@h:1.
  auto invalid = f.call("net_test_proxy", R"({"proxy":{"mode":"custom","scheme":"http","host":"me:pw@h","port":1}})");
  ASSERT_EQ(invalid.kind, Kind::RejectedAppError);
  EXPECT_EQ(invalid.json,
            R"({"code":"network.invalid_proxy","message":"自定义代理地址无效：***@h:1","detail":null})");

  auto bad_args = f.call("net_test_proxy", R"({"proxy":{"mode":"tunnel"}})");
  // An unknown mode already fails while the arguments are read, so it gives a plain string
  // rejection instead of an error with a code.
  EXPECT_EQ(bad_args.kind, Kind::RejectedString);
}

TEST(NetworkCommands, NetworkSettingsAreBuiltFirstAndPutInUseAfterTheSave) {
  Fixture f;
  // The handle of the general client is kept to compare by identity: equal means the same pool is
  // still in use, different means it was rebuilt and replaced.
  auto before = f.state.net->client_pool_handles().general;
  launcher_core::config::Settings settings;
  // A slash cannot be part of a host name, so the build fails here before there is anything to
  // commit. The message may show the address in full, as it holds no credentials.
  settings.download.proxy = {net::ProxyMode::Custom, net::ProxyScheme::Http, "bad/host", 8080};
  auto failed = services::prepare_network_settings(f.state, settings);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().code, "network.invalid_proxy");
  EXPECT_EQ(failed.error().message, "自定义代理地址无效：bad/host:8080");

  settings.download.proxy = {net::ProxyMode::Custom, net::ProxyScheme::Socks5, "127.0.0.1", 1080};
  auto prepared = services::prepare_network_settings(f.state, settings);
  ASSERT_TRUE(prepared.ok());
  // A save that fails here would simply drop `prepared`: nothing has changed yet.
  EXPECT_EQ(f.state.net->client_pool_handles().general, before);
  // Read just before the commit so the check below can show that one commit raises the epoch by
  // exactly one.
  uint64_t epoch = f.state.net->proxy_watch()->epoch();
  // The prepared clients are moved in, so a prepared value is good for one commit.
  services::commit_network_settings(f.state, std::move(*prepared));
  EXPECT_NE(f.state.net->client_pool_handles().general, before);
  EXPECT_EQ(f.state.net->proxy_settings(), settings.download.proxy);
  EXPECT_EQ(f.state.net->proxy_watch()->epoch(), epoch + 1);
}

TEST(NetworkCommands, RuntimeStatusAnswersAFreshSnapshotEachTime) {
  Fixture f;
  auto first = f.call("net_runtime_status", "{}");
  ASSERT_EQ(first.kind, Kind::Ok) << first.json;
  // The sequence number counts the answers given, 0 for the first and 1 for the second. The
  // timestamp changes with each run, which is why only the beginning is compared.
  EXPECT_EQ(first.json.rfind(R"({"seq":0,"timestampMs":)", 0), 0u) << first.json;
  EXPECT_NE(first.json.find(R"("routeKind":"direct","routeLabel":"直连","proxyEpoch":1,"protocol":"idle")"),
            std::string::npos)
      << first.json;
  EXPECT_EQ(f.call("net_runtime_status", "{}").json.rfind(R"({"seq":1,)", 0), 0u);
}

// A changed game directory hands the download engine the mounted folders to reuse files from
// again, read from the roots file as it is now.
TEST(NetworkCommands, AChangedGameDirectoryHandsTheEngineItsReuseRootsAgain) {
  Fixture f;
  // The data folder beside the mounted folder: a folder inside the launcher's own is never mounted.
  f.state.data_dir = f.tmp / "data";
  const std::string mounted = (f.tmp / "other-launcher/.minecraft").string();
  // The roots file is written after the net state was built, so the engine cannot know the folder
  // yet; the check that follows confirms it starts with none.
  orvi_test::write_file(f.tmp / "data/linked-roots.json",
                        nlohmann::json({{"roots", {{{"path", mounted}, {"addedAt", 1.0}}}}}).dump());
  ASSERT_TRUE(f.state.net->hash_index().reuse_roots().empty());
  launcher_core::config::Settings settings;
  // Only the game directory differs from the stored settings. That change alone must make
  // settings_set read the roots file again and pass the mounted folder on.
  settings.game.directory = (f.tmp / "games").string();
  auto saved = settings_set(f.state, settings);
  ASSERT_TRUE(saved.ok()) << saved.error().message;
  EXPECT_EQ(f.state.net->hash_index().reuse_roots(), std::vector<std::filesystem::path>{mounted});
}

// settings_set with a changed proxy: every client is built first; an unusable proxy or a failed
// save leaves the file, the record and the running clients as they were; a good save puts the new
// clients in use and sends a fresh telemetry picture.
TEST(NetworkCommands, SettingsSetAppliesAChangedProxyOnlyAfterTheSave) {
  // Three attempts in a row: an address that cannot be built, a good one that cannot be saved, and
  // the same good one with a working store. The client handle taken here is compared after the
  // second and the third.
  Fixture f;
  auto before = f.state.net->client_pool_handles().general;
  launcher_core::config::Settings settings;
  settings.download.proxy = {net::ProxyMode::Custom, net::ProxyScheme::Http, "me:secret@bad/host", 8080};
  auto invalid = settings_set(f.state, settings);
  ASSERT_FALSE(invalid.ok());
  EXPECT_EQ(invalid.error().code, "network.invalid_proxy");
  EXPECT_EQ(invalid.error().message, "自定义代理地址无效，请检查主机名与端口");
  ASSERT_TRUE(invalid.error().detail);
  // The host carries a password. The message stays general and the detail may describe the
  // address, but the password must not appear in it.
  EXPECT_EQ(invalid.error().detail->find("secret"), std::string::npos) << *invalid.error().detail;
  // The invalid proxy is found before the save, so not even a first settings file is created.
  EXPECT_FALSE(std::filesystem::exists(f.tmp / "settings.json"));

  settings.download.proxy = {net::ProxyMode::Custom, net::ProxyScheme::Socks5, "127.0.0.1", 1080};
  orvi_test::write_file(f.tmp / "blocked", "a file where a folder is needed");
  // Kept so the third attempt can go back to a store that works. The blocked one sits below a
  // plain file, where no settings file can be created.
  auto good_store = f.state.settings;
  f.state.settings = std::make_shared<launcher_core::config::SettingsStore>(f.tmp / "blocked" / "settings.json",
                                                                           launcher_core::config::Settings{});
  auto unsaved = settings_set(f.state, settings);
  ASSERT_FALSE(unsaved.ok());
  EXPECT_EQ(unsaved.error().code, "settings.save_failed");
  // The new clients could be built, but with the save failed they are dropped: same pool, epoch
  // still 1, and no event that would announce a change.
  EXPECT_EQ(f.state.net->client_pool_handles().general, before);
  EXPECT_EQ(f.state.net->proxy_watch()->epoch(), 1u);
  EXPECT_TRUE(f.sink->events().empty());

  f.state.settings = good_store;
  auto saved = settings_set(f.state, settings);
  ASSERT_TRUE(saved.ok()) << saved.error().message;
  EXPECT_NE(f.state.net->client_pool_handles().general, before);
  EXPECT_EQ(f.state.net->proxy_settings(), settings.download.proxy);
  auto events = f.sink->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "transfer-telemetry-updated");
  // The first change of proxy takes the epoch from 1 to 2. The label names the port but not the
  // host.
  EXPECT_NE(events[0].second.find(R"("routeKind":"customProxy","routeLabel":"自定义代理 :1080","proxyEpoch":2,)"),
            std::string::npos)
      << events[0].second;

  // The same proxy again: nothing is rebuilt, the picture is still sent.
  auto pool = f.state.net->client_pool_handles().general;
  ASSERT_TRUE(settings_set(f.state, settings).ok());
  EXPECT_EQ(f.state.net->client_pool_handles().general, pool);
  EXPECT_EQ(f.sink->events().size(), 2u);
}

TEST(NetworkCommands, QuickFixesChangeSaveClearAndAnswer) {
  using launcher_core::net::diagnosis::FailureDiagnosis;
  Fixture f;
  auto& telemetry = f.state.net->telemetry();
  launcher_core::config::Settings start;
  start.download.max_concurrency = 64;
  start.download.max_segments_per_file = 16;
  start.download.proxy = {net::ProxyMode::Custom, net::ProxyScheme::Http, "127.0.0.1", 7890};
  // This saves the record without touching the running clients: the settings now say custom proxy
  // while the net state is still direct. The switch to direct further down starts from that
  // difference.
  ASSERT_TRUE(f.state.settings->save(start).ok());

  // A fix that only points at a setting: nothing saved, the diagnosis stays, no retry.
  telemetry.set_active_diagnosis(FailureDiagnosis{});
  // A job id is passed along, yet retriedJobId comes back null, because this fix only leads to a
  // setting and starts nothing.
  auto open = f.call("net_apply_quick_fix", R"({"action":"openProxySettings","jobId":"job-1"})");
  ASSERT_EQ(open.kind, Kind::Ok) << open.json;
  EXPECT_EQ(open.json, R"({"applied":true,"message":"已定位到网络代理设置",)"
                       R"("messageText":{"key":"jobText.fix.openedProxy","args":{}},"openSettingsSection":"download",)"
                       R"("focusSettingId":"proxy","retriedJobId":null})");
  EXPECT_TRUE(telemetry.active_diagnosis());
  EXPECT_EQ(f.sink->events().size(), 1u);  // a fresh picture after every fix

  auto lower = f.call("net_apply_quick_fix", R"({"action":"lowerConcurrencyAndRetry"})");
  ASSERT_EQ(lower.kind, Kind::Ok) << lower.json;
  auto d = f.state.settings->snapshot().download;
  // The saved 64 connections and 16 segments come down to 12 and 4, and the mode turns to manual.
  // The fix changed something, so the card is cleared as well.
  EXPECT_EQ(d.max_concurrency, 12u);
  EXPECT_EQ(d.max_segments_per_file, 4u);
  EXPECT_EQ(d.concurrency_mode, launcher_core::config::ConcurrencyMode::Manual);
  EXPECT_FALSE(telemetry.active_diagnosis());

  // Switching to direct builds new clients, saves, then puts them in use.
  const uint64_t epoch = f.state.net->proxy_watch()->epoch();
  // Called directly instead of through the dispatcher, which gives the typed result. The epoch
  // rises by one even though the running clients were already direct: the fix rebuilds them in any
  // case.
  auto direct = commands::network::apply_quick_fix(f.state, launcher_core::net::diagnosis::QuickFixAction::SwitchDirectAndRetry,
                                          std::nullopt);
  ASSERT_TRUE(direct.ok());
  EXPECT_EQ(direct.value().message, "已切换为直连并重建连接池");
  EXPECT_EQ(f.state.settings->snapshot().download.proxy.mode, net::ProxyMode::Direct);
  EXPECT_EQ(f.state.net->proxy_settings().mode, net::ProxyMode::Direct);
  EXPECT_EQ(f.state.net->proxy_watch()->epoch(), epoch + 1);

  // A failed save changes nothing and keeps the diagnosis.
  telemetry.set_active_diagnosis(FailureDiagnosis{});
  orvi_test::write_file(f.tmp / "blocked", "");
  // The store is rebuilt from the starting record at a path that cannot be written, so the DNS fix
  // fails at its save. The card must stay, since the problem has not been dealt with.
  f.state.settings = std::make_shared<launcher_core::config::SettingsStore>(f.tmp / "blocked" / "settings.json", start);
  auto unsaved = f.call("net_apply_quick_fix", R"({"action":"enableDohAndRetry","jobId":null})");
  ASSERT_EQ(unsaved.kind, Kind::RejectedAppError) << unsaved.json;
  EXPECT_NE(unsaved.json.find(R"("code":"settings.save_failed")"), std::string::npos) << unsaved.json;
  EXPECT_TRUE(telemetry.active_diagnosis());

  EXPECT_EQ(f.call("net_apply_quick_fix", R"({"action":"rebootRouter"})").kind, Kind::RejectedString);
}

// The date and time fix starts the desktop's own settings page when a known tool is on PATH, and
// fails plainly when none is: it never answers success for a page it did not open.
TEST(NetworkCommands, TheDateAndTimeFixOpensTheSettingsOrSaysItCouldNot) {
  Fixture f;
  const char* saved = std::getenv("PATH");
  const std::string before = saved ? saved : "";
  // Puts PATH back when the test ends, also when an ASSERT leaves it early. The value is copied
  // beforehand because setenv may invalidate the pointer that getenv returned.
  struct RestorePath {
    std::string value;
    ~RestorePath() { ::setenv("PATH", value.c_str(), 1); }
  } restore{before};
  const auto bin = f.tmp / "bin";
  std::filesystem::create_directories(bin);

  ::setenv("PATH", bin.c_str(), 1);
  // PATH now holds one empty folder, so no settings tool can be found, even on a desktop that has
  // one installed.
  auto none = f.call("net_apply_quick_fix", R"({"action":"openDateTimeSettings"})");
  ASSERT_EQ(none.kind, Kind::RejectedAppError) << none.json;
  EXPECT_NE(none.json.find(R"("code":"network.date_time_unavailable")"), std::string::npos) << none.json;

  const auto asked = f.tmp / "asked";
  orvi_test::write_file(bin / "gnome-control-center", "#!/bin/sh\necho \"$@\" > '" + asked.string() + "'\n");
  std::filesystem::permissions(bin / "gnome-control-center", std::filesystem::perms::owner_all);
  auto opened = f.call("net_apply_quick_fix", R"({"action":"openDateTimeSettings"})");
  ASSERT_EQ(opened.kind, Kind::Ok) << opened.json;
  // The file is read right after the answer, so the command must not answer before the tool has
  // done its work.
  EXPECT_EQ(orvi_test::read_file(asked), "datetime\n");

  orvi_test::write_file(bin / "gnome-control-center", "#!/bin/sh\nexit 3\n");
  std::filesystem::permissions(bin / "gnome-control-center", std::filesystem::perms::owner_all);
  auto failed = f.call("net_apply_quick_fix", R"({"action":"openDateTimeSettings"})");
  ASSERT_EQ(failed.kind, Kind::RejectedAppError) << failed.json;
  // The tool was found and started but ended with code 3. The command reports that as an error and
  // names the tool and the code, which it can only do by waiting for it.
  EXPECT_NE(failed.json.find("gnome-control-center 退出码 3"), std::string::npos) << failed.json;
}

// The network status keeps a job's failure card only while a listed failed job explains it.
TEST(NetworkCommands, RemovingTheLastExplainedFailureClearsTheNetworkStatus) {
  using launcher_core::jobs::JobState;
  Fixture f;
  launcher_core::ManualClock clock;
  services::open_job_services(f.state, f.tmp.path(), clock);
  auto& telemetry = f.state.net->telemetry();
  // The texts are fillers. What matters for this test is that the failed jobs carry a diagnosis at
  // all.
  const launcher_core::net::diagnosis::FailureDiagnosis diagnosis{
      launcher_core::net::diagnosis::RootCauseKind::TimeoutOrReset, std::nullopt, "s", "e",
      launcher_core::net::diagnosis::QuickFixAction::OpenDiagnostics, std::nullopt};
  // Runs a job straight to failure with the diagnosis attached and returns its id. The keys
  // differ, so the two failures stay as separate entries.
  auto fail_with_diagnosis = [&](const std::string& key) {
    auto h = std::move(*f.state.jobs->start_job(key, orvi_test::text("下载"), launcher_core::jobs::ProgressUnit::Bytes, {}));
    std::string id = h.id();
    h.finish(JobState::Failed, orvi_test::text(std::string("超时")), 0, diagnosis);
    return id;
  };
  const std::string first = fail_with_diagnosis("a");
  const std::string second = fail_with_diagnosis("b");
  // The card is set separately from the jobs and is a default-built one, so the test controls when
  // it is there.
  telemetry.set_active_diagnosis(launcher_core::net::diagnosis::FailureDiagnosis{});

  // Another failed job with a diagnosis remains: the card stays, no event.
  ASSERT_EQ(f.call("jobs_remove", R"({"id":")" + first + R"("})").json, "true");
  EXPECT_TRUE(telemetry.active_diagnosis());
  EXPECT_TRUE(f.sink->events().empty());

  // The last one goes: the card goes and the interface hears the new status.
  ASSERT_EQ(f.call("jobs_remove", R"({"id":")" + second + R"("})").json, "true");
  EXPECT_FALSE(telemetry.active_diagnosis());
  ASSERT_EQ(f.sink->events().size(), 1u);
  EXPECT_EQ(f.sink->events()[0].first, "transfer-telemetry-updated");

  // Clearing the history always clears the card.
  telemetry.set_active_diagnosis(launcher_core::net::diagnosis::FailureDiagnosis{});
  // The history is already empty at this point. Clearing it still removes the card and sends the
  // status, which brings the event count to 2.
  ASSERT_EQ(f.call("jobs_clear_history").kind, Kind::Ok);
  EXPECT_FALSE(telemetry.active_diagnosis());
  EXPECT_EQ(f.sink->events().size(), 2u);
}

// A quick fix changes the record held at the moment it saves: a setting saved meanwhile is kept.
TEST(NetworkCommands, QuickFixKeepsSettingsSavedMeanwhile) {
  Fixture f;
  constexpr int kIncrements = 200;
  std::atomic<bool> fixing{true};
  // One thread adds 1 to the memory setting 200 times while the test thread applies ten quick
  // fixes. If a fix wrote back a whole record it had read earlier, increments made in between
  // would be lost.
  std::thread other([&] {
    for (int i = 0; i < kIncrements; ++i) {
      ASSERT_TRUE(f.state.settings->update([](launcher_core::config::Settings& s) { s.game.max_memory_mb += 1; }).ok());
      if (!fixing) std::this_thread::yield();
    }
  });
  for (int i = 0; i < 10; ++i) {
    auto fixed = commands::network::apply_quick_fix(
        f.state, launcher_core::net::diagnosis::QuickFixAction::SwitchDirectAndRetry, std::nullopt);
    ASSERT_TRUE(fixed.ok()) << fixed.error().message;
  }
  fixing = false;
  // The final record is read only after the other thread has ended, so all its increments are in.
  other.join();
  // From the default of 4096 the sum must be exactly 4296. A smaller number means that a fix
  // overwrote a setting saved meanwhile.
  EXPECT_EQ(f.state.settings->snapshot().game.max_memory_mb, 4096u + kIncrements);
  EXPECT_EQ(f.state.settings->snapshot().download.proxy.mode, net::ProxyMode::Direct);
}

// A retry that starts its new job takes the old failure's card away and tells the interface; a
// refused retry leaves both as they were.
TEST(NetworkCommands, ASuccessfulRetryClearsTheFailureCard) {
  using launcher_core::jobs::JobState;
  Fixture f;
  launcher_core::ManualClock clock;
  services::open_job_services(f.state, f.tmp.path(), clock);
  using launcher_core::java::kJavaRecipe;
  using launcher_core::java::RetryJava;
  // This starter uses the fixed key java:17, so a test can make it refuse by occupying that key
  // with another job. The refusal is passed on as an error, not as an id.
  f.state.retry_starters->add<RetryJava>(std::string(kJavaRecipe), [&](const RetryJava&)
                                             -> launcher_core::Result<std::string, launcher_core::jobs::JobError> {
    auto h = f.state.jobs->start_job("java:17", orvi_test::text("下载 Java 17"), launcher_core::jobs::ProgressUnit::Bytes, {});
    if (!h) return launcher_core::err(launcher_core::jobs::JobError::already_running(h.error()));
    return h->id();
  });
  auto& telemetry = f.state.net->telemetry();
  const launcher_core::net::diagnosis::FailureDiagnosis card{
      launcher_core::net::diagnosis::RootCauseKind::DnsPoisoned, std::nullopt, "s", "e",
      launcher_core::net::diagnosis::QuickFixAction::EnableDohAndRetry, std::nullopt};
  // Both commands must behave alike. The failed job leaves no receipt of failed files, so
  // jobs_retry_failed also starts the whole job again.
  for (const char* command : {"jobs_retry", "jobs_retry_failed"}) {
    launcher_core::jobs::JobStartOptions o;
    o.retry = launcher_core::jobs::store_job_retry_recipe(kJavaRecipe, RetryJava{17});
    // The old job has a key of its own per command, apart from java:17, so it does not get in the
    // way of the starter's job or of the other round.
    auto h = std::move(*f.state.jobs->start_job(std::string("old:") + command, orvi_test::text("下载"), launcher_core::jobs::ProgressUnit::Bytes, o));
    const std::string id = h.id();
    h.finish(JobState::Failed, orvi_test::text(std::string("解析失败")), 0, card);
    telemetry.set_active_diagnosis(card);
    // Events from the previous round are dropped, so the counts below begin at zero for each
    // command.
    f.sink->clear();

    // Refused (the starter's key is taken by a running job): nothing changes.
    auto busy = std::move(*f.state.jobs->start_job("java:17", orvi_test::text("占着"), launcher_core::jobs::ProgressUnit::Bytes, {}));
    EXPECT_EQ(f.call(command, R"({"id":")" + id + R"("})").kind, Kind::RejectedAppError) << command;
    EXPECT_TRUE(telemetry.active_diagnosis()) << command;
    EXPECT_TRUE(f.sink->events().empty()) << command;
    // Ending the blocking job frees java:17. The same failed job is then retried with success,
    // which shows that the refusal used nothing up.
    busy.finish(JobState::Succeeded);

    auto retried = f.call(command, R"({"id":")" + id + R"("})");
    ASSERT_EQ(retried.kind, Kind::Ok) << command << " " << retried.json;
    EXPECT_FALSE(telemetry.active_diagnosis()) << command;
    ASSERT_EQ(f.sink->events().size(), 1u) << command;
    EXPECT_EQ(f.sink->events()[0].first, "transfer-telemetry-updated");
    // The retried job would still hold java:17 in the next round, where starting the blocking job
    // must succeed, so whatever is running is finished here.
    for (const auto& job : f.state.jobs->active_job_snapshots()) {
      if (job.state == JobState::Running) f.state.jobs->finish_job(job.id, JobState::Succeeded, std::nullopt, 0, std::nullopt);
    }
  }
}
