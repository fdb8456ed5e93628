// An installed launcher whose earlier data folder cannot be moved in (it lies in an overlay's lower
// layer and the upper layer has no room for its copy) opens on a new folder and tells the player
// once, in both languages, where the data is and why; once room is freed the next start moves the
// data in over that folder, and the player's instances are listed. Through the real program.
#include "orvi_test_paths.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/json.h"
#include "core/net/http_client.h"
#include "platform/process.h"
#include "support/bind_mounts.h"
#include "support/english_text.h"
#include "support/instance_record.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"
#include "support/version_fixtures.h"

namespace {

namespace stdfs = std::filesystem;
namespace net = launcher_core::net;
namespace proc = launcher_platform::process;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kEarlier = "orvi-launcher-legacy";
constexpr const char* kCurrent = "orvi-launcher";

// How a start runs: as the test does, or as a player's own account does where files are another
// user's (root without the rights that pass over a file's permission bits).
enum class Rights { All, OwnFilesOnly };

constexpr const char* kSetpriv = "/usr/bin/setpriv";

// The command of an installed start of the real launcher on the folders below `root`, its data in
// `data_home`, with `more` in its environment.
proc::Command installed_start(const stdfs::path& root, const stdfs::path& data_home, Rights rights,
                              const std::vector<std::pair<std::string, std::string>>& more = {}) {
  const stdfs::path exe = root / "app/orvi-launcher";
  if (!stdfs::exists(exe)) {
    stdfs::create_directories(exe.parent_path());
    stdfs::copy_file(ORVI_LAUNCHER_EXE, exe);
  }
  stdfs::create_directories(root / "run");
  ::chmod((root / "run").c_str(), 0700);
  proc::Command c;
  c.program = exe.string();
  c.args = {"--browser"};
  if (rights == Rights::OwnFilesOnly) {
    c.program = kSetpriv;
    c.args = {"--bounding-set", "-dac_override,-dac_read_search", "--", exe.string(), "--browser"};
  }
  c.env = {{"HOME", (root / "home").string()},
           {"XDG_RUNTIME_DIR", (root / "run").string()},
           {"XDG_DATA_HOME", data_home.string()},
           {"XDG_STATE_HOME", (root / "home/state").string()},
           {"XDG_CACHE_HOME", (root / "home/cache").string()},
           {"ORVI_BRIDGE_OPEN", "0"}};
  c.env.insert(c.env.end(), more.begin(), more.end());
  c.cwd = exe.parent_path();
  c.stdin_mode = proc::Stdio::Null;
  c.stdout_mode = proc::Stdio::Pipe;
  c.stderr_mode = proc::Stdio::Inherit;
  return c;
}

// An installed start that ends itself at the kill point `moment` before it serves anything:
// whether it was killed there.
bool start_killed_at(const stdfs::path& root, const stdfs::path& data_home, const std::string& moment) {
  auto child = proc::spawn(installed_start(root, data_home, Rights::All, {{"ORVI_TEST_KILL_AT", moment}}));
  if (!child) return false;
  auto ended = child->wait_for(60s);
  if (!ended.ok() || !*ended) {
    (void)child->kill();
    return false;
  }
  return (*ended)->signal == SIGKILL;
}

// One installed start of the real launcher on the folders below `root`, its data in `data_home`.
class InstalledStart {
 public:
  InstalledStart(const stdfs::path& root, const stdfs::path& data_home, Rights rights = Rights::All) {
    child_.emplace(proc::spawn(installed_start(root, data_home, rights)).value());
    std::tie(base_, token_) = orvi_test::read_bridge_address(child_->stdout_fd(), 30s);
    net::ClientConfig config;
    net::clear_proxies(config);
    client_ = net::HttpClient::build(net::with_user_agent(config)).value();
  }
  ~InstalledStart() {
    if (child_) (void)child_->kill();
  }

  json invoke(const std::string& command, const json& args = json::object()) {
    net::HttpRequest req;
    req.method = "POST";
    req.url = base_ + "/invoke/" + command;
    req.headers = {{"X-Orvi-Token", token_}, {"Content-Type", "application/json"}};
    req.body = args.dump();
    req.total_timeout = 30s;
    auto resp = client_->send(req);
    if (!resp || resp->status != 200) return json{{"failed", resp ? resp->body : resp.error().display()}};
    return json::parse(resp->body);
  }

  // What the process has read and written so far ("rchar", "wchar" of /proc/<pid>/io).
  std::map<std::string, uint64_t> io() const {
    std::map<std::string, uint64_t> out;
    std::istringstream lines(orvi_test::read_file("/proc/" + std::to_string(child_->pid()) + "/io"));
    std::string name;
    uint64_t value = 0;
    while (lines >> name >> value) out[name.substr(0, name.size() - 1)] = value;
    return out;
  }

