// The settings commands against a real settings file: save, export and import with stand-in
// dialogs, and the eleven machine-local settings that never travel.
#include "app/commands/settings/settings_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "app/services/claims.h"
#include "app/state.h"
#include "core/config/normalize.h"
#include "core/config/settings_json.h"
#include "core/config/settings_store.h"
#include "app/log_capture.h"
#include "support/temp_dir.h"

namespace {

using namespace launcher_app;
using namespace launcher_app::commands::settings;
using launcher_core::config::Settings;
using launcher_core::config::SettingsStore;

// Runs the set, import and export commands on an AppState whose store writes settings.json into a
// temporary directory. Each test builds its own fixtures, so no state passes between tests, and
// two fixtures in one test act as two machines. Outcomes are checked through the command's answer,
// the store's snapshot and the files on disk, since a refused or failed command must leave the
// earlier record in place. File dialogs are replaced by closures with a preset answer. The last
// test also puts a network state into the AppState, to follow a proxy change from the command to
// the running network.
struct Fixture {
  orvi_test::TempDir dir;
  AppState state;
  Fixture() {
    // The store starts from defaults in memory and no file exists until a save succeeds, which is
    // why a missing settings.json can prove that nothing was saved.
    state.settings = std::make_shared<SettingsStore>(dir / "settings.json", Settings{});
  }
  // Both dialogs give the same answer, so one helper serves import and export. A path means a
  // chosen file, an empty optional a cancelled dialog, and an error a dialog that could not be
  // opened.
  static SettingsDialogs dialogs(SettingsDialogs::Answer answer) {
    return {[answer] { return answer; }, [answer] { return answer; }};
  }
};

// Every field set here differs from its default, so a field that is wrongly exported or wrongly
// reset shows up when whole records are compared. A new machine-local setting needs a value here
// too, or those comparisons would pass without testing it.
Settings machine_specific() {
  Settings s;
  s.game.directory = "/games/mc";
  s.download.claim_folder = "/home/p/Downloads";
  s.download.proxy.mode = launcher_core::config::ProxyMode::Custom;
  s.download.proxy.host = "proxy.example";
  s.download.proxy.port = 8080;
  s.download.custom_doh_url = "https://dns.example/dns-query";
  s.worlds.backup_dir = "/backups";
  s.game.hooks.pre_launch = "echo pre";
  s.game.hooks.post_exit = "echo post";
  s.game.env_vars = {{"A", "1"}};
  s.game.jvm_args = "-Xss4m";
  s.microsoft_client_id = "5d0f2a3c-8b41-4e6f-9a27-c3e1b4d5f608";
  s.game.game_args = "--demo";  // travels
  s.appearance.theme = launcher_core::config::ThemeMode::Dark;  // travels
  return s;
}

TEST(SettingsCommands, SetNormalisesSavesAndReturnsTheSavedRecord) {
  Fixture f;
  Settings s;
  s.download.max_concurrency = 100000;  // out of range: clamped
  auto saved = settings_set(f.state, s);
  ASSERT_TRUE(saved.ok());
  // The 100000 asked for comes back as 128, so the caller sees the value in force and not the one
  // it sent.
  EXPECT_EQ(saved.value().download.max_concurrency, 128u);
  EXPECT_EQ(f.state.settings->snapshot(), saved.value());
  EXPECT_EQ(orvi_test::read_file(f.dir / "settings.json"), launcher_core::config::settings_file_bytes(saved.value()));
}

// Both saving commands go through the settings error mapping: the detail keeps the operating
// system's cause, and the log says what failed.
TEST(SettingsCommands, SaveFailureKeepsThePreviousRecordAndNamesItsCause) {
  Fixture f;
  // A directory standing where the file belongs makes the write fail with the "Is a directory"
  // cause expected below.
  std::filesystem::create_directories(f.dir / "settings.json" / "in-the-way");  // after the load
  // An empty object is a valid import, so the second command gets past parsing and fails at the
  // save as well.
  orvi_test::write_file(f.dir / "in.json", "{}");
  orvi_test::LogCapture logs;
  Settings s;
  // The default is true, so the final snapshot check can tell the kept record from the rejected
  // one.
  s.auto_check_updates = false;
  auto set = settings_set(f.state, s);
  auto imported = settings_import(f.state, Fixture::dialogs(std::optional<std::filesystem::path>(f.dir / "in.json")));
  for (const auto* r : {&set.error(), &imported.error()}) {
    EXPECT_EQ(r->code, "settings.save_failed");
    EXPECT_EQ(r->message, "保存设置失败，请检查磁盘空间是否足够");
    ASSERT_TRUE(r->detail);
    EXPECT_NE(r->detail->find("保存设置失败 ← 写入文件失败："), std::string::npos) << *r->detail;
    EXPECT_NE(r->detail->find("Is a directory"), std::string::npos) << *r->detail;
  }
  EXPECT_TRUE(f.state.settings->snapshot().auto_check_updates);
  // Two failed commands must give exactly two records from the settings mapping and none with the
  // general failure message.
  size_t mapped = 0;
  for (const auto& r : logs.records()) {
    EXPECT_NE(r.message, "命令失败");
    if (r.message == "设置读写失败" && r.target == "launcher_app_lib::error") ++mapped;
  }
  EXPECT_EQ(mapped, 2u);
}

// The CurseForge key is stored with the settings or not at all: a save that fails leaves the key
// that was there before, and the answer says the save failed.
TEST(SettingsCommands, AKeyGivenWithAFailedSaveIsNotKept) {
  Fixture f;
  launcher_app::services::setup_curseforge_and_claims(f.state, true);
  Settings s;
  s.curseforge_api_key = "first-key";
  ASSERT_TRUE(settings_set(f.state, s).ok());
  EXPECT_EQ(launcher_app::services::stored_curseforge_key(f.state), "first-key");

  // The first save left a regular file here, and a directory cannot be created until it is gone.
  std::filesystem::remove(f.dir / "settings.json");
  std::filesystem::create_directories(f.dir / "settings.json" / "in-the-way");
  s.curseforge_api_key = "second-key";
  auto failed = settings_set(f.state, s);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().code, "settings.save_failed");
  EXPECT_EQ(launcher_app::services::stored_curseforge_key(f.state), "first-key");

