// The loopback listener of the browser sign-in, with real connections.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/auth/callback.h"
#include "core/net/client_pool.h"
#include "support/auth_timing.h"

using namespace launcher_core::auth;
using launcher_core::Result;
using namespace std::chrono_literals;

namespace {

// Drives a CallbackListener over real loopback sockets. Each test builds a Listening and runs its
// blocking wait() on a second thread through start(); the test thread then posts forms, opens raw
// connections, moves the test clock or cancels, and reads the outcome from the future. The
// deadline follows the test clock while socket traffic takes real time. The task uses the members
// of Listening through its pointer, so the wait has to end before that object goes away.
const std::string kState(43, 'S');

// Gives 0 when no HTTP answer arrives, which lets a test tell a closed port from a refusal such as
// 400. Proxies are cleared so that the request goes straight to loopback.
int post(uint16_t port, const std::string& body, const std::string& host = "") {
  auto config = launcher_core::net::base_client_builder();
  launcher_core::net::clear_proxies(config);
  auto client = launcher_core::net::HttpClient::build(config).value();
  launcher_core::net::HttpRequest r;
  r.method = "POST";
  r.url = "http://localhost:" + std::to_string(port) + "/";
  r.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  if (!host.empty()) r.headers.push_back({"Host", host});
  r.body = body;
  auto answer = client->send(r);
  return answer ? answer->status : 0;
}

// Waits (briefly, by polling) until the condition holds.
bool eventually(const std::function<bool()>& condition) {
  // 6000 sleeps of 5 ms allow at least 30 seconds; a condition that holds sooner ends the loop at
  // once.
  for (int i = 0; i < 6000 && !condition(); ++i) std::this_thread::sleep_for(5ms);
  return condition();
}

// The port is bound when the object is built, so expect() can name it before wait() runs.
struct Listening {
  std::unique_ptr<CallbackListener> listener = CallbackListener::bind().value();
  orvi_test::RecordingTiming time;
  launcher_core::jobs::CancelToken cancel;
  CallbackExpect expect() const { return {"localhost:" + std::to_string(listener->port()), "en", kState, "/"}; }
  std::future<Result<CallbackOutcome, AuthErrorKind>> start() {
    // Fixed on the calling thread, before the task exists, so advancing the clock later cannot
    // shift the deadline.
    const auto deadline = time.clock.now_steady() + 300s;
    return std::async(std::launch::async, [this, deadline] { return listener->wait(expect(), deadline, time.timing, cancel); });
  }
};

}  // namespace

TEST(AuthCallbackListener, TheFirstMatchingCallbackEndsTheWait) {
  Listening l;
  EXPECT_NE(l.listener->port(), 0);
  auto waiting = l.start();
  const std::string port_host = "localhost:" + std::to_string(l.listener->port());
  EXPECT_EQ(post(l.listener->port(), "code=x&state=" + std::string(43, 'T')), 400);  // another sign-in's state
  EXPECT_EQ(post(l.listener->port(), "code=x&state=" + kState, "evil.example"), 400);
  // A zero wait just polls: both refused posts must have left the listener waiting.
  EXPECT_EQ(waiting.wait_for(0ms), std::future_status::timeout);
  EXPECT_EQ(post(l.listener->port(), "code=M.C1-code&state=" + kState), 200);
  auto outcome = waiting.get();
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome->code, "M.C1-code");
  l.listener->close();
  EXPECT_EQ(post(l.listener->port(), "code=late&state=" + kState), 0);  // closed: nothing listens
}

TEST(AuthCallbackListener, AnErrorCallbackIsNotCompleted) {
  Listening l;
  auto waiting = l.start();
  EXPECT_EQ(post(l.listener->port(), "error=access_denied&state=" + kState), 200);
  auto outcome = waiting.get();
  ASSERT_TRUE(outcome.ok());
  EXPECT_FALSE(outcome->code);
}

TEST(AuthCallbackListener, DeadlineAndCancellationEndTheWait) {
  {
    Listening l;
    auto waiting = l.start();
    l.time.clock.advance(299s);
    // 299 of the 300 seconds have passed; the 50 ms are real time in which a premature end would
    // show.
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
    l.time.clock.advance(1s);
    EXPECT_EQ(waiting.get().error(), AuthErrorKind::Timeout);
  }
  {
    Listening l;
    auto waiting = l.start();
    l.cancel.cancel();
    EXPECT_EQ(waiting.get().error(), AuthErrorKind::Cancelled);
  }
}

TEST(AuthCallbackListener, AtMostEightConnectionsAreServedAtOnce) {
  Listening l;
  auto waiting = l.start();
  std::vector<int> idle;
  // These sockets send nothing, so a served one keeps its place. connect() can succeed before the
  // listener accepts, hence the polling below.
  for (int i = 0; i < 9; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(l.listener->port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    idle.push_back(fd);
  }
  EXPECT_TRUE(eventually([&] { return l.listener->running_connections() == 8 && l.listener->waiting_connections() == 1; }))
      << l.listener->running_connections() << " running, " << l.listener->waiting_connections() << " waiting";
  // One browser goes away: the waiting connection takes its place.
  ::close(idle.front());
  // Removed so that the last loop does not close this descriptor twice.
  idle.erase(idle.begin());
  EXPECT_TRUE(eventually([&] { return l.listener->waiting_connections() == 0; }));
  EXPECT_EQ(l.listener->running_connections(), 8u);
  l.cancel.cancel();
  EXPECT_EQ(waiting.get().error(), AuthErrorKind::Cancelled);
  // Checked without polling: once wait() has returned, its connections have ended, though eight
  // clients still hold their sockets open.
  EXPECT_EQ(l.listener->running_connections(), 0u);
  for (int fd : idle) ::close(fd);
}
