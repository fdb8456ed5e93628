// The real launcher started as an ordinary user under a real process limit (RLIMIT_NPROC counts
// every thread of the user): whatever the limit, a start either serves or ends by itself with its
// clean refusal, within a bound, and a SIGTERM ends one that serves. Never a hang, another signal
// or a sanitizer report.
#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/net/client_pool.h"
#include "core/net/http_client.h"
#include "fakes/http_server.h"
#include "fakes/test_ca.h"
#include "orvi_test_paths.h"
#include "platform/process.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"
#include "support/version_fixtures.h"

namespace {

namespace stdfs = std::filesystem;
namespace proc = launcher_platform::process;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A user id no process of this machine runs as, so its count of threads is the launcher's alone.
std::optional<unsigned> unused_uid() {
  for (unsigned uid = 61000 + static_cast<unsigned>(::getpid() % 3000); uid < 65000; uid += 7) {
    bool taken = false;
    if (DIR* d = ::opendir("/proc")) {
      while (dirent* e = ::readdir(d)) {
        struct stat st {};
        const std::string p = std::string("/proc/") + e->d_name;
        if (e->d_name[0] >= '0' && e->d_name[0] <= '9' && ::stat(p.c_str(), &st) == 0 && st.st_uid == uid) taken = true;
      }
      ::closedir(d);
    }
    if (!taken) return uid;
  }
  return std::nullopt;
}

void chown_tree(const stdfs::path& root, unsigned uid) {
  (void)::chown(root.c_str(), uid, uid);
  for (const auto& e : stdfs::recursive_directory_iterator(root)) (void)::lchown(e.path().c_str(), uid, uid);
}

// A portable launcher's folder that `uid` owns.
void prepare_folder(const orvi_test::TempDir& tmp, unsigned uid) {
  stdfs::create_directories(tmp / "app" / "OrviData");
  stdfs::create_directories(tmp / "home" / "data");
  stdfs::create_directories(tmp / "run");
  ::chmod((tmp / "run").c_str(), 0700);
  stdfs::copy_file(ORVI_LAUNCHER_EXE, tmp / "app" / "orvi-launcher");
  orvi_test::write_file(tmp / "app" / "Orvi.portable", "");
  chown_tree(tmp.path(), uid);
}

// The command that starts the launcher in `dir` as `uid` (under RLIMIT_NPROC `limit` when given).
proc::Command launcher_as(const stdfs::path& dir, unsigned uid, std::optional<int> limit) {
  proc::Command c;
  c.program = "setpriv";
  const std::string id = std::to_string(uid);
  c.args = {"--reuid=" + id, "--regid=" + id, "--clear-groups"};
  if (limit) {
    for (std::string a : {std::string("prlimit"), "--nproc=" + std::to_string(*limit) + ":" + std::to_string(*limit),
                          std::string("--")})
      c.args.push_back(a);
  }
  c.args.push_back((dir / "app" / "orvi-launcher").string());
  c.args.push_back("--browser");
  c.env = {{"HOME", (dir / "home").string()},
           {"XDG_RUNTIME_DIR", (dir / "run").string()},
           {"XDG_DATA_HOME", (dir / "home" / "data").string()},
           {"XDG_STATE_HOME", (dir / "home" / "state").string()},
           {"ORVI_BRIDGE_OPEN", "0"}};
  c.cwd = dir / "app";
  c.stdin_mode = proc::Stdio::Null;
  c.stdout_mode = proc::Stdio::Pipe;
  c.stderr_mode = proc::Stdio::Pipe;
  return c;
}

struct Start {
  bool served = false;                  // printed its bridge's address
  std::optional<proc::ExitStatus> end;  // none: still running at the bound (killed)
  std::string output;                   // standard output and error together
};

// One start of the launcher in `dir` as `uid` under RLIMIT_NPROC `limit`; one that serves gets a
// SIGTERM at once. Each wait is bounded by `bound`.
Start start_under_limit(const stdfs::path& dir, unsigned uid, int limit, std::chrono::seconds bound) {
  const proc::Command c = launcher_as(dir, uid, limit);
  Start start;
  auto child = proc::spawn(c);
  if (!child) {
    start.output = child.error().to_string();
    return start;
  }
  std::vector<int> fds{child->take_stdout(), child->take_stderr()};
  auto deadline = Clock::now() + bound;
  bool termed = false;
  while (Clock::now() < deadline && (fds[0] >= 0 || fds[1] >= 0)) {
    std::vector<pollfd> polled;
    for (int fd : fds)
      if (fd >= 0) polled.push_back({fd, POLLIN, 0});
    if (::poll(polled.data(), polled.size(), 100) <= 0) continue;
    for (const auto& p : polled) {
      if (p.revents == 0) continue;
      char buf[4096];
      const ssize_t n = ::read(p.fd, buf, sizeof buf);
      if (n > 0) {
        start.output.append(buf, static_cast<size_t>(n));
        continue;
      }
      ::close(p.fd);
      for (int& fd : fds)
        if (fd == p.fd) fd = -1;
    }
    if (!termed && start.output.find("/#token=") != std::string::npos) {
      start.served = true;
      termed = true;
      ::kill(child->pid(), SIGTERM);
      deadline = Clock::now() + bound;
    }
  }
  for (int fd : fds)
    if (fd >= 0) ::close(fd);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  auto ended = child->wait_for(std::max(left, std::chrono::milliseconds(200)));
  if (ended.ok() && *ended) start.end = **ended;
  else (void)child->kill();
  return start;
}

bool has(const std::string& text, std::string_view piece) { return text.find(piece) != std::string::npos; }

TEST(ProcessLimitStart, EveryLimitServesOrEndsByItselfWithItsRefusal) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to start the launcher as another user";
  if (!proc::find_in_path("setpriv") || !proc::find_in_path("prlimit")) GTEST_SKIP() << "no setpriv or prlimit";
  const auto uid = unused_uid();
  ASSERT_TRUE(uid) << "no free user id";
  orvi_test::TempDir tmp;
  prepare_folder(tmp, *uid);

