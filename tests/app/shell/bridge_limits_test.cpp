// The browser bridge under hostile or broken clients: checks on the header before any body is
// read, the limits of header, body and connections, bodies that are not JSON, a page that stops
// reading its events, and a process out of descriptors.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "app/shell/bridge.h"
#include "app/shell/bridge_sink.h"
#include "app/log_capture.h"
#include "base/asio.h"

namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace launcher_app::shell;
using namespace std::chrono_literals;

// Echoes its arguments; "hold" is never answered while the test runs (a command stuck on the disk).
class EchoGateway : public CommandGateway {
 public:
  void invoke(std::string name, std::string args, Reply reply) override {
    ++calls;
    if (name == "hold") {
      std::lock_guard lock(mu);
      held.push_back(std::move(reply));
      ++held_count;
      return;
    }
    reply({InvokeReply::Kind::Ok, args});
  }
  std::atomic<int> calls{0};
  std::atomic<int> held_count{0};
  std::mutex mu;  // guards: held
  std::vector<Reply> held;
};

// A raw client: writes bytes, reads what comes back until the peer closes or `limit` passes.
class Raw {
 public:
  explicit Raw(std::uint16_t port) : sock_(ioc_) {
    sock_.connect(tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), port));
  }
  void send(const std::string& bytes) {
    boost::system::error_code ec;
    sock_.non_blocking(false, ec);
    net::write(sock_, net::buffer(bytes), ec);
  }
  // Everything read until the connection ends, `needle` arrives, or `limit` passes.
  std::string read(std::chrono::milliseconds limit = 3000ms, const std::string& needle = "") {
    sock_.non_blocking(true);
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      char buf[4096];
      boost::system::error_code ec;
      const auto n = sock_.read_some(net::buffer(buf), ec);
      if (ec == net::error::would_block) {
        if (!needle.empty() && got_.find(needle) != std::string::npos) break;
        std::this_thread::sleep_for(2ms);
        continue;
      }
      if (ec) {
        closed_ = true;
        break;
      }
      got_.append(buf, n);
    }
    return got_;
  }
  bool closed() const { return closed_; }
  tcp::socket& socket() { return sock_; }

 private:
  net::io_context ioc_;
  tcp::socket sock_;
  std::string got_;
  bool closed_ = false;
};

class BridgeLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    BridgeOptions o;
    o.gateway = &gateway;
    o.header_timeout = 300ms;
    auto started = BridgeServer::start(std::move(o));
    ASSERT_TRUE(started.ok()) << started.error();
    bridge = std::move(started).value();
    host = "127.0.0.1:" + std::to_string(bridge->port());
  }
  std::string post_head(const std::string& name, const std::string& token, size_t length,
                        const std::string& host_value = "") {
    return "POST /invoke/" + name + " HTTP/1.1\r\nHost: " + (host_value.empty() ? host : host_value) +
           "\r\nX-Orvi-Token: " + token + "\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(length) + "\r\n\r\n";
  }
  EchoGateway gateway;
  std::unique_ptr<BridgeServer> bridge;
  std::string host;
};

// A refused request is answered on its header alone: no byte of the announced 32 MiB is sent.
TEST_F(BridgeLimits, RefusesOnTheHeaderBeforeReadingTheBody) {
  struct Case {
    const char* what;
    std::string head;
    const char* status;
  } cases[] = {
      {"no token", post_head("echo", "", 32u << 20), "HTTP/1.1 401"},
      {"wrong token", post_head("echo", std::string(64, '0'), 32u << 20), "HTTP/1.1 401"},
      {"foreign host", post_head("echo", bridge->token(), 32u << 20, "evil.example"), "HTTP/1.1 403"},
      {"body over the limit", post_head("echo", bridge->token(), (32u << 20) + 1), "HTTP/1.1 413"},
      {"body on a page address",
       "GET / HTTP/1.1\r\nHost: " + host + "\r\nContent-Length: 1000000\r\n\r\n", "HTTP/1.1 413"},
      {"header over 16 KiB",
       "GET / HTTP/1.1\r\nHost: " + host + "\r\nX-Pad: " + std::string(20000, 'p') + "\r\n\r\n", "HTTP/1.1 431"},
  };
  for (const auto& c : cases) {
    Raw raw(bridge->port());
    raw.send(c.head);
    // The read ends when the bridge closes; the limit only matters on a busy machine.
    const std::string got = raw.read(10000ms);
    EXPECT_TRUE(got.starts_with(c.status)) << c.what << ": " << got.substr(0, 60);
    EXPECT_TRUE(raw.closed()) << c.what;
  }
  EXPECT_EQ(gateway.calls.load(), 0);

  // A chunked body past the limit is cut off while it arrives.
  Raw chunked(bridge->port());
  chunked.send("POST /invoke/echo HTTP/1.1\r\nHost: " + host + "\r\nX-Orvi-Token: " + bridge->token() +
               "\r\nTransfer-Encoding: chunked\r\n\r\n");
  const std::string chunk(64u << 10, ' ');
  std::ostringstream size;
  size << std::hex << chunk.size();
  for (int i = 0; i < 520 && !chunked.closed(); ++i) {
    chunked.send(size.str() + "\r\n" + chunk + "\r\n");
    chunked.read(1ms);
  }
  const std::string answer = chunked.read(10000ms);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 413")) << answer.substr(0, 80) << " closed=" << chunked.closed();
  EXPECT_EQ(gateway.calls.load(), 0);
}