  // With no key before, none after.
  Fixture g;
  launcher_app::services::setup_curseforge_and_claims(g.state, true);
  // With no earlier key to go back to, the failed save must end with no key stored at all.
  std::filesystem::create_directories(g.dir / "settings.json" / "in-the-way");
  s.curseforge_api_key = "a-key";
  ASSERT_FALSE(settings_set(g.state, s).ok());
  EXPECT_FALSE(launcher_app::services::curseforge_key_stored(g.state));
}

// A proxy's user name and password never reach settings.json: a custom proxy holding them is
// refused, another mode's host loses them.
TEST(SettingsCommands, ProxyUserInformationIsNeverSaved) {
  Fixture f;
  Settings custom;
  custom.download.proxy = {launcher_core::config::ProxyMode::Custom, launcher_core::config::ProxyScheme::Http,
                           "user:secret@proxy.lan", 8080};
  auto refused = settings_set(f.state, custom);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, "network.invalid_proxy");
  EXPECT_FALSE(std::filesystem::exists(f.dir / "settings.json"));

  Settings system = custom;
  system.download.proxy.mode = launcher_core::config::ProxyMode::System;
  auto saved = settings_set(f.state, system);
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved->download.proxy.host, "proxy.lan");
  EXPECT_EQ(orvi_test::read_file(f.dir / "settings.json").find("secret"), std::string::npos);
}

