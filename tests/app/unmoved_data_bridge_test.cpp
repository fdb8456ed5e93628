// An installed launcher whose earlier data folder cannot be moved in (it lies in an overlay's lower
// layer and the upper layer has no room for its copy) opens on a new folder and tells the player
// once, in both languages, where the data is and why; once room is freed the next start moves the
// data in over that folder, and the player's instances are listed. Through the real program.
#include "orvi_test_paths.h"

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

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

// One installed start of the real launcher on the folders below `home`, its data in `data_home`.
class InstalledStart {
 public:
  InstalledStart(const stdfs::path& root, const stdfs::path& data_home) {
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
    c.env = {{"HOME", (root / "home").string()},
             {"XDG_RUNTIME_DIR", (root / "run").string()},
             {"XDG_DATA_HOME", data_home.string()},
             {"XDG_STATE_HOME", (root / "home/state").string()},
             {"XDG_CACHE_HOME", (root / "home/cache").string()},
             {"ORVI_BRIDGE_OPEN", "0"}};
    c.cwd = exe.parent_path();
    c.stdin_mode = proc::Stdio::Null;
    c.stdout_mode = proc::Stdio::Pipe;
    c.stderr_mode = proc::Stdio::Inherit;
    child_.emplace(proc::spawn(c).value());
    std::tie(base_, token_) = orvi_test::read_bridge_address(child_->stdout_fd(), 30s);
    net::ClientConfig config;
    net::clear_proxies(config);
    client_ = net::HttpClient::build(net::with_user_agent(config)).value();
  }
  ~InstalledStart() {
    if (child_) (void)child_->kill();
  }

  json invoke(const std::string& command) {
    net::HttpRequest req;
    req.method = "POST";
    req.url = base_ + "/invoke/" + command;
    req.headers = {{"X-Orvi-Token", token_}, {"Content-Type", "application/json"}};
    req.body = "{}";
    req.total_timeout = 30s;
    auto resp = client_->send(req);
    if (!resp || resp->status != 200) return json{{"failed", resp ? resp->body : resp.error().display()}};
    return json::parse(resp->body);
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