TEST_F(BridgeLimits, SlowHeadersAndTooManyConnectionsAreCut) {
  // A header that never ends is cut after the header time.
  Raw slow(bridge->port());
  slow.send("GET / HTTP/1.1\r\nHost: " + host + "\r\n");
  slow.read(2000ms);
  EXPECT_TRUE(slow.closed());

  // 64 connections that say nothing hold every place: the page's next connection is served, and
  // the oldest silent one is closed to make room.
  std::vector<std::unique_ptr<Raw>> held;
  for (int i = 0; i < 64; ++i) held.push_back(std::make_unique<Raw>(bridge->port()));
  std::this_thread::sleep_for(50ms);
  Raw page(bridge->port());
  page.send(post_head("echo", bridge->token(), 2) + "{}");
  EXPECT_TRUE(page.read(2000ms, "{}").starts_with("HTTP/1.1 200")) << page.read(1ms);
  held.front()->read(2000ms);
  EXPECT_TRUE(held.front()->closed());
  held.clear();
}

// Commands that never answer do not take the bridge's places with them: a client that gives up and
// hangs up frees its place at once, so after more of them than there are places the page is served.
TEST_F(BridgeLimits, ClientsThatHangUpOnAStuckCommandLeaveNoPlaceTaken) {
  for (int i = 0; i < 80; ++i) {
    Raw stuck(bridge->port());
    stuck.send(post_head("hold", bridge->token(), 2) + "{}");
    for (int wait = 0; wait < 2000 && gateway.held_count.load() <= i; ++wait) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(gateway.held_count.load(), i + 1);
  }
  Raw page(bridge->port());
  page.send(post_head("echo", bridge->token(), 2) + "{}");
  EXPECT_TRUE(page.read(2000ms, "{}").starts_with("HTTP/1.1 200")) << page.read(1ms);
  // A client that stays gets its answer when the command ends.
  Raw waiting(bridge->port());
  waiting.send(post_head("hold", bridge->token(), 4) + "\"ok\"");
  for (int wait = 0; wait < 2000 && gateway.held_count.load() <= 80; ++wait) std::this_thread::sleep_for(1ms);
  {
    std::lock_guard lock(gateway.mu);
    ASSERT_EQ(gateway.held.size(), 81u);
    gateway.held.back()({InvokeReply::Kind::Ok, "\"done\""});
  }
  EXPECT_TRUE(waiting.read(2000ms, "\"done\"").starts_with("HTTP/1.1 200")) << waiting.read(1ms);
}