TEST(SettingsCommands, ExportLeavesMachineLocalSettingsOutAndImportKeepsThem) {
  Fixture f;
  // Saving through the store sets the starting record without going through settings_set and its
  // proxy check.
  ASSERT_TRUE(f.state.settings->save(machine_specific()).ok());
  const auto file = f.dir / "orvi-settings.json";
  auto exported = settings_export(f.state, Fixture::dialogs(std::optional<std::filesystem::path>(file)));
  ASSERT_TRUE(exported.ok());
  EXPECT_TRUE(exported.value());
  const std::string text = orvi_test::read_file(file);
  EXPECT_NE(text.back(), '\n');  // unlike settings.json
  auto written = launcher_core::config::settings_from_document(text);
  ASSERT_TRUE(written.ok());
  Settings expected = machine_specific();
  // The first argument is the source and the second is changed. Machine-local fields fall back to
  // defaults here, while "--demo" and the dark theme stay, which is what the exported file should
  // hold.
  copy_machine_local(Settings{}, expected);
  EXPECT_EQ(written.value(), launcher_core::config::normalize(expected));

  // Another machine with its own paths imports the file and keeps them.
  Fixture other;
  Settings theirs;
  theirs.game.directory = "/elsewhere";
  theirs.game.jvm_args = "-Xmx2g";
  ASSERT_TRUE(other.state.settings->save(theirs).ok());
  auto imported = settings_import(other.state, Fixture::dialogs(std::optional<std::filesystem::path>(file)));
  ASSERT_TRUE(imported.ok());
  ASSERT_TRUE(imported.value().has_value());
  EXPECT_EQ(imported.value()->game.directory, "/elsewhere");
  EXPECT_EQ(imported.value()->game.jvm_args, "-Xmx2g");
  EXPECT_EQ(imported.value()->game.game_args, "--demo");
  EXPECT_EQ(imported.value()->appearance.theme, launcher_core::config::ThemeMode::Dark);
  EXPECT_EQ(other.state.settings->snapshot(), *imported.value());
}

TEST(SettingsCommands, ImportAndExportFailuresAndCancels) {
  Fixture f;
  // Taken before any import, so one comparison after the failures shows that none of them changed
  // the record.
  const Settings before = f.state.settings->snapshot();
  struct Case {
    std::string content;
    std::string code;
  };
  // The third case begins with a complete JSON object, so it proves that the whole file has to
  // parse and not just its start.
  const Case bad[] = {{"", "settings.import_invalid"}, {"not json", "settings.import_invalid"},
                      {"{} trailing", "settings.import_invalid"}};
  for (const auto& c : bad) {
    orvi_test::write_file(f.dir / "in.json", c.content);
    auto r = settings_import(f.state, Fixture::dialogs(std::optional<std::filesystem::path>(f.dir / "in.json")));
    ASSERT_FALSE(r.ok()) << c.content;
    EXPECT_EQ(r.error().code, c.code);
    EXPECT_EQ(r.error().message, "设置文件格式无效，请选择由 Orvi 导出的 JSON 文件");
  }
  // A missing file, and what must never be read whole: nothing hangs, nothing is read.
  ASSERT_EQ(::mkfifo((f.dir / "fifo.json").c_str(), 0600), 0);
  // One byte over the limit is the smallest size that must be refused.
  orvi_test::write_file(f.dir / "huge.json", std::string(launcher_core::config::kSettingsMaxBytes + 1, ' '));
  const auto started = std::chrono::steady_clock::now();
  // Opening a FIFO for reading normally blocks until a writer appears, and /dev/zero never ends,
  // so these need to be turned down without a plain read to the end. All four count as read
  // failures, with a different code from content that was read but did not parse.
  for (const std::filesystem::path& p : {f.dir / "nope.json", f.dir / "fifo.json", std::filesystem::path("/dev/zero"),
                                         f.dir / "huge.json"}) {
    auto r = settings_import(f.state, Fixture::dialogs(std::optional<std::filesystem::path>(p)));
    ASSERT_FALSE(r.ok()) << p;
    EXPECT_EQ(r.error().code, "settings.import_failed") << p;
    EXPECT_EQ(r.error().message, "读取设置文件失败") << p;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));

  // A file whose custom proxy cannot be used is refused as a whole, with the proxy's text.
  orvi_test::write_file(f.dir / "proxy.json",
                        R"({"download":{"proxy":{"mode":"custom","scheme":"http","host":"u:p@proxy.lan","port":8080}},)"
                        R"("appearance":{"theme":"dark"}})");
  auto bad_proxy = settings_import(f.state, Fixture::dialogs(std::optional<std::filesystem::path>(f.dir / "proxy.json")));
  ASSERT_FALSE(bad_proxy.ok());
  EXPECT_EQ(bad_proxy.error().code, "network.invalid_proxy");
  EXPECT_EQ(bad_proxy.error().message, "导入文件中的代理配置无效，已取消导入");
  // The file also asked for the dark theme, so an unchanged snapshot shows that no part of it was
  // applied.
  EXPECT_EQ(f.state.settings->snapshot(), before);

  // Cancelling is a success that carries nothing: import answers an empty optional and export
  // answers false.
  auto cancelled = settings_import(f.state, Fixture::dialogs(std::optional<std::filesystem::path>{}));
  ASSERT_TRUE(cancelled.ok());
  EXPECT_FALSE(cancelled.value().has_value());
  auto cancelled_export = settings_export(f.state, Fixture::dialogs(std::optional<std::filesystem::path>{}));
  ASSERT_TRUE(cancelled_export.ok());
  EXPECT_FALSE(cancelled_export.value());

  auto no_dialog = settings_export(f.state, Fixture::dialogs(launcher_core::err(std::string("no dialog program"))));
  ASSERT_FALSE(no_dialog.ok());
  EXPECT_EQ(no_dialog.error().code, "dialog.failed");
  EXPECT_EQ(no_dialog.error().message, "打开保存窗口失败");

  // An empty object resets every transferable setting to its default.
  orvi_test::write_file(f.dir / "empty.json", "{}");
  ASSERT_TRUE(f.state.settings->save(machine_specific()).ok());
  auto reset = settings_import(f.state, Fixture::dialogs(std::optional<std::filesystem::path>(f.dir / "empty.json")));
  ASSERT_TRUE(reset.ok());
  // Built the opposite way to the export check: defaults first, then the machine-local fields on
  // top. "-Xss4m" therefore survives the import while "--demo" is reset.
  Settings expected;
  copy_machine_local(machine_specific(), expected);
  EXPECT_EQ(*reset.value(), launcher_core::config::normalize(expected));
  EXPECT_EQ(before, Settings{});
}

}  // namespace