  // 2 leaves room for no thread but the first; from about 15 on the launcher serves.
  for (int limit = 2; limit <= 16; ++limit) {
    SCOPED_TRACE("RLIMIT_NPROC " + std::to_string(limit));
    const auto from = Clock::now();
    const Start start = start_under_limit(tmp.path(), *uid, limit, 15s);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from).count();
    ASSERT_TRUE(start.end) << "still running after 15 s (killed)\n" << start.output;
    EXPECT_FALSE(has(start.output, "Sanitizer")) << start.output;
    EXPECT_FALSE(has(start.output, "free(): ")) << start.output;
    const auto& end = *start.end;
    if (start.served) {
      EXPECT_EQ(end.code, std::optional<int>(0)) << start.output;
    } else if (end.code) {
      EXPECT_EQ(*end.code, 1) << start.output;
      EXPECT_TRUE(has(start.output, "启动器无法运行：无法启动新线程")) << start.output;
    } else {
      // A signal only where the system's own pieces refuse at the very start: the configuration
      // thread's fatal error, or GLib's refusal of its first threads.
      ASSERT_TRUE(end.signal);
      const bool config_thread = *end.signal == SIGABRT && has(start.output, "unable to create thread with 8MiB stack");
      const bool glib = limit <= 5 && (*end.signal == SIGTRAP || *end.signal == SIGABRT) && has(start.output, "GLib");
      EXPECT_TRUE(config_thread || glib) << "signal " << *end.signal << "\n" << start.output;
    }
    std::printf("RLIMIT_NPROC %d: %s in %lld ms\n", limit,
                start.served ? "served" : (end.code ? "exit " + std::to_string(*end.code) : "signal " + std::to_string(end.signal.value_or(0))).c_str(),
                static_cast<long long>(took));
  }
}


// The process's threads (every task of `pid`).
size_t tasks_of(int pid) {
  size_t n = 0;
  for (const auto& e : stdfs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) n += e.is_directory();
  return n;
}

// Sets the soft RLIMIT_NPROC of `pid` (a process of `uid`) to `soft`. As that user: changing another
// user's limits takes CAP_SYS_RESOURCE, which a container's root may lack; the hard limit stays, so
// the user can raise the soft one again.
bool set_soft_limit(int pid, unsigned uid, const std::string& soft) {
  proc::Command c;
  c.program = "setpriv";
  const std::string id = std::to_string(uid);
  c.args = {"--reuid=" + id, "--regid=" + id, "--clear-groups", "prlimit", "--pid", std::to_string(pid),
            "--nproc=" + soft + ":"};
  auto run = proc::run(c);
  return run && run->status.success();
}

