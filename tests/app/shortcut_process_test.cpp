// The real executable in installed mode: a start from a shortcut waits for shortcut_take, and a
// shortcut opened while it runs (a second start with --play) reaches the page as "shortcut-play".
#include <poll.h>
#include "orvi_test_paths.h"
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "base/asio.h"
#include "platform/process.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;
namespace asio = boost::asio;
namespace proc = launcher_platform::process;
using asio::ip::tcp;
using namespace std::chrono_literals;

// Takes only what the pipe already holds: the zero poll timeout means output written later is
// missed. A negative descriptor skips the loop and gives back `acc` unchanged.
std::string drain(int fd, std::string& acc) {
  char buf[4096];
  pollfd p{fd, POLLIN, 0};
  while (fd >= 0 && ::poll(&p, 1, 0) > 0) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // At end of file poll keeps reporting the descriptor as ready, so without this break the loop
    // would never end.
    if (n <= 0) break;
    acc.append(buf, size_t(n));
  }
  return acc;
}

// Every start from one sandbox runs the same copied program with the same folders, which is what
// lets a second start meet the first. `tmp` has to stay the first member, because `exe` and `home`
// are built from it.
struct Sandbox {
  orvi_test::TempDir tmp;
  stdfs::path exe = tmp / "app/orvi-launcher";
  stdfs::path home = tmp / "home";
  Sandbox() {
    stdfs::create_directories(tmp / "app");
    // The runtime folder is made private to its owner, as the XDG convention requires of it.
    stdfs::create_directories(tmp / "run");
    ::chmod((tmp / "run").c_str(), 0700);
    stdfs::copy_file(ORVI_LAUNCHER_EXE, exe);
    stdfs::permissions(exe, stdfs::perms::owner_all);
  }
  proc::Child start(std::vector<std::string> args) {
    proc::Command c;
    c.program = exe.string();
    c.args = std::move(args);
    c.env = {{"HOME", home.string()},
             {"ORVI_BRIDGE_OPEN", "0"},
             {"XDG_RUNTIME_DIR", (tmp / "run").string()},
             {"XDG_DATA_HOME", (home / "data").string()},
             {"XDG_STATE_HOME", (home / "state").string()},
             {"XDG_CACHE_HOME", (home / "cache").string()}};
    c.cwd = tmp / "app";
    c.stdin_mode = proc::Stdio::Null;
    c.stdout_mode = proc::Stdio::Pipe;
    c.stderr_mode = proc::Stdio::Pipe;
    auto child = proc::spawn(c);
    if (!child) throw std::runtime_error(child.error().to_string());
    return std::move(child).value();
  }
};

// Returns at once if `have` already holds the needle. After ten seconds, or when the connection
// ends, it returns whatever came in, so callers must check the text themselves. Bytes read past
// the needle stay in `have` for the next call.
std::string read_until(tcp::socket& sock, std::string& have, const std::string& needle) {
  // A blocking read could wait past the deadline, which is only looked at between reads.
  sock.non_blocking(true);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (have.find(needle) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    char buf[1024];
    boost::system::error_code ec;
    const auto n = sock.read_some(asio::buffer(buf), ec);
    if (ec == asio::error::would_block) {
      std::this_thread::sleep_for(5ms);
      continue;
    }
    if (ec) break;
    have.append(buf, n);
  }
  return have;
}

TEST(ShortcutProcess, StartAndSecondStartReachThePage) {
  Sandbox sb;
  auto first = sb.start({"--play", "first-id"});
  std::string err;
  std::string base, token;
  try {
    std::tie(base, token) = orvi_test::read_bridge_address(first.stdout_fd(), 20s);
  } catch (const std::exception& e) {
    FAIL() << e.what() << drain(first.stderr_fd(), err);
  }
  const std::string host = base.substr(std::string_view("http://").size());
  const auto colon = host.rfind(':');

  asio::io_context io;
  tcp::socket events(io);
  events.connect(tcp::endpoint(asio::ip::make_address(host.substr(0, colon)), uint16_t(std::stoi(host.substr(colon + 1)))));
  asio::write(events, asio::buffer("GET /events?token=" + token + " HTTP/1.1\r\nHost: " + host +
                                   "\r\nAccept: text/event-stream\r\n\r\n"));
  std::string stream;
  // A line that begins with a colon is a comment in an event stream; seeing it shows the stream is
  // open before anything else is asked.
  read_until(events, stream, ": connected\n\n");

  // The page takes the start that launched the program.
  tcp::socket call(io);
  call.connect(events.remote_endpoint());
  // Closing the connection after the answer is what lets the read below finish; the length of 2 is
  // the body "{}".
  asio::write(call, asio::buffer("POST /invoke/shortcut_take HTTP/1.1\r\nHost: " + host + "\r\nX-Orvi-Token: " + token +
                                 "\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}"));
  std::string reply;
  boost::system::error_code ec;
  // Reading runs until the other side closes, which arrives as an end-of-file error; without `ec`
  // it would be thrown.
  asio::read(call, asio::dynamic_buffer(reply), ec);
  EXPECT_NE(reply.find(R"({"instanceId":"first-id","world":null})"), std::string::npos) << reply;

  // A shortcut opened now: the second start hands over and ends; the page gets the event.
  auto second = sb.start({"--play", "second-id", "--world", "My World"});
  auto ended = second.wait_for(20s);
  // The wait must have worked and also hold an exit result, or the next line would have nothing to
  // read.
  ASSERT_TRUE(ended.ok() && *ended);
  EXPECT_EQ((*ended)->code, 0);
  read_until(events, stream, "event: shortcut-play\n");
  EXPECT_NE(stream.find("event: shortcut-play\ndata: {\"instanceId\":\"second-id\",\"world\":\"My World\"}\n\n"),
            std::string::npos)
      << stream;

  ::kill(first.pid(), SIGINT);
  // Only the end of the program within ten seconds is checked, not its exit code.
  auto done = first.wait_for(10s);
  ASSERT_TRUE(done.ok() && *done);
}

}  // namespace
