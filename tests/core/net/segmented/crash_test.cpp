// A segmented download killed with SIGKILL in the middle (a child process of this test binary)
// leaves nothing a later run could take for the finished file; the next run completes it.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "core/net/download/fixture.h"

// Runs the same test binary twice over: the parent test serves a paced file, spawns itself
// filtered to the disabled child test, and kills that process once enough segment bytes are on
// disk. Port, CA file, directory and expected digest reach the child through environment variables
// only. Both processes work in the parent's temporary directory, so the parent can measure the
// child's progress from file sizes and then download over what the child left behind.
extern char** environ;

using namespace dl_test;
using namespace std::chrono_literals;

namespace {

constexpr size_t kSize = 48 * 1048576;

std::string env_or(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string read_all(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

uint64_t segment_bytes(const stdfs::path& dir) {
  uint64_t n = 0;
  std::error_code ec;
  // A directory the child has not created yet sets ec and ends the loop at once, so the count is 0
  // and the parent keeps polling.
  for (auto it = stdfs::directory_iterator(dir, ec); !ec && it != stdfs::directory_iterator(); ++it)
    if (it->path().filename().string().find(".part.s") != std::string::npos) n += it->file_size(ec);
  return n;
}

}  // namespace

// Run only as the child of the test below: downloads the file the parent names, until killed.
TEST(SegmentedCrash, DISABLED_Child) {
  const std::string port = env_or("ORVI_CRASH_PORT");
  // Without a parent there is no port, so running disabled tests by hand skips here instead of
  // failing.
  if (port.empty()) GTEST_SKIP();
  NetStateOptions options;
  options.base.connect_to.push_back({kHost, 443, "127.0.0.1", static_cast<uint16_t>(std::stoi(port))});
  options.base.extra_ca_pem = read_all(env_or("ORVI_CRASH_CA"));
  options.metered_probe = [] { return false; };
  options.mountinfo = "/nonexistent";
  const stdfs::path dir = env_or("ORVI_CRASH_DIR");
  auto watch = std::make_shared<ProxyWatch>(SystemProxy{}, system_clock());
  auto net = NetState::init(watch, {config::ProxyMode::Direct}, dir / "data", dir / "game", options);
  ASSERT_TRUE(net.ok());
  DownloadContext ctx;
  ctx.net = *net;
  DownloadItem item;
  item.urls = {std::string("https://") + kHost + "/k.jar"};
  // Must be the path the parent gets from e.target("k.jar"), because the parent polls that
  // directory for segment files.
  item.path = dir / "game" / "k.jar";
  item.sha1 = env_or("ORVI_CRASH_SHA1");
  item.size = kSize;
  (void)download_all({item}, ctx, {}, {});
}

TEST(SegmentedCrash, AKilledDownloadLeavesNoTargetAndTheNextRunFinishesIt) {
  Engine e;
  const std::string body = orvi_test::file_bytes(kSize, 17);
  orvi_test::FakeResponse paced;
  paced.body = body;
  paced.ranges = true;
  paced.chunk_size = 64 * 1024;  // slow enough that a loaded machine still sees it mid-way
  // At 64 KiB per 40 ms one response carries about 1.6 MiB/s, so even a single connection reaches
  // the 16 MiB kill threshold in roughly 10 s, well inside the 60 s limit.
  paced.chunk_delay = 40ms;
  e.server.route("/k.jar", paced);
  const stdfs::path ca = e.tmp.path() / "ca.pem";
  std::ofstream(ca) << orvi_test::TestCa::shared().ca_pem();

  const std::string exe = stdfs::read_symlink("/proc/self/exe").string();
  std::vector<std::string> args = {exe, "--gtest_filter=SegmentedCrash.DISABLED_Child", "--gtest_also_run_disabled_tests"};
  std::vector<std::string> env;
  for (char** p = environ; *p; ++p) env.emplace_back(*p);
  env.push_back("ORVI_CRASH_PORT=" + std::to_string(e.server.port()));
  env.push_back("ORVI_CRASH_CA=" + ca.string());
  env.push_back("ORVI_CRASH_DIR=" + e.tmp.path().string());
  env.push_back("ORVI_CRASH_SHA1=" + orvi_test::sha1_hex(body));
  // The pointers borrow the strings' buffers, so args and env must stay unchanged until
  // posix_spawn returns; the closing null ends the list.
  auto ptrs = [](std::vector<std::string>& v) {
    std::vector<char*> out;
    for (auto& s : v) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
  };
  auto argv = ptrs(args), envp = ptrs(env);
  pid_t child = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const stdfs::path child_out = e.tmp.path() / "child.log";
  // Only stdout goes to the log, which the early-exit message below prints.
  posix_spawn_file_actions_addopen(&actions, 1, child_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_EQ(posix_spawn(&child, exe.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);

  // Kill it once a good part of the file sits in segment files.
  const auto limit = std::chrono::steady_clock::now() + 60s;
  while (segment_bytes(e.target("")) < kSize / 3 && std::chrono::steady_clock::now() < limit) {
    int status = 0;
    // With WNOHANG, 0 means the child is still running; its pid would mean it finished or failed
    // before the kill.
    ASSERT_EQ(waitpid(child, &status, WNOHANG), 0) << "the child ended early:\n" << read_all(child_out);
    std::this_thread::sleep_for(5ms);
  }
  ::kill(child, SIGKILL);
  int status = 0;
  // Reaps the child, so nothing writes to the directory during the checks and the second run.
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_GT(segment_bytes(e.target("")), 0u);
  EXPECT_FALSE(stdfs::exists(e.target("k.jar")));

  e.server.route("/k.jar", orvi_test::serve_file(body));
  DownloadContext ctx = e.context();
  ctx.hooks = std::make_shared<EngineHooks>(standard_engine_hooks());
  auto r = e.run({e.item("/k.jar", body)}, ctx);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(read_all(e.target("k.jar")), body);
  EXPECT_EQ(files_under(e.target("")), std::vector<std::string>{"k.jar"});
}