// The hard RLIMIT_NPROC the launcher inherits from this test.
std::string inherited_hard_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NPROC, &limit) != 0 || limit.rlim_max == RLIM_INFINITY) return "unlimited";
  return std::to_string(limit.rlim_max);
}

}  // namespace

// The run's first downloads meet a process limit that leaves a few threads: the creation ends, in
// failure or done, and once the limit is lifted the next creation works; SIGTERM still ends it.
TEST(ProcessLimitStart, ACreationNearTheLimitEndsAndTheNextOneAfterItWorks) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to start the launcher as another user";
  if (!proc::find_in_path("setpriv") || !proc::find_in_path("prlimit")) GTEST_SKIP() << "no setpriv or prlimit";
  if (!stdfs::exists("/usr/lib/jvm")) GTEST_SKIP() << "no Java installed on this computer";
  const auto uid = unused_uid();
  ASSERT_TRUE(uid) << "no free user id";
  const auto& fixtures = orvi_test::version_fixtures();
  auto server = fixtures.serve();
  orvi_test::TempDir tmp;
  // The test authority, readable by the launcher's user.
  stdfs::copy_file(orvi_test::TestCa::shared().ca_file(), tmp / "ca.pem");
  prepare_folder(tmp, *uid);
  proc::Command c = launcher_as(tmp.path(), *uid, std::nullopt);
  for (auto [name, value] : orvi_test::seams_to_fake(orvi_test::fixture_hosts(), server->port()))
    c.env.emplace_back(name, name == "ORVI_TEST_CA_FILE" ? (tmp / "ca.pem").string() : value);
  c.stderr_mode = proc::Stdio::Null;
  auto child = proc::spawn(c);
  ASSERT_TRUE(child) << child.error().to_string();
  const auto [base, token] = orvi_test::read_bridge_address(child->stdout_fd(), 30s);
  launcher_core::net::ClientConfig config = launcher_core::net::base_client_builder();
  launcher_core::net::clear_proxies(config);
  auto client = launcher_core::net::HttpClient::build(config).value();
  auto invoke = [&](const std::string& command, const nlohmann::json& args) {
    launcher_core::net::HttpRequest req;
    req.method = "POST";
    req.url = base + "/invoke/" + command;
    req.headers = {{"X-Orvi-Token", token}, {"Content-Type", "application/json"}};
    req.body = args.dump();
    req.total_timeout = 20s;
    auto resp = client->send(req);
    return resp && resp->status == 200 ? nlohmann::json::parse(resp->body, nullptr, false) : nlohmann::json();
  };
  auto job_end = [&](const std::string& id, std::chrono::seconds within) {
    const auto deadline = Clock::now() + within;
    while (Clock::now() < deadline) {
      for (const auto& job : invoke("jobs_history", nlohmann::json::object()))
        if (job.value("id", "") == id && job.value("state", "") != "running") return job.value("state", "");
      std::this_thread::sleep_for(100ms);
    }
    return std::string("still running");
  };

  const int pid = static_cast<int>(child->pid());
  const size_t running = tasks_of(pid);
  ASSERT_TRUE(set_soft_limit(pid, *uid, std::to_string(running + 3)));
  const auto first = invoke("instances_create", {{"name", "First"}, {"gameVersion", orvi_test::kModernId}});
  ASSERT_TRUE(first.is_string()) << first.dump();
  const std::string first_end = job_end(first.get<std::string>(), 60s);
  EXPECT_TRUE(first_end == "failed" || first_end == "succeeded") << first_end;

  ASSERT_TRUE(set_soft_limit(pid, *uid, inherited_hard_limit()));
  const auto second = invoke("instances_create", {{"name", "Second"}, {"gameVersion", orvi_test::kModernId}});
  ASSERT_TRUE(second.is_string()) << second.dump();
  EXPECT_EQ(job_end(second.get<std::string>(), 60s), "succeeded");

  ::kill(pid, SIGTERM);
  auto ended = child->wait_for(15s);
  ASSERT_TRUE(ended.ok() && *ended) << "SIGTERM did not end it in 15 s";
  EXPECT_EQ((*ended)->code, std::optional<int>(0));
}
