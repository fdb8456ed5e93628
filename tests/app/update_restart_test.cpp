// The self-update of the real program: an installed copy (test build, its update configuration
// given through ORVI_TEST_UPDATE with a key made here, the feed host sent to a loopback fake) is
// asked over the bridge to check and install; the verified new executable replaces the copy in
// one rename and the process restarts into it with its own arguments.
#include "orvi_test_paths.h"
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "core/net/http_client.h"
#include "fakes/test_ca.h"
#include "platform/process.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"
#include "support/update_feed.h"

namespace {

namespace stdfs = std::filesystem;
namespace net = launcher_core::net;
namespace proc = launcher_platform::process;
using namespace std::chrono_literals;

// The "new version": a script that notes it ran, with which arguments, and ends.
constexpr const char* kNewVersion = "#!/bin/sh\necho \"started $*\" > \"$(dirname \"$0\")/restarted\"\n";

TEST(UpdateRestart, AnInstalledCopyReplacesItselfAndRestartsIntoTheNewVersion) {
  orvi_test::UpdateFeed feed;
  feed.publish("0.8.0", kNewVersion, "修复了一些问题");

  orvi_test::TempDir tmp;
  const stdfs::path app = tmp / "app";
  const stdfs::path exe = app / "orvi-launcher";
  stdfs::create_directories(app);
  stdfs::create_directories(tmp / "run");
  ::chmod((tmp / "run").c_str(), 0700);
  stdfs::copy_file(ORVI_LAUNCHER_EXE, exe);

  proc::Command c;
  c.program = exe.string();
  c.args = {"--browser"};
  c.env = {{"HOME", (tmp / "home").string()},
           {"XDG_RUNTIME_DIR", (tmp / "run").string()},
           {"XDG_DATA_HOME", (tmp / "home" / "data").string()},
           {"XDG_STATE_HOME", (tmp / "home" / "state").string()},
           {"XDG_CACHE_HOME", (tmp / "home" / "cache").string()},
           {"ORVI_BRIDGE_OPEN", "0"},
           {"ORVI_TEST_UPDATE", "installer|" + feed.feed_url() + "|" + feed.key.public_text},
           {"ORVI_TEST_CONNECT_TO", std::string(orvi_test::UpdateFeed::kHost) + ":443:127.0.0.1:" +
                                        std::to_string(feed.server.port())},
           {"ORVI_TEST_CA_FILE", orvi_test::TestCa::shared().ca_file().string()}};
  c.cwd = app;
  c.stdin_mode = proc::Stdio::Null;
  c.stdout_mode = proc::Stdio::Pipe;
  // The launcher's own complaints (a failed restart says why) land in the test's output.
  c.stderr_mode = proc::Stdio::Inherit;
  auto child = proc::spawn(c);
  ASSERT_TRUE(child) << child.error().to_string();

  const auto [base, token] = orvi_test::read_bridge_address(child->stdout_fd(), 30s);
  net::ClientConfig config;
  net::clear_proxies(config);
  auto client = net::HttpClient::build(net::with_user_agent(config)).value();
  auto invoke = [&](const std::string& command, const std::string& args) -> std::pair<int, std::string> {
    net::HttpRequest req;
    req.method = "POST";
    req.url = base + "/invoke/" + command;
    req.headers = {{"X-Orvi-Token", token}, {"Content-Type", "application/json"}};
    req.body = args;
    req.total_timeout = 30s;
    auto resp = client->send(req);
    if (!resp) return {0, resp.error().display()};
    return {resp->status, resp->body};
  };

  EXPECT_EQ(invoke("updates_mode", "{}"), std::make_pair(200, std::string("\"installed\"")));
  EXPECT_EQ(invoke("updates_check", "{}"),
            std::make_pair(200, std::string(R"({"version":"0.8.0","notes":"修复了一些问题"})")));
  // The reply may be lost with the restart; what counts is what follows.
  invoke("updates_install", R"({"version":"0.8.0"})");

  auto ended = child->wait_for(30s);
  ASSERT_TRUE(ended.ok() && ended->has_value()) << "the launcher did not restart";
  EXPECT_EQ((*ended)->code, 0);
  EXPECT_EQ(orvi_test::read_file(exe), kNewVersion);
  EXPECT_EQ(orvi_test::read_file(app / "restarted"), "started --browser\n");
  struct stat st {};
  ASSERT_EQ(::stat(exe.c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
}

}  // namespace
