// The account commands in the real program: the launcher starts in installed mode with private
// folders, its test seams send the sign-in's host names to the loopback fakes and trust their CA,
// and "xdg-open" is a fake browser that follows the authorize address and posts the callback. The
// test calls the launcher over its browser bridge like the page does. The vault is the Secret
// Service of the test run (scripts/with-keyring), which the test reads directly.
#include "orvi_test_paths.h"
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <tuple>

#include "core/net/client_pool.h"
#include "fakes/signin_services.h"
#include "fakes/test_ca.h"
#include "platform/credentials.h"
#include "platform/process.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"

namespace stdfs = std::filesystem;
namespace net = launcher_core::net;
namespace proc = launcher_platform::process;
using namespace std::chrono_literals;

namespace {

// Runs one launcher process in its own temporary folder and sends commands to its bridge. The
// constructor returns once the launcher has announced its address and token on standard output, so
// invoke can be used straight away. The destructor asks it to end and kills it if it does not.
class InstalledLauncher {
 public:
  explicit InstalledLauncher(std::vector<std::pair<std::string, std::string>> extra_env) {
    // The mode is set separately because create_directories leaves it to the umask, and a runtime
    // folder must be closed to other users.
    stdfs::create_directories(tmp_ / "run");
    ::chmod((tmp_ / "run").c_str(), 0700);
    stdfs::create_directories(tmp_ / "bin");
    stdfs::copy_file(stdfs::path(ORVI_FIXTURES_DIR) / "auth" / "fake-browser.py", tmp_ / "bin" / "xdg-open");
    // The script needs its execute bit, or a search of PATH would pass over it.
    stdfs::permissions(tmp_ / "bin" / "xdg-open", stdfs::perms::owner_all);
    const char* path = std::getenv("PATH");
    proc::Command c;
    c.program = ORVI_LAUNCHER_EXE;
    // The temporary bin folder comes first in PATH, so a lookup of xdg-open finds the fake browser
    // before a real one, while the rest of PATH still serves other programs. Home, data, state and
    // cache all lie under the temporary folder, away from the user's own.
    c.env = {{"HOME", (tmp_ / "home").string()},
             {"XDG_RUNTIME_DIR", (tmp_ / "run").string()},
             {"XDG_DATA_HOME", (tmp_ / "home" / "data").string()},
             {"XDG_STATE_HOME", (tmp_ / "home" / "state").string()},
             {"XDG_CACHE_HOME", (tmp_ / "home" / "cache").string()},
             {"PATH", (tmp_ / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")},
             {"ORVI_FAKE_BROWSER_LOG", (tmp_ / "browser.log").string()},
             {"ORVI_BRIDGE_OPEN", "0"}};
    for (auto& e : extra_env) c.env.push_back(std::move(e));
    c.cwd = tmp_.path();
    c.stdin_mode = proc::Stdio::Null;
    // Standard output is the one stream piped, because the bridge address and token are read from
    // it below.
    c.stdout_mode = proc::Stdio::Pipe;
    c.stderr_mode = proc::Stdio::Null;
    auto child = proc::spawn(c);
    if (!child) throw std::runtime_error(child.error().to_string());
    // From here child_ owns the process: if a later step of the constructor throws, this class's
    // destructor does not run, but the handle's does and kills the launcher.
    child_.emplace(std::move(child).value());
    std::tie(base_, token_) = orvi_test::read_bridge_address(child_->stdout_fd(), 30s);
    net::ClientConfig config = net::base_client_builder();
    // Without this, proxy settings of the test environment could divert the requests to the
    // bridge.
    net::clear_proxies(config);
    client_ = net::HttpClient::build(config).value();
  }
  ~InstalledLauncher() {
    ::kill(child_->pid(), SIGTERM);
    auto ended = child_->wait_for(15s);
    // Covers both a failed wait and a launcher still running after 15 seconds.
    if (!ended.ok() || !*ended) (void)child_->kill();  // best effort on the way out; the handle reaps it
  }
  std::pair<int, nlohmann::json> invoke(std::string_view command, std::string args = "{}") {
    net::HttpRequest req;
    req.method = "POST";
    req.url = base_ + "/invoke/" + std::string(command);
    req.headers = {{"X-Orvi-Token", token_}, {"Content-Type", "application/json"}};
    req.body = std::move(args);
    // A sign-in answers only after the whole browser round trip, so the limit is generous.
    req.total_timeout = 90s;
    auto resp = client_->send(req);
    // Status 0 stands for a request that got no HTTP answer; the error text takes the body's
    // place, so a failed assertion prints it.
    if (!resp) return {0, resp.error().display()};
    // With exceptions off, a body that is not JSON gives a discarded value instead of throwing.
    return {resp->status, nlohmann::json::parse(resp->body, nullptr, false)};
  }
  std::string browser_log() const {
    return stdfs::exists(tmp_ / "browser.log") ? orvi_test::read_file(tmp_ / "browser.log") : "";
  }

 private:
  // Declared first and so destroyed last: the folder outlives the child that works in it.
  orvi_test::TempDir tmp_;
  std::optional<proc::Child> child_;
  std::string base_;
  std::string token_;
  net::ClientHandle client_;
};

// A failed read and a missing entry both come back as nullopt.
std::optional<std::string> vault_entry(const std::string& id) {
  auto r = launcher_platform::credentials::read("Orvi Launcher", "microsoft:" + id);
  return r ? r.value() : std::nullopt;
}

}  // namespace

// Signs in two accounts, switches back to the first, then removes both, comparing the launcher's
// answers with the vault after sign-in and after each removal. The order matters: the first
// account must be the selected one when it is removed, so that the selection has to move.
TEST(AccountsBridge, SignInSelectAndRemoveInTheRunningProgram) {
  if (!ORVI_LAUNCHER_HAS_TEST_SEAMS) GTEST_SKIP() << "the launcher of this build has no test seams";
  std::string why;
  const bool keyring = launcher_platform::credentials::available(&why);
  const char* required = std::getenv("ORVI_REQUIRE_SECRET_SERVICE");
  if (!keyring) {
    // With the variable set to exactly "1" a missing Secret Service fails the test; otherwise the
    // test is skipped.
    ASSERT_FALSE(required && std::string(required) == "1") << "no Secret Service in a run that needs one: " << why;
    GTEST_SKIP() << "no Secret Service on this session bus (run under scripts/with-keyring)";
  }
  // Constructed before the launcher and so destroyed after it: the fake services stay up until the
  // launcher has ended.
  orvi_test::FakeSignInServices fakes(ORVI_TEST_MSA_CLIENT_ID);
  InstalledLauncher launcher({{"ORVI_TEST_CA_FILE", orvi_test::TestCa::shared().ca_file().string()},
                              {"ORVI_TEST_CONNECT_TO", fakes.connect_to_env()}});

  auto [status, state] = launcher.invoke("accounts_microsoft_login");
  ASSERT_EQ(status, 200) << state.dump() << "\nbrowser: " << launcher.browser_log();
  ASSERT_EQ(state["accounts"].size(), 1u) << state.dump();
  const std::string first = state["selected"];
  EXPECT_EQ(state["security"]["credentialStore"], "secretService");
  EXPECT_EQ(vault_entry(first), fakes.refresh_token());

  // A different profile makes the next sign-in add a second account rather than renew the first.
  fakes.set_profile("00000000000040008000000000000003", "Second");
  auto [status2, state2] = launcher.invoke("accounts_microsoft_login");
  ASSERT_EQ(status2, 200) << state2.dump() << "\nbrowser: " << launcher.browser_log();
  const std::string second = state2["selected"];
  ASSERT_NE(first, second);

  auto [listed, list] = launcher.invoke("accounts_list");
  ASSERT_EQ(listed, 200);
  EXPECT_EQ(list["accounts"].size(), 2u);
  // The second sign-in left its own account selected, so the first is chosen again before its
  // removal.
  EXPECT_EQ(launcher.invoke("accounts_select", nlohmann::json{{"accountId", first}}.dump()).first, 200);
  EXPECT_EQ(launcher.invoke("accounts_list").second["selected"], first);

  auto [removed, after] = launcher.invoke("accounts_remove", nlohmann::json{{"accountId", first}}.dump());
  ASSERT_EQ(removed, 200) << after.dump();
  EXPECT_EQ(after["accounts"].size(), 1u);
  // Removing the selected account passes the selection to the one that remains.
  EXPECT_EQ(after["selected"], second);
  EXPECT_FALSE(vault_entry(first));  // the token is gone from the vault
  EXPECT_TRUE(vault_entry(second));
  // Removing the last account must succeed too, and it leaves neither of the test's tokens in the
  // keyring.
  EXPECT_EQ(launcher.invoke("accounts_remove", nlohmann::json{{"accountId", second}}.dump()).first, 200);
  EXPECT_FALSE(vault_entry(second));
}