TEST_F(BridgeLimits, EventStreamsAreNeverClosedForANewConnection) {
  // 64 event streams (each sent a valid request) hold every place: a 65th connection is closed at
  // once, and a place frees when one goes.
  std::vector<std::unique_ptr<Raw>> streams;
  for (int i = 0; i < 64; ++i) {
    streams.push_back(std::make_unique<Raw>(bridge->port()));
    streams.back()->send("GET /events?token=" + bridge->token() + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
    streams.back()->read(2000ms, ": connected\n\n");
  }
  ASSERT_EQ(bridge->listener_count(), 64u);
  Raw extra(bridge->port());
  extra.read(200ms);
  EXPECT_TRUE(extra.closed());
  streams.pop_back();
  for (int i = 0; i < 100 && bridge->listener_count() == 64u; ++i) std::this_thread::sleep_for(10ms);
  Raw ok(bridge->port());
  ok.send(post_head("echo", bridge->token(), 2) + "{}");
  EXPECT_TRUE(ok.read(2000ms, "{}").starts_with("HTTP/1.1 200")) << ok.read(1ms);
}

TEST_F(BridgeLimits, ABodyThatIsNotJsonIsNamedWithItsPlace) {
  struct Case {
    const char* what;
    std::string body;
    const char* place;
  } cases[] = {
      {"bad UTF-8", "{\"language\":\"\xff\"}", "line 1 column 14"},
      {"trailing junk", "{\"a\":1} x", "line 1 column 9"},
      {"too deep", std::string(200, '[') + std::string(200, ']'), "recursion limit exceeded"},
      {"not JSON at all", "language=en", "line 1 column 1"},
  };
  for (const auto& c : cases) {
    Raw raw(bridge->port());
    raw.send(post_head("echo", bridge->token(), c.body.size()) + c.body);
    const std::string got = raw.read(2000ms, "\"invalid JSON");
    EXPECT_TRUE(got.starts_with("HTTP/1.1 400")) << c.what << ": " << got;
    EXPECT_NE(got.find("\"invalid JSON: "), std::string::npos) << c.what << ": " << got;
    EXPECT_NE(got.find(c.place), std::string::npos) << c.what << ": " << got;
  }
  EXPECT_EQ(gateway.calls.load(), 0);
}

// A page that stops reading is dropped after 4096 waiting events, and that is reported once.
TEST_F(BridgeLimits, APageThatStopsReadingIsDroppedAndReported) {
  Raw page(bridge->port());
  const int small = 4096;
  ::setsockopt(page.socket().native_handle(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  page.send("GET /events?token=" + bridge->token() + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
  page.read(2000ms, ": connected\n\n");
  ASSERT_EQ(bridge->listener_count(), 1u);

  // Through the program's own path: emitter, bridge sink, bridge.
  auto sink = std::make_shared<BridgeSink>();
  sink->attach(bridge.get());
  launcher_app::events::EventEmitter emitter(
      std::make_shared<const launcher_app::events::EventRegistry>(launcher_app::events::EventRegistry::standard()), sink);
  orvi_test::LogCapture logs;
  const std::string payload = "{\"instanceId\":\"a\",\"lines\":[\"" + std::string(4000, 'x') + "\"]}";
  auto failures = [&] {
    size_t n = 0;
    for (const auto& r : logs.records()) n += r.message == "推送事件失败";
    return n;
  };
  int sent = 0;
  for (; sent < 20000 && failures() == 0; ++sent) {
    emitter.emit_json("game-log-batch", payload);
  }
  ASSERT_EQ(failures(), 1u) << "never reported after " << sent << " events";
  EXPECT_GE(sent, 4096);
  const auto records = logs.records();
  EXPECT_EQ(records.back().target, "launcher_app_lib::events");
  EXPECT_NE(records.back().field("error").find("4096"), std::string::npos) << records.back().field("error");
  // Reported once; later events find nobody (the page reconnects on its own).
  for (int i = 0; i < 200 && bridge->listener_count() != 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(bridge->listener_count(), 0u);
  auto after = bridge->emit("instances-changed", "null");
  ASSERT_TRUE(after);
  EXPECT_FALSE(*after);
}

// With no descriptor left the bridge waits instead of spinning, and serves again once there are.
TEST(BridgeDescriptors, OutOfDescriptorsNeitherSpinsNorStaysDown) {
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    ::close(go[1]);
    EchoGateway gateway;
    BridgeOptions o;
    o.gateway = &gateway;
    o.token = std::string(64, 'a');
    auto bridge = BridgeServer::start(std::move(o));
    if (!bridge) _exit(2);
    const std::uint16_t port = (*bridge)->port();
    // Fill the descriptor table (nothing here needs one until it is emptied again).
    rlimit lim{256, 256};
    ::setrlimit(RLIMIT_NOFILE, &lim);
    std::vector<int> filler;
    for (int fd; (fd = ::dup(0)) >= 0;) filler.push_back(fd);
    (void)!::write(ready[1], &port, sizeof port);
    char c;
    (void)!::read(go[0], &c, 1);
    for (int fd : filler) ::close(fd);
    (void)!::read(go[0], &c, 1);  // until the parent is done
    _exit(0);
  }
  ::close(ready[1]);  // a child that dies early ends the reads below instead of hanging them
  ::close(go[0]);
  std::uint16_t port = 0;
  ASSERT_EQ(::read(ready[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));

  auto cpu_ticks = [child] {
    std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
    long utime = 0, stime = 0;
    fields >> utime >> stime;
    return utime + stime;
  };
  Raw waiting(port);  // cannot be accepted: no descriptor left
  waiting.send("POST /invoke/echo HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nX-Orvi-Token: " +
               std::string(64, 'a') + "\r\nContent-Length: 2\r\n\r\n{}");
  const long before = cpu_ticks();
  std::this_thread::sleep_for(1000ms);
  const long used = cpu_ticks() - before;
  EXPECT_LT(used, sysconf(_SC_CLK_TCK) / 5) << "the accept loop spun";

  (void)!::write(go[1], "x", 1);  // descriptors free again
  EXPECT_TRUE(waiting.read(5000ms, "{}").starts_with("HTTP/1.1 200")) << waiting.read(1ms);
  (void)!::write(go[1], "x", 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