#include "core/net/net_state.h"

namespace {

TEST(SettingsCommands, AChangedProxyIsCheckedBeforeTheSaveAndUsedAfterIt) {
  namespace net = launcher_core::net;
  Fixture f;
  // The network starts in Direct mode, so both a proxy wrongly applied and one correctly applied
  // can be seen.
  auto made = net::NetState::init(std::make_shared<net::ProxyWatch>(net::SystemProxy{}, launcher_core::system_clock()),
                                  {net::ProxyMode::Direct}, f.dir.path(), f.dir.path(), {});
  ASSERT_TRUE(made.ok());
  f.state.net = *made;

  Settings bad;
  bad.download.proxy = {net::ProxyMode::Custom, net::ProxyScheme::Http, "bad/host", 8080};
  auto refused = settings_set(f.state, bad);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, "network.invalid_proxy");
  EXPECT_FALSE(std::filesystem::exists(f.dir / "settings.json"));  // nothing saved
  // A refused proxy must reach neither the disk nor the running network.
  EXPECT_EQ(f.state.net->proxy_settings().mode, net::ProxyMode::Direct);

  Settings good;
  good.download.proxy = {net::ProxyMode::Custom, net::ProxyScheme::Socks5, "127.0.0.1", 1080};
  auto saved = settings_set(f.state, good);
  ASSERT_TRUE(saved.ok());
  // Read from the network state and not from the settings, to show that the save also switched the
  // live proxy.
  EXPECT_EQ(f.state.net->proxy_settings().host, "127.0.0.1");
  EXPECT_EQ(f.state.net->proxy_settings().scheme, net::ProxyScheme::Socks5);
}

}  // namespace