  // SIGTERM, as a desktop session ends it; whether it ended by itself with code 0.
  bool quit() {
    ::kill(child_->pid(), SIGTERM);
    auto ended = child_->wait_for(10s);
    const bool clean = ended.ok() && *ended && (*ended)->success();
    if (!clean) (void)child_->kill();
    child_.reset();
    return clean;
  }

 private:
  std::optional<proc::Child> child_;
  std::string base_;
  std::string token_;
  std::shared_ptr<const net::HttpClient> client_;
};

// `base` an overlay whose lower layer (a tmpfs) holds the earlier data folder, with the instance
// "Old" and what `fill` puts in it; the upper layer on a tmpfs of `upper_size`. False where mounts
// are not allowed.
bool earlier_folder_below_an_overlay(orvi_test::BindMounts& mounts, const stdfs::path& disk, const stdfs::path& base,
                                     const std::string& upper_size, const std::function<void(const stdfs::path&)>& fill = {}) {
  if (!mounts.tmpfs(disk / "lower-disk") || !mounts.tmpfs(disk / "upper-disk", upper_size)) return false;
  const stdfs::path old = disk / "lower-disk/l" / kEarlier;
  orvi_test::write_instance_record(old / "minecraft/instances/Old", orvi_test::kModernId, {}, "Old");
  if (fill) fill(old);
  return mounts.overlay(disk / "lower-disk/l", disk / "upper-disk/u", disk / "upper-disk/w", base);
}

// What the player is told (`app_info`'s `earlierData`), as the English interface words it.
std::string english_of(const json& told) {
  const auto text = launcher_core::json::from_json<launcher_core::LocalText>(told["text"].dump());
  return text ? orvi_test::english_text(text.value(), told.value("words", "")) : std::string();
}

// The notice this start has for the player, once: null when there is none.
json told_once(InstalledStart& start) {
  const json told = start.invoke("app_info").value("earlierData", json());
  EXPECT_TRUE(start.invoke("app_info").value("earlierData", json()).is_null()) << "told once a run";
  return told;
}

// The player changes a setting (one the retry does not keep, and tells of).
void change_a_setting(InstalledStart& start) {
  json settings = start.invoke("settings_get");
  ASSERT_TRUE(settings.contains("autoCheckUpdates")) << settings.dump();
  settings["autoCheckUpdates"] = false;
  EXPECT_FALSE(start.invoke("settings_set", {{"settings", settings}}).contains("failed"));
}

// The start whose data move failed for room: told so once; the player changes a setting and quits.
void change_a_setting_at_the_failed_start(const stdfs::path& root, const stdfs::path& data_home,
                                          Rights rights = Rights::All) {
  InstalledStart start(root, data_home, rights);
  EXPECT_EQ(told_once(start)["text"]["key"], "app.earlierData.unmoved");
  change_a_setting(start);
  EXPECT_TRUE(start.quit());
}

std::set<std::string> instance_names(InstalledStart& start) {
  std::set<std::string> out;
  const json listed = start.invoke("instances_list");
  EXPECT_TRUE(listed.is_array()) << listed.dump();
  if (listed.is_array())
    for (const auto& i : listed) out.insert(i.value("name", ""));
  return out;
}

// What the launcher logged so far below `root` (its state folder).
std::string launcher_log(const stdfs::path& root) {
  std::string out;
  std::error_code ec;
  for (const auto& e : stdfs::directory_iterator(root / "home/state" / kCurrent / "logs", ec))
    if (e.path().extension() == ".log") out += orvi_test::read_file(e.path());
  return out;
}

bool can_run_without_rights() { return ::access(kSetpriv, X_OK) == 0; }

constexpr const char* kXvfb = "/usr/bin/Xvfb";

// A virtual X server for as long as it lives; its display (":<n>") once it is ready to serve.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    proc::Command c;
    c.program = kXvfb;
    c.args = {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x800x24"};
    c.stdin_mode = proc::Stdio::Null;
    c.stdout_mode = proc::Stdio::Pipe;
    c.stderr_mode = proc::Stdio::Null;
    child_.emplace(proc::spawn(c).value());
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (out.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{child_->stdout_fd(), POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[64];
      const ssize_t n = ::read(child_->stdout_fd(), buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    if (out.find('\n') != std::string::npos) display_ = ":" + out.substr(0, out.find('\n'));
  }
  ~VirtualDisplay() {
    if (child_) (void)child_->kill();
  }
  const std::string& display() const { return display_; }

 private:
  std::optional<proc::Child> child_;
  std::string display_;
};

// An installed start of the real launcher in its window on `display` until the web view has made
// its profile in the local-data folder; then ended as a desktop session ends it. Whether it ran so.
bool window_start(const stdfs::path& root, const stdfs::path& data_home, const std::string& display) {
  // The toolkit's font and script caches live until the process ends: no leak of the launcher's.
  proc::Command c = installed_start(root, data_home, Rights::All, {{"DISPLAY", display}, {"ASAN_OPTIONS", "detect_leaks=0"}});
  c.args.clear();  // not "--browser": the window
  c.stdout_mode = proc::Stdio::Null;
  auto child = proc::spawn(c);
  if (!child) return false;
  const stdfs::path profile = root / "home/state" / kCurrent;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  bool made = false;
  while (!made && std::chrono::steady_clock::now() < deadline) {
    made = stdfs::is_directory(profile / "storage") && stdfs::is_directory(profile / "mediakeys");
    if (!made && child->wait_for(100ms).value_or(std::nullopt)) break;  // it ended early
  }
  ::kill(child->pid(), SIGTERM);
  auto ended = child->wait_for(20s);
  if (!ended.ok() || !*ended) (void)child->kill();
  return made;
}

}  // namespace

TEST(UnmovedDataBridge, ADataMoveRefusedForRoomIsToldOnceAndMadeAtTheStartAfterRoomIsFreed) {
  orvi_test::TempDir disk;
  orvi_test::BindMounts mounts;
  const stdfs::path base = disk / "data-home";
  if (!mounts.tmpfs(disk / "lower-disk") || !mounts.tmpfs(disk / "upper-disk", "2m"))
    GTEST_SKIP() << "mounts are not allowed here (they need root)";
  const stdfs::path old = disk / "lower-disk/l" / kEarlier;
  orvi_test::write_instance_record(old / "minecraft/instances/Old", orvi_test::kModernId, {}, "Old");
  orvi_test::write_file(old / "big.bin", std::string(3 * 1024 * 1024, 'b'));
  ASSERT_TRUE(mounts.overlay(disk / "lower-disk/l", disk / "upper-disk/u", disk / "upper-disk/w", base));
  const stdfs::path earlier = base / kEarlier;

  // No room for the copy: a new folder, the player told once where the data is and why.
  {
    InstalledStart start(disk.path(), base);
    EXPECT_EQ(start.invoke("instances_list"), json::array());
    const json info = start.invoke("app_info");
    ASSERT_TRUE(info.contains("earlierData") && info["earlierData"].is_object()) << info.dump();
    const json& told = info["earlierData"];
    EXPECT_EQ(told["folder"], earlier.string());
    EXPECT_EQ(told["text"]["key"], "app.earlierData.unmoved");
    const std::string words = told["words"];
    EXPECT_NE(words.find(earlier.string()), std::string::npos) << words;
    EXPECT_NE(words.find("No space left on device"), std::string::npos) << words;
    const launcher_core::LocalText text{told["text"]["key"], told["text"]["args"].get<std::map<std::string, std::string>>()};
    const std::string english = orvi_test::english_text(text, words);
    EXPECT_NE(english.find("Your earlier data is still in " + earlier.string()), std::string::npos) << english;
    EXPECT_FALSE(orvi_test::has_chinese(english)) << english;
    EXPECT_TRUE(start.invoke("app_info").value("earlierData", json()).is_null()) << "told once";
    EXPECT_TRUE(start.quit());
  }
  // Still no room: the move is tried again and fails again; nothing told twice, nothing lost.
  {
    InstalledStart start(disk.path(), base);
    EXPECT_EQ(start.invoke("instances_list"), json::array());
    EXPECT_TRUE(start.invoke("app_info").value("earlierData", json()).is_null());
    EXPECT_TRUE(start.quit());
  }
  EXPECT_TRUE(stdfs::exists(earlier / "minecraft/instances/Old"));
  EXPECT_EQ(orvi_test::names_in(base), (std::set<std::string>{kCurrent, kEarlier}));

  // Room freed: the next start moves the data in over the new folder.
  stdfs::remove(earlier / "big.bin");
  {
    InstalledStart start(disk.path(), base);
    const json listed = start.invoke("instances_list");
    ASSERT_TRUE(listed.is_array() && listed.size() == 1u) << listed.dump();
    EXPECT_EQ(listed[0]["name"], "Old");
    EXPECT_TRUE(start.invoke("app_info").value("earlierData", json()).is_null());
    EXPECT_TRUE(start.quit());
  }
  EXPECT_EQ(orvi_test::names_in(base), std::set<std::string>{kCurrent});
  EXPECT_FALSE(stdfs::exists(base / kCurrent / ".qorn-unmoved.json"));
}

// After a failed move the player uses the launcher on the folder it opened; room is then freed.
// What is not their work there (a changed setting, a linked folder) does not hold the move back,
// and they are told, in both languages, what of it was not kept. Their work (an instance, an
// account) keeps the folder: they are told so once more, though the first start told them of
// the failed move already, and never again after.
TEST(UnmovedDataBridge, WhatThePlayerDidAfterAFailedMoveDecidesTheRetryAndIsTold) {
  const auto changes_a_setting = [](InstalledStart& start, const stdfs::path&) { change_a_setting(start); };
  const auto link_a_folder = [](InstalledStart& start, const stdfs::path& root) {
    orvi_test::write_file(root / "home/.minecraft/versions/1.20.1/1.20.1.json",
                          json{{"id", "1.20.1"}, {"type", "release"}}.dump());
    const json found = start.invoke("linked_roots_discover");
    ASSERT_TRUE(found.is_array() && found.size() == 1u) << found.dump();
    EXPECT_FALSE(start.invoke("linked_roots_add", {{"suggestionId", found[0]["id"]}}).contains("failed"));
    EXPECT_EQ(instance_names(start).size(), 1u) << "the linked version is listed";
  };
  const auto favour_a_mod_in_english = [](InstalledStart& start, const stdfs::path&) {
    const json hit = {{"projectId", "AANobbMI"}, {"slug", "sodium"}, {"title", "Sodium"}, {"description", ""},
                      {"author", ""}, {"downloads", 1}, {"displayCategories", json::array()}, {"source", "modrinth"}};
    EXPECT_EQ(start.invoke("favorites_toggle", {{"kind", "mod"}, {"hit", hit}}), true);
    EXPECT_FALSE(start.invoke("ui_prefs_set", {{"name", "qorn.language"}, {"value", "en"}}).contains("failed"));
  };
  const auto add_a_shared_server = [](InstalledStart& start, const stdfs::path&) {
    const json rows = start.invoke("sync_shared_servers_add", {{"name", "Friends"}, {"address", "friends.example.org"}});
    EXPECT_TRUE(rows.is_array() && rows.size() == 1u) << rows.dump();
  };
  const std::string settings_told = "the settings you changed (set them again)";
  const std::string linked_told = ".minecraft (link them again)";
  struct Case {
    const char* what;
    std::vector<std::function<void(InstalledStart&, const stdfs::path&)>> at_the_failed_start;
    std::function<void(const stdfs::path& folder)> after;  // in the folder it opened on
    bool moved;
    std::vector<std::string> told;  // in the English notice
    std::vector<std::string> words{};  // in the Chinese words
  };
  const std::vector<Case> cases = {
      {"a setting changed", {changes_a_setting}, {}, true, {settings_told}},
      {"a folder linked", {link_a_folder}, {}, true, {"the linked folders ", linked_told}},
      {"both", {changes_a_setting, link_a_folder}, {}, true, {settings_told + "; the linked folders ", linked_told}},
      {"Java and a game version downloaded",
       {},
       [](const stdfs::path& folder) {
         orvi_test::write_file(folder / "minecraft/.qorn-java/java-runtime-gamma/bin/java", "java");
         orvi_test::write_file(folder / "minecraft/versions/1.20.1/1.20.1.json", json{{"id", "1.20.1"}}.dump());
       },
       true,
       {"the Java runtimes downloaded there (java-runtime-gamma); the game versions downloaded there (1.20.1;"}},
      {"a favourite, the interface language and a Java folder added",
       {favour_a_mod_in_english},
       [](const stdfs::path& folder) {
         orvi_test::write_file(folder / "java.json", json{{"manual", {"/opt/jdk-19"}}, {"defaults", json::object()}}.dump());
       },
       true,
       {"the favourites Sodium (add them again); the interface preferences, such as its language (set them again); "
        "the Java choices /opt/jdk-19 (folders added by hand"},
       {"收藏的 Sodium（请重新收藏）；界面的偏好（界面语言等，请重新设置）；Java 的选择 /opt/jdk-19（"}},
      {"a shared server added", {add_a_shared_server}, {}, true, {"the shared library's servers.dat (servers,"},
       {"共享库里的 servers.dat（"}},
      {"files the launcher does not know",
       {},
       [](const stdfs::path& folder) {
         orvi_test::write_file(folder / "notes.txt", "mine");
         orvi_test::write_file(folder / "minecraft/screenshots/one.png", "png");
       },
       false,
       {"the new location holds minecraft/screenshots, notes.txt, which the launcher does not know or cannot read"},
       {"启动器认不出（或读不了）的 minecraft/screenshots、notes.txt"}},
      {"an instance made",
       {},
       [](const stdfs::path& folder) {
         orvi_test::write_instance_record(folder / "minecraft/instances/Mine", orvi_test::kModernId, {}, "Mine");
       },
       false,
       {"was not moved in: the new location already holds accounts or instances"}},
      {"an account added",
       {},
       [](const stdfs::path& folder) {
         orvi_test::write_file(folder / "accounts.json",
                               R"({"schemaVersion":3,"accounts":[{"id":"0123456789abcdef0123456789abcdef","name":"Steve"}]})");
       },
       false,
       {"was not moved in"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    orvi_test::TempDir disk;
    orvi_test::BindMounts mounts;
    const stdfs::path base = disk / "data-home";
    if (!earlier_folder_below_an_overlay(mounts, disk.path(), base, "2m", [](const stdfs::path& old) {
          orvi_test::write_file(old / "big.bin", std::string(3 * 1024 * 1024, 'b'));
        }))
      GTEST_SKIP() << "mounts are not allowed here (they need root)";
    const stdfs::path earlier = base / kEarlier;
    {
      InstalledStart start(disk.path(), base);
      EXPECT_EQ(told_once(start)["text"]["key"], "app.earlierData.unmoved");
      for (const auto& use : c.at_the_failed_start) use(start, disk.path());
      EXPECT_TRUE(start.quit());
    }
    if (c.after) c.after(base / kCurrent);
    stdfs::remove(earlier / "big.bin");
    {
      InstalledStart start(disk.path(), base);
      EXPECT_EQ(instance_names(start).contains("Old"), c.moved);
      const json told = told_once(start);
      EXPECT_TRUE(told.is_object()) << "the player is told";
      if (!told.is_object()) continue;
      EXPECT_EQ(told["folder"], earlier.string());
      EXPECT_EQ(told["text"]["key"].get<std::string>().starts_with(c.moved ? "app.earlierData.movedOver" : "app.earlierData.kept"), true)
          << told.dump();
      const std::string english = english_of(told);
      EXPECT_NE(english.find(earlier.string()), std::string::npos) << english;
      for (const auto& part : c.told) EXPECT_NE(english.find(part), std::string::npos) << english;
      EXPECT_FALSE(orvi_test::has_chinese(english)) << english;
      const std::string words = told["words"];
      EXPECT_NE(words.find(c.moved ? "这些没有留下" : "没有搬过来"), std::string::npos) << words;
      for (const auto& part : c.words) EXPECT_NE(words.find(part), std::string::npos) << words;
      EXPECT_TRUE(start.quit());
    }
    {
      InstalledStart start(disk.path(), base);
      EXPECT_TRUE(start.invoke("app_info").value("earlierData", json()).is_null()) << "told at the start before";
      EXPECT_EQ(instance_names(start).contains("Old"), c.moved);
      EXPECT_TRUE(start.quit());
    }
    if (c.moved) EXPECT_EQ(orvi_test::names_in(base), std::set<std::string>{kCurrent});
    else EXPECT_TRUE(stdfs::exists(earlier / "minecraft/instances/Old"));
    if (!c.moved && c.after) {
      EXPECT_TRUE(stdfs::exists(base / kCurrent)) << "what holds the move back stays";
    }
  }
}

// A file in the earlier data the player's account may not read, or a folder it may not open, ends
// the copy before anything is copied (no start reads or writes the rest of the earlier data): the
// player is told which (relative to the earlier folder) and what to do, once, in both languages;
// once it is readable the next start moves the data in.
TEST(UnmovedDataBridge, AFileOrFolderTheMoveCannotReadIsNamedWithWhatToDo) {
  if (!can_run_without_rights()) GTEST_SKIP() << "no setpriv here";
  struct Case {
    const char* what;
    std::string closed;  // made unreadable, relative to the earlier folder
    std::string key;
    std::string english;
    std::string words;
  };
  const std::string file = "minecraft/saves/World/level.dat";
  const std::string folder = "minecraft/saves/Secret";
  constexpr size_t kBig = 16u << 20;  // what a copy of the rest would read and write
  // What a start reads and writes anyway (certificates, its own records), with no earlier data.
  std::map<std::string, uint64_t> anyway;
  {
    orvi_test::TempDir fresh;
    InstalledStart start(fresh.path(), fresh / "data-home", Rights::OwnFilesOnly);
    (void)told_once(start);
    anyway = start.io();
    EXPECT_TRUE(start.quit());
  }
  const std::vector<Case> cases = {
      {"a file", file, "app.earlierData.unreadable",
       "the file " + file + " in it cannot be read (Permission denied). Make that file readable", "里面的文件 " + file + " 读不了"},
      {"a folder", folder, "app.earlierData.unopened",
       "the folder " + folder + " in it cannot be opened (Permission denied). Make that folder readable",
       "里面的文件夹 " + folder + " 打不开"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    orvi_test::TempDir disk;
    orvi_test::BindMounts mounts;
    const stdfs::path base = disk / "data-home";
    if (!earlier_folder_below_an_overlay(mounts, disk.path(), base, "64m", [&](const stdfs::path& old) {
          orvi_test::write_file(old / file, "level");
          orvi_test::write_file(old / folder / "level.dat", "secret");
          orvi_test::write_file(old / "minecraft/saves/Big/region.mca", std::string(kBig, 'r'));
          ::chmod((old / c.closed).c_str(), 0);
        }))
      GTEST_SKIP() << "mounts are not allowed here (they need root)";
    const stdfs::path earlier = base / kEarlier;
    for (int start_no = 0; start_no < 2; ++start_no) {  // told at the first start only
      InstalledStart start(disk.path(), base, Rights::OwnFilesOnly);
      EXPECT_TRUE(instance_names(start).empty());
      const json told = told_once(start);
      const auto io = start.io();
      for (const char* what : {"rchar", "wchar"}) EXPECT_LT(io.at(what), anyway.at(what) + (1u << 20)) << what << " at start " << start_no;
      if (start_no == 1) {
        EXPECT_TRUE(told.is_null()) << told.dump();
        EXPECT_TRUE(start.quit());
        continue;
      }
      ASSERT_TRUE(told.is_object());
      EXPECT_EQ(told["text"]["key"], c.key);
      EXPECT_EQ(told["text"]["args"].value("file", ""), c.closed);
      const std::string english = english_of(told);
      EXPECT_NE(english.find(c.english), std::string::npos) << english;
      EXPECT_FALSE(orvi_test::has_chinese(english)) << english;
      const std::string words = told["words"];
      EXPECT_NE(words.find(c.words), std::string::npos) << words;
      EXPECT_TRUE(start.quit());
    }
    ::chmod((earlier / c.closed).c_str(), 0755);
    {
      InstalledStart start(disk.path(), base, Rights::OwnFilesOnly);
      EXPECT_EQ(instance_names(start), std::set<std::string>{"Old"});
      EXPECT_TRUE(start.invoke("app_info").value("earlierData", json()).is_null());
      EXPECT_TRUE(start.quit());
    }
    EXPECT_EQ(orvi_test::names_in(base), std::set<std::string>{kCurrent});
    EXPECT_EQ(orvi_test::read_file(base / kCurrent / file), "level");
    EXPECT_EQ(orvi_test::read_file(base / kCurrent / folder / "level.dat"), "secret");
  }
}

// A retried data move (over a failed start's folder whose changed setting it does not keep) cut
// at each of its steps: the next start finishes the move and tells what was not kept, once.
TEST(UnmovedDataBridge, ARetriedMoveCutAtEachStepTellsWhatWasNotKeptOnce) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  const std::vector<std::string> moments = {"earlier-data-set-aside",     "folder-copy-partway",     "folder-move-noted",
                                            "folder-move-in-place",       "folder-move-source-partway", "folder-move-source-gone",
                                            "folder-move-settled",        "earlier-data-moved-over"};
  for (const auto& moment : moments) {
    SCOPED_TRACE(moment);
    orvi_test::TempDir disk;
    orvi_test::BindMounts mounts;
    const stdfs::path base = disk / "data-home";
    if (!earlier_folder_below_an_overlay(mounts, disk.path(), base, "2m", [](const stdfs::path& old) {
          orvi_test::write_file(old / "big.bin", std::string(3 * 1024 * 1024, 'b'));
          orvi_test::write_empty_files(old / "minecraft/saves/World", 10, 10);
        }))
      GTEST_SKIP() << "mounts are not allowed here (they need root)";
    const stdfs::path earlier = base / kEarlier;
    change_a_setting_at_the_failed_start(disk.path(), base);
    stdfs::remove(earlier / "big.bin");
    ASSERT_TRUE(start_killed_at(disk.path(), base, moment));
    {
      InstalledStart start(disk.path(), base);
      EXPECT_EQ(instance_names(start), std::set<std::string>{"Old"});
      const json told = told_once(start);
      EXPECT_TRUE(told.is_object()) << "the player is told";
      if (told.is_object()) {
        EXPECT_EQ(told["text"]["key"], "app.earlierData.movedOver");
        EXPECT_NE(english_of(told).find("the settings you changed (set them again)"), std::string::npos) << english_of(told);
      }
      EXPECT_TRUE(start.quit());
    }
    {
      InstalledStart start(disk.path(), base);
      EXPECT_TRUE(start.invoke("app_info").value("earlierData", json()).is_null()) << "told once";
      EXPECT_TRUE(start.quit());
    }
    EXPECT_EQ(orvi_test::names_in(base), std::set<std::string>{kCurrent});
    EXPECT_EQ(orvi_test::files_below(base / kCurrent / "minecraft/saves/World"), 100u);
  }
}

// A folder in the earlier data the player's account may not change: the move stands, the player
// is told once what stayed of the earlier folder, and later starts neither try its removal again
// nor take the rest for data not moved.
TEST(UnmovedDataBridge, ARestOfTheEarlierFolderItCannotRemoveIsToldOnceAndTheMoveCountsAsMade) {
  if (!can_run_without_rights()) GTEST_SKIP() << "no setpriv here";
  orvi_test::TempDir disk;
  orvi_test::BindMounts mounts;
  const stdfs::path base = disk / "data-home";
  if (!earlier_folder_below_an_overlay(mounts, disk.path(), base, "64m", [](const stdfs::path& old) {
        orvi_test::write_file(old / "kept-by-hand/notes.txt", "notes");
        ::chmod((old / "kept-by-hand").c_str(), 0555);
      }))
    GTEST_SKIP() << "mounts are not allowed here (they need root)";
  const stdfs::path earlier = base / kEarlier;
  {
    InstalledStart start(disk.path(), base, Rights::OwnFilesOnly);
    EXPECT_EQ(instance_names(start), std::set<std::string>{"Old"});
    const json told = told_once(start);
    ASSERT_TRUE(told.is_object());
    EXPECT_EQ(told["text"]["key"], "app.earlierData.left");
    const std::string english = english_of(told);
    EXPECT_NE(english.find("some of the old folder " + earlier.string() + " could not be removed (Permission denied)"),
              std::string::npos)
        << english;
    EXPECT_FALSE(orvi_test::has_chinese(english)) << english;
    EXPECT_TRUE(start.quit());
  }
  const size_t logged = launcher_log(disk.path()).size();
  for (int later = 0; later < 2; ++later) {
    InstalledStart start(disk.path(), base, Rights::OwnFilesOnly);
    EXPECT_EQ(instance_names(start), std::set<std::string>{"Old"});
    EXPECT_TRUE(start.invoke("app_info").value("earlierData", json()).is_null());
    EXPECT_TRUE(start.quit());
  }
  const std::string since = launcher_log(disk.path()).substr(logged);
  EXPECT_EQ(since.find("删不完"), std::string::npos) << since;
  EXPECT_EQ(since.find("定名前的应用数据还在"), std::string::npos) << since;
  EXPECT_EQ(orvi_test::read_file(earlier / "kept-by-hand/notes.txt"), "notes");
  EXPECT_EQ(orvi_test::names_in(base), (std::set<std::string>{kCurrent, kEarlier}));
  EXPECT_EQ(orvi_test::read_file(base / kCurrent / "kept-by-hand/notes.txt"), "notes");
}

// The retry over a failed start's folder whose changed setting it does not keep, where a folder of
// the earlier data the player may not change stays: one notice tells both, once.
TEST(UnmovedDataBridge, ARetryThatLeavesARestTellsWhatWasNotKeptAndWhatStayedOnce) {
  if (!can_run_without_rights()) GTEST_SKIP() << "no setpriv here";
  orvi_test::TempDir disk;
  orvi_test::BindMounts mounts;
  const stdfs::path base = disk / "data-home";
  if (!earlier_folder_below_an_overlay(mounts, disk.path(), base, "2m", [](const stdfs::path& old) {
        orvi_test::write_file(old / "big.bin", std::string(3 * 1024 * 1024, 'b'));
        orvi_test::write_file(old / "kept-by-hand/notes.txt", "notes");
        ::chmod((old / "kept-by-hand").c_str(), 0555);
      }))
    GTEST_SKIP() << "mounts are not allowed here (they need root)";
  const stdfs::path earlier = base / kEarlier;
  change_a_setting_at_the_failed_start(disk.path(), base, Rights::OwnFilesOnly);
  stdfs::remove(earlier / "big.bin");
  {
    InstalledStart start(disk.path(), base, Rights::OwnFilesOnly);
    EXPECT_EQ(instance_names(start), std::set<std::string>{"Old"});
    const json told = told_once(start);
    ASSERT_TRUE(told.is_object());
    const std::string english = english_of(told);
    EXPECT_NE(english.find("this was not kept: the settings you changed (set them again)"), std::string::npos) << english;
    EXPECT_NE(english.find("could not be removed (Permission denied)"), std::string::npos) << english;
    EXPECT_FALSE(orvi_test::has_chinese(english)) << english;
    EXPECT_TRUE(start.quit());
  }
  {
    InstalledStart start(disk.path(), base, Rights::OwnFilesOnly);
    EXPECT_TRUE(start.invoke("app_info").value("earlierData", json()).is_null()) << "told once";
    EXPECT_EQ(instance_names(start), std::set<std::string>{"Old"});
    EXPECT_TRUE(start.quit());
  }
}

// The local-data folder's move fails (no room in its overlay) at a start in the launcher's window,
// whose web view keeps its profile in the folder that start opens on. Once room is freed the next
// start moves the earlier local data in over that profile; an entry the launcher never writes
// there keeps it apart, and the player is told so, naming that entry, in both languages, once.
TEST(UnmovedDataBridge, AFailedLocalDataMoveAtAWindowStartIsMadeOrToldAtTheNext) {
  if (::access(kXvfb, X_OK) != 0) GTEST_SKIP() << "no Xvfb here";
  struct Case {
    const char* what;
    bool stray;  // the player put a note of their own in the local-data folder
  };
  for (const Case& c : {Case{"the window's profile alone", false}, Case{"a note of the player's beside it", true}}) {
    SCOPED_TRACE(c.what);
    orvi_test::TempDir disk;
    orvi_test::BindMounts mounts;
    const stdfs::path state = disk / "home/state";
    if (!mounts.tmpfs(disk / "lower-disk") || !mounts.tmpfs(disk / "upper-disk", "2m"))
      GTEST_SKIP() << "mounts are not allowed here (they need root)";
    const stdfs::path old_local = disk / "lower-disk/l" / kEarlier;
    orvi_test::write_file(old_local / "logs/old.log", "old");
    orvi_test::write_file(old_local / "big.bin", std::string(3 * 1024 * 1024, 'b'));
    ASSERT_TRUE(mounts.overlay(disk / "lower-disk/l", disk / "upper-disk/u", disk / "upper-disk/w", state));
    const stdfs::path data_home = disk / "data-home";
    orvi_test::write_instance_record(data_home / kEarlier / "minecraft/instances/Old", orvi_test::kModernId, {}, "Old");

    {
      VirtualDisplay x;
      ASSERT_FALSE(x.display().empty());
      ASSERT_TRUE(window_start(disk.path(), data_home, x.display()));
    }
    ASSERT_TRUE(stdfs::exists(state / kCurrent / ".qorn-unmoved.json")) << "the local-data move failed";
    ASSERT_TRUE(stdfs::exists(state / kEarlier / "logs/old.log"));
    stdfs::remove(state / kEarlier / "big.bin");
    if (c.stray) orvi_test::write_file(state / kCurrent / "notes.txt", "mine");

    for (int start_no = 0; start_no < 2; ++start_no) {
      InstalledStart start(disk.path(), data_home);
      EXPECT_EQ(instance_names(start), std::set<std::string>{"Old"});
      const json told = told_once(start);
      EXPECT_TRUE(start.quit());
      if (!c.stray || start_no == 1) {
        EXPECT_TRUE(told.is_null()) << told.dump();
        continue;
      }
      ASSERT_TRUE(told.is_object()) << told.dump();
      EXPECT_EQ(told["folder"], (state / kEarlier).string());
      EXPECT_EQ(told["text"]["key"], "app.earlierData.localKeptFor");
      const std::string words = told["words"];
      EXPECT_NE(words.find("之前的本地数据"), std::string::npos) << words;
      EXPECT_NE(words.find("认不出（或读不了）的 notes.txt"), std::string::npos) << words;
      const std::string english = english_of(told);
      EXPECT_NE(english.find("Your earlier local data (logs and the window's profile) is still in " + (state / kEarlier).string()),
                std::string::npos)
          << english;
      EXPECT_NE(english.find("the new location holds notes.txt, which the launcher does not know"), std::string::npos) << english;
      EXPECT_FALSE(orvi_test::has_chinese(english)) << english;
    }
    if (c.stray) {
      EXPECT_EQ(orvi_test::names_in(state), (std::set<std::string>{kCurrent, kEarlier}));
      EXPECT_EQ(orvi_test::read_file(state / kCurrent / "notes.txt"), "mine");
    } else {
      EXPECT_EQ(orvi_test::names_in(state), std::set<std::string>{kCurrent});
      EXPECT_EQ(orvi_test::read_file(state / kCurrent / "logs/old.log"), "old");
    }
  }
}
