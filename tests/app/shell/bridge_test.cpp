// The browser bridge over real loopback HTTP: token and origin checks, the invoke statuses, the
// event stream, and the embedded files with their security policy.
#include "app/shell/bridge.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "app/dispatch.h"
#include "app/main_loop.h"
#include "app/runtime.h"
#include "app/shell/bindings_ts.h"
#include "app/shell/dispatch_gateway.h"
#include "base/asio.h"
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;
using namespace launcher_app::shell;

// Answers by command name, like a dispatcher would.
class FakeGateway : public CommandGateway {
 public:
  // Records the call before it answers, so a test that has its HTTP answer can already look the
  // call up in `calls`. The lock covers only the recording and is released before `reply` runs. A
  // name outside the known ones ends as NotFound, with the message already quoted as JSON text.
  void invoke(std::string name, std::string args, Reply reply) override {
    {
      std::lock_guard lock(mu);
      calls.emplace_back(name, args);
    }
    if (name == "echo") return reply({InvokeReply::Kind::Ok, args});
    if (name == "bad_args") return reply({InvokeReply::Kind::Rejected, "\"invalid args for command bad_args\""});
    if (name == "fails") {
      return reply({InvokeReply::Kind::Rejected, R"({"code":"app.internal","message":"内部错误","detail":null})"});
    }
    // The thread is detached and may outlive this call, so it holds its own copy of `reply` and
    // touches neither the gateway nor the arguments.
    if (name == "slow") {
      // Answered later from another thread, as a task command would be.
      std::thread([reply] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        reply({InvokeReply::Kind::Ok, "\"done\""});
      }).detach();
      return;
    }
    reply({InvokeReply::Kind::NotFound, "\"Command " + name + " not found\""});
  }
  std::mutex mu;
  std::vector<std::pair<std::string, std::string>> calls;
};

// Compresses in a single deflate call. Adding 16 to the window bits makes zlib write a gzip header
// and trailer instead of its own, which is what `Content-Encoding: gzip` means. The buffer is
// sized from deflateBound, so one Z_FINISH call can complete the stream, and the string is then
// cut to the bytes really written.
std::string gzip(const std::string& in) {
  z_stream zs{};
  deflateInit2(&zs, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, in.size()) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

const std::string kIndex = "<!doctype html><title>Orvi</title><script type=\"module\" src=\"/assets/app.js\"></script>";
const std::string kScript = "console.log('orvi')";
// The table below keeps raw pointers into these compressed strings. They must stay above it, since
// globals in one source file are initialized in the order they stand, and they must not be changed
// afterwards.
const std::string kIndexGz = gzip(kIndex);
const std::string kScriptGz = gzip(kScript);
// Each row gives the path, the content type, the compressed bytes with their size, and last the
// size once unpacked. The HEAD test expects that last number as Content-Length when the client
// takes no gzip.
const EmbeddedAsset kAssets[] = {
    {"/index.html", "text/html; charset=utf-8", reinterpret_cast<const unsigned char*>(kIndexGz.data()),
     kIndexGz.size(), kIndex.size()},
    {"/assets/app.js", "text/javascript; charset=utf-8", reinterpret_cast<const unsigned char*>(kScriptGz.data()),
     kScriptGz.size(), kScript.size()},
};

// What a test sees of an HTTP answer. Inside FakeGateway the same name means the callback type of
// the gateway interface, not this struct. Header lookups are case-sensitive here, and `operator[]`
// on an absent header gives an empty string, so absence is checked with `count`.
struct Reply {
  unsigned status = 0;
  std::map<std::string, std::string> headers;
  std::string body;
};

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // On an address drawn as each run's is.
    BridgeOptions options{0, AssetTable(kAssets), gateway_under_test(), "", [this] { ++page_loads; }};
    options.address = new_bridge_address();
    auto started = BridgeServer::start(std::move(options));
    ASSERT_TRUE(started.ok()) << started.error();
    bridge = std::move(started).value();
  }

  // Sends one request on a connection of its own and blocks until the whole answer is in. The
  // bridge therefore has to answer from other threads, and an endpoint that never finishes its
  // body, like the open event stream, cannot be read this way.
  Reply request(http::verb verb, const std::string& target, std::map<std::string, std::string> headers = {},
                const std::string& body = "") {
    net::io_context ioc;
    beast::tcp_stream stream(ioc);
    stream.connect(tcp::endpoint(net::ip::make_address_v4(bridge->address()), bridge->port()));
    http::request<http::string_body> req{verb, target, 11};
    req.set(http::field::host, bridge->address() + ":" + std::to_string(bridge->port()));
    // Given headers are applied after the default Host, so they can replace it. An empty value
    // removes the header: `{"X-Orvi-Token", ""}` sends a request with no token at all, not one
    // with an empty token.
    for (auto& [k, v] : headers) {
      if (v.empty()) req.erase(k);
      else req.set(k, v);
    }
    req.body() = body;
    // Sets Content-Length from the body, so the body has to be assigned first.
    req.prepare_payload();
    http::write(stream, req);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // A HEAD answer may announce a Content-Length although no body follows. Without the skip the
    // parser would wait for bytes that never come.
    parser.skip(verb == http::verb::head);
    http::read(stream, buffer, parser);
    auto res = parser.release();
    Reply out;
    out.status = res.result_int();
    for (auto& f : res) out.headers[std::string(f.name_string())] = std::string(f.value());
    out.body = res.body();
    return out;
  }

  // Adds the run's token unless the caller names that header. `count` also sees an empty value, so
  // a caller can still ask for the token to be left out and `request` then drops the header.
  Reply invoke(const std::string& name, const std::string& body, std::map<std::string, std::string> headers = {}) {
    if (!headers.count("X-Orvi-Token")) headers["X-Orvi-Token"] = bridge->token();
    return request(http::verb::post, "/invoke/" + name, std::move(headers), body);
  }

  // SetUp calls this when the whole fixture object has been constructed, so a derived fixture can
  // put its own gateway behind the bridge.
  virtual CommandGateway* gateway_under_test() { return &gateway; }

  FakeGateway gateway;
  // Atomic because the bridge serves requests away from the test thread, which sits blocked in
  // `request` meanwhile.
  std::atomic<int> page_loads{0};
  std::unique_ptr<BridgeServer> bridge;
};

TEST_F(BridgeTest, InvokeAnswersWithThePinnedStatuses) {
  struct Case {
    std::string name;
    std::string body;
    unsigned status;
    std::string answer;
  };
  // Both kinds of rejection, a plain text and a structured error, arrive as 400 with the gateway's
  // JSON passed on unchanged. The slow case shows that the connection waits for a reply given
  // after `invoke` has returned.
  const Case cases[] = {
      {"echo", R"({"language":"en"})", 200, R"({"language":"en"})"},
      {"echo", "", 200, "{}"},  // no body: an empty arguments object
      {"bad_args", "{}", 400, "\"invalid args for command bad_args\""},
      {"fails", "{}", 400, R"({"code":"app.internal","message":"内部错误","detail":null})"},
      {"no_such_command", "{}", 404, "\"Command no_such_command not found\""},
      {"slow", "{}", 200, "\"done\""},
  };
  for (const auto& c : cases) {
    Reply r = invoke(c.name, c.body);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.body, c.answer) << c.name;
    EXPECT_EQ(r.headers["Content-Type"], "application/json; charset=utf-8") << c.name;
  }
}

TEST_F(BridgeTest, RefusesMissingOrWrongTokenAndForeignHostOrOrigin) {
  const std::string port = std::to_string(bridge->port());
  std::string wrong = bridge->token();
  // Changes the last character to a different hex digit, so the wrong token keeps the right length
  // and alphabet and differs in just one place: a token ending in `0` now ends in `1`, and one
  // with another ending now ends in `0`.
  wrong.back() = wrong.back() == '0' ? '1' : '0';
  struct Case {
    const char* what;
    std::map<std::string, std::string> headers;
    unsigned status;
  };
  // The origin and host cases carry the correct token, added by `invoke`, so their 403 comes from
  // the header alone. The three token cases send an acceptable Host and no Origin, so their 401
  // comes from the token alone.
  const Case cases[] = {
      {"no token", {{"X-Orvi-Token", ""}}, 401},
      {"wrong token", {{"X-Orvi-Token", wrong}}, 401},
      {"prefix of the token", {{"X-Orvi-Token", bridge->token().substr(0, 32)}}, 401},
      {"foreign origin", {{"Origin", "http://evil.example"}}, 403},
      {"other port origin", {{"Origin", "http://" + bridge->address() + ":1"}}, 403},
      {"the usual loopback origin", {{"Origin", "http://127.0.0.1:" + port}}, 403},
      {"the usual loopback host", {{"Host", "127.0.0.1:" + port}}, 403},
      {"localhost origin", {{"Origin", "http://localhost:" + port}}, 403},
      {"null origin", {{"Origin", "null"}}, 403},
      {"rebound host name", {{"Host", "evil.example:" + port}}, 403},
      {"host without port", {{"Host", bridge->address()}}, 403},
      {"own origin", {{"Origin", bridge->origin()}}, 200},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(invoke("echo", "{}", c.headers).status, c.status) << c.what;
  }
  // Only the accepted call reached the dispatcher.
  std::lock_guard lock(gateway.mu);
  EXPECT_EQ(gateway.calls.size(), 1u);
}

TEST_F(BridgeTest, InvokeOnlyByPost) {
  // The token is valid here, so the 405 is about the method and not about access.
  const Reply r = request(http::verb::get, "/invoke/echo", {{"X-Orvi-Token", bridge->token()}});
  EXPECT_EQ(r.status, 405u);
  EXPECT_TRUE(gateway.calls.empty());
}

TEST_F(BridgeTest, ServesTheEmbeddedFilesWithThePolicy) {
  Reply r = request(http::verb::get, "/", {{"Accept-Encoding", "gzip, deflate"}});
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.headers["Content-Encoding"], "gzip");
  // Equal bytes show that the stored gzip data is sent as it is, not unpacked and packed again.
  EXPECT_EQ(r.body, kIndexGz);
  EXPECT_EQ(r.headers["Content-Type"], "text/html; charset=utf-8");
  const std::string csp = r.headers["Content-Security-Policy"];
  EXPECT_NE(csp.find("script-src 'self'"), std::string::npos);
  EXPECT_EQ(csp.find("unsafe-eval"), std::string::npos);
  // Looks for inline permission directly after the script source only. It says nothing about other
  // directives, such as one for styles.
  EXPECT_EQ(csp.find("script-src 'self' 'unsafe-inline'"), std::string::npos);
  EXPECT_NE(csp.find("connect-src 'self'"), std::string::npos);
  EXPECT_NE(csp.find("object-src 'none'"), std::string::npos);
  EXPECT_EQ(r.headers["Cache-Control"], "no-cache");

  // A client that takes no gzip gets the plain bytes.
  r = request(http::verb::get, "/assets/app.js");
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, kScript);
  EXPECT_EQ(r.headers.count("Content-Encoding"), 0u);
  // Never kept as immutable: the next build's files share the names.
  EXPECT_EQ(r.headers["Cache-Control"], "no-cache");

  r = request(http::verb::head, "/index.html");
  EXPECT_EQ(r.status, 200u);
  // No Accept-Encoding was sent, so the length is that of the plain page and not of the compressed
  // bytes in the table.
  EXPECT_EQ(r.headers["Content-Length"], std::to_string(kIndex.size()));

  EXPECT_EQ(page_loads.load(), 1);  // the page itself, not its scripts or a HEAD request
  EXPECT_EQ(request(http::verb::get, "/missing.js").status, 404u);
  // The client sends the target exactly as written, so the dotted path reaches the bridge without
  // being shortened to `/index.html`.
  EXPECT_EQ(request(http::verb::get, "/../index.html").status, 404u);
  // The host check covers the page as well as the invoke calls, although the page is served
  // without a token.
  EXPECT_EQ(request(http::verb::get, "/", {{"Host", "evil.example"}}).status, 403u);
}

TEST_F(BridgeTest, ImagePathsAreReservedForTheImageScheme) {
  EXPECT_EQ(request(http::verb::get, "/qorn-image/abc").status, 404u);
  // Answered from another thread, as the image scheme answers from the blocking pool (which is
  // joined before the bridge goes, as this thread is).
  std::thread answering;
  // The handler gets what follows `/qorn-image/`, query included: `/qorn-image/abc?w=64` arrives
  // as `abc?w=64`. Before a handler is set, the same prefix answers 404.
  bridge->set_image_handler([&answering](std::string path, ImageReply reply) {
    answering = std::thread([path = std::move(path), reply = std::move(reply)] {
      reply(ImageResponse{200, "image/png", "png:" + path});
    });
  });
  Reply r = request(http::verb::get, "/qorn-image/abc?w=64");
  answering.join();
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, "png:abc?w=64");
  EXPECT_EQ(r.headers["Content-Type"], "image/png");
}

// Reads from a raw connection until `needle` has arrived (or a second has passed).
std::string read_until(tcp::socket& sock, std::string& have, const std::string& needle) {
  // A blocking read would hold the loop on a silent stream, and the deadline would never be looked
  // at.
  sock.non_blocking(true);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (have.find(needle) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    char buf[1024];
    boost::system::error_code ec;
    const auto n = sock.read_some(net::buffer(buf), ec);
    if (ec == net::error::would_block) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    if (ec) break;
    have.append(buf, n);
  }
  return have;
}

TEST_F(BridgeTest, EventStreamDeliversEmittedEvents) {
  EXPECT_EQ(bridge->emit("job-updated", "{}").value(), false);  // nobody listens yet: no failure

  net::io_context ioc;
  tcp::socket sock(ioc);
  sock.connect(tcp::endpoint(net::ip::make_address_v4(bridge->address()), bridge->port()));
  // Written by hand on a raw socket because the answer stays open. The token stands in the query,
  // where the invoke calls carry it in a header.
  const std::string get = "GET /events?token=" + bridge->token() + " HTTP/1.1\r\nHost: " + bridge->address() + ":" +
                          std::to_string(bridge->port()) + "\r\nAccept: text/event-stream\r\n\r\n";
  net::write(sock, net::buffer(get));
  std::string got;
  // Waiting for this greeting puts the emits below after the stream has been opened. A line that
  // begins with a colon is a comment in the event stream format, so a page does not see it as an
  // event.
  read_until(sock, got, ": connected\n\n");
  ASSERT_NE(got.find("HTTP/1.1 200"), std::string::npos) << got;
  EXPECT_NE(got.find("Content-Type: text/event-stream"), std::string::npos);
  EXPECT_EQ(bridge->listener_count(), 1u);

  EXPECT_EQ(bridge->emit("job-updated", R"({"id":"a1","state":"running"})").value(), true);
  EXPECT_EQ(bridge->emit("instances-changed", "null").value(), true);
  // Waiting for the second event is enough: if order is kept, the first is already in `got`. The
  // comparison of positions then checks that order.
  read_until(sock, got, "event: instances-changed\ndata: null\n\n");
  const auto first = got.find("event: job-updated\ndata: {\"id\":\"a1\",\"state\":\"running\"}\n\n");
  const auto second = got.find("event: instances-changed\ndata: null\n\n");
  ASSERT_NE(first, std::string::npos) << got;
  ASSERT_NE(second, std::string::npos) << got;
  EXPECT_LT(first, second);

  // A payload over several lines stays one event.
  (void)bridge->emit("game-log-batch", "{\n\"a\":1}");
  read_until(sock, got, "event: game-log-batch\ndata: {\ndata: \"a\":1}\n\n");
  EXPECT_NE(got.find("event: game-log-batch\ndata: {\ndata: \"a\":1}\n\n"), std::string::npos);

  // The stream ends for the bridge when the page goes away.
  sock.close();
  // The bridge notices the closed socket in its own time, so the count is polled for up to 200
  // times 5 ms, about a second, and checked once more after the loop.
  for (int i = 0; i < 200 && bridge->listener_count() != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(bridge->listener_count(), 0u);
}

TEST_F(BridgeTest, EventStreamNeedsTheToken) {
  // `request` can be used on this endpoint here because a refusal is a complete answer and not an
  // open stream. The last case has a valid token and is still turned away for its origin, with 403
  // instead of 401.
  EXPECT_EQ(request(http::verb::get, "/events").status, 401u);
  EXPECT_EQ(request(http::verb::get, "/events?token=0123").status, 401u);
  EXPECT_EQ(request(http::verb::get, "/events?token=" + bridge->token(), {{"Origin", "http://evil.example"}}).status,
            403u);
  EXPECT_EQ(bridge->listener_count(), 0u);
}

TEST(BridgeSetup, TokenAddressAndPort) {
  const std::string a = new_bridge_token();
  const std::string b = new_bridge_token();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);

  FakeGateway gateway;
  auto first = BridgeServer::start({0, {}, &gateway, ""});
  ASSERT_TRUE(first.ok());
  // Only a reference: `first` has to stay alive, both for the URL check and to keep the port
  // occupied while `second` tries to take it.
  const auto& bridge = *first.value();
  EXPECT_EQ(bridge.url(), "http://127.0.0.1:" + std::to_string(bridge.port()) + "/#token=" + bridge.token());

  // The port of a running bridge cannot be taken twice.
  auto second = BridgeServer::start({bridge.port(), {}, &gateway, ""});
  EXPECT_FALSE(second.ok());
  // Only a loopback address is listened on.
  for (const char* address : {"0.0.0.0", "10.0.0.1", "::1", "127.1", "localhost", ""}) {
    BridgeOptions o{0, {}, &gateway, ""};
    o.address = address;
    EXPECT_FALSE(BridgeServer::start(std::move(o)).ok()) << address;
  }

  struct Case {
    const char* value;
    bool ok;
    std::optional<std::uint16_t> port;
  };
  // Unset and empty both succeed with no port, which differs from `0`, a port that was asked for.
  // The limit lies between 65535 and 65536, and a sign, a leading space or trailing letters make
  // the value an error, not a partly read number.
  const Case cases[] = {
      {nullptr, true, std::nullopt}, {"", true, std::nullopt}, {"8123", true, 8123},
      {"65535", true, 65535},        {"0", true, 0},            {"65536", false, {}},
      {"80x", false, {}},            {"-1", false, {}},         {" 80", false, {}},
  };
  for (const auto& c : cases) {
    if (c.value) setenv("ORVI_BRIDGE_PORT", c.value, 1);
    else unsetenv("ORVI_BRIDGE_PORT");
    auto port = bridge_port_from_env();
    EXPECT_EQ(port.ok(), c.ok) << (c.value ? c.value : "(unset)");
    // The value is looked at only when there is one; a mismatch in success has already been
    // reported above.
    if (port.ok() && c.ok) {
      EXPECT_EQ(*port, c.port) << (c.value ? c.value : "(unset)");
    }
  }
  unsetenv("ORVI_BRIDGE_PORT");
}

TEST(Bindings, GeneratedModuleFollowsTheCatalogue) {
  TsCatalog c;
  c.declarations = {"export interface Thing { a: number }"};
  // The two commands produce the two forms of method: one calls `t.invoke` directly, the other
  // goes through `t.wrap` and promises an Outcome. Names turn into camelCase in the signature and
  // the argument object (`source_instance_id` becomes `sourceInstanceId`), while the command
  // string stays `sync_apply`.
  c.commands = {{"app_info", {}, "Thing", false, true, "说明 */ 结束"},
                {"sync_apply", {{"strategy", "string"}, {"source_instance_id", "string | null"}}, "null", true, false, ""}};
  // Given in reverse alphabetical order on purpose, so output that merely kept the input order
  // would not pass the last check.
  c.events = {{"job-updated", "unknown"}, {"backup-ask", "unknown"}};
  const std::string ts = render_typescript_bindings(c);
  EXPECT_NE(ts.find("appInfo: (): Promise<Thing> => t.invoke<Thing>(\"app_info\", {}),"), std::string::npos) << ts;
  EXPECT_NE(ts.find("syncApply: (strategy: string, sourceInstanceId: string | null): Promise<Outcome<null>> => "
                    "t.wrap(t.invoke<null>(\"sync_apply\", { strategy, sourceInstanceId })),"),
            std::string::npos)
      << ts;
  // A documentation text cannot end the comment early.
  EXPECT_NE(ts.find("/** 说明 * / 结束 */"), std::string::npos);
  // Event accessors in alphabetical order of their camelCase names.
  EXPECT_LT(ts.find("backupAsk: t.event"), ts.find("jobUpdated: t.event"));
}

}  // namespace

#include "app/shell/window.h"

namespace {

TEST(ShellWindow, TaskbarProgressFromTheCommandValue) {
  using S = TaskbarProgress::Status;
  struct Case {
    std::optional<double> value;
    TaskbarProgress expected;
  };
  // The fraction is turned into a percentage and rounded: 0.005 gives 0.5 and so 1, 0.004 gives 0,
  // 0.999 gives 100. Above one it stops at 100. The sign counts before rounding, so -0.0001 is
  // indeterminate although it would round to 0.
  const Case cases[] = {
      {std::nullopt, {S::None, 0}}, {0.0, {S::Normal, 0}},     {0.5, {S::Normal, 50}},
      {0.005, {S::Normal, 1}},      {0.004, {S::Normal, 0}},   {0.999, {S::Normal, 100}},
      {1.5, {S::Normal, 100}},      {-1.0, {S::Indeterminate, 0}}, {-0.0001, {S::Indeterminate, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(taskbar_progress_from(c.value), c.expected) << (c.value ? *c.value : -999);
  }
}

class RecordingSink : public EventSink {
 public:
  launcher_core::Result<bool, std::string> emit(std::string_view name, std::string_view payload) override {
    // The views are copied into strings, because the text behind them need only live as long as
    // the call.
    seen.emplace_back(name, payload);
    return true;
  }
  std::vector<std::pair<std::string, std::string>> seen;
};

TEST(ShellWindow, BrowserWindowTellsThePageAndKeepsTheProgress) {
  RecordingSink sink;
  BrowserWindow window(sink);
  ASSERT_TRUE(window.show().ok());
  ASSERT_TRUE(window.set_progress({TaskbarProgress::Status::Normal, 42}).ok());
  ASSERT_TRUE(window.set_progress({TaskbarProgress::Status::Indeterminate, 0}).ok());
  EXPECT_EQ(window.progress().status, TaskbarProgress::Status::Indeterminate);
  ASSERT_TRUE(window.set_progress({}).ok());
  // A normal state is sent as its percentage, an indeterminate one as -1 and none as null. The
  // `progress()` check above adds that the window also remembers the last state it was given.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"shell-window-show", "null"},
      {"shell-window-progress", "42"},
      {"shell-window-progress", "-1"},
      {"shell-window-progress", "null"},
  };
  EXPECT_EQ(sink.seen, expected);
}

}  // namespace

#include <sys/stat.h>

#include <fstream>

#include "support/temp_dir.h"

namespace {

// The browser is opened through a redirect page in a fresh private folder, so the token never
// stands on a command line, whether or not the session has a private runtime folder.
TEST(OpenInBrowser, HandsTheOpenerAPageInAFreshPrivateFolder) {
  orvi_test::TempDir dir;
  const auto seen = dir / "seen.txt";
  // The fake opener writes its argument aside and then moves it in, so the test never reads a
  // half-written file.
  orvi_test::write_file(dir / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + seen.string() + ".part' && mv '" +
                                              seen.string() + ".part' '" + seen.string() + "'\n");
  // A PATH lookup passes over a file that cannot be executed, so without this the fake opener
  // would not be found.
  std::filesystem::permissions(dir / "xdg-open", std::filesystem::perms::owner_all);
  std::filesystem::create_directories(dir / "runtime");
  std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);
  std::filesystem::create_directories(dir / "shared-runtime");
  // Permissions are set explicitly because a created folder's mode depends on the umask. With 0755
  // others can read this one, and that alone should send the page to the temporary folder.
  std::filesystem::permissions(dir / "shared-runtime", std::filesystem::perms(0755));
  std::filesystem::create_directories(dir / "tmp");

  // Copies the value, since a later setenv may invalidate the pointer from getenv. An empty
  // optional means the variable was unset, so it can be unset again instead of being left as an
  // empty text.
  auto saved = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  const auto old_path = saved("PATH"), old_runtime = saved("XDG_RUNTIME_DIR"), old_tmp = saved("TMPDIR");
  // The test's folder goes first so that its `xdg-open` wins over an installed one. The old PATH
  // stays behind it because the script still needs `mv`.
  setenv("PATH", (dir.path().string() + ":" + old_path.value_or("")).c_str(), 1);
  setenv("TMPDIR", (dir / "tmp").c_str(), 1);

  struct Case {
    const char* what;
    std::optional<std::filesystem::path> runtime;
    std::filesystem::path base;
  } cases[] = {
      {"private runtime folder", dir / "runtime", dir / "runtime"},
      {"no runtime folder", std::nullopt, dir / "tmp"},
      {"runtime folder open to others", dir / "shared-runtime", dir / "tmp"},
  };
  const std::string url = "http://127.0.0.1:1234/#token=" + std::string(64, 'a');
  for (const auto& c : cases) {
    // Removes the previous case's result; otherwise the wait below would end at once and read the
    // old argument.
    std::filesystem::remove(seen);
    if (c.runtime) setenv("XDG_RUNTIME_DIR", c.runtime->c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::path folder;
    ASSERT_TRUE(open_in_browser(url, &folder)) << c.what;
    // The opener runs as a separate process and may finish after `open_in_browser` has returned,
    // so the file is awaited for up to 400 times 5 ms, two seconds.
    for (int i = 0; i < 400 && !std::filesystem::exists(seen); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::string argument = orvi_test::read_file(seen);
    EXPECT_EQ(argument.find("token="), std::string::npos) << c.what << ": " << argument;
    ASSERT_TRUE(argument.starts_with("file://")) << c.what << ": " << argument;
    const std::filesystem::path page = argument.substr(7);
    EXPECT_EQ(page.parent_path(), folder) << c.what;
    EXPECT_EQ(folder.parent_path(), c.base) << c.what;
    // The address with its token is found inside the page, as an immediate refresh, and not in the
    // argument checked above.
    EXPECT_NE(orvi_test::read_file(page).find("content=\"0;url=" + url + "\""), std::string::npos) << c.what;
    struct stat st {};
    ASSERT_EQ(::stat(page.c_str(), &st), 0);
    // The mask keeps just the permission bits, without the file type that `st_mode` also holds.
    // The page is for its owner to read and write, and the folder for its owner to enter.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << c.what;
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << c.what;
  }
  auto restore = [](const char* name, const std::optional<std::string>& v) {
    if (v) setenv(name, v->c_str(), 1);
    else unsetenv(name);
  };
  restore("PATH", old_path);
  restore("XDG_RUNTIME_DIR", old_runtime);
  restore("TMPDIR", old_tmp);
}

}  // namespace

// The page's calls through the real dispatcher: a body that throws answers an internal error over
// the bridge, and the launcher goes on answering.
class BarrierBridgeTest : public BridgeTest {
 protected:
  // Builds everything behind the bridge before SetUp starts it, since SetUp asks for the gateway.
  // The registry is finished before the dispatcher receives it. That check is an EXPECT because
  // the ASSERT macros return from the function, which a constructor does not allow.
  BarrierBridgeTest() {
    using launcher_app::CommandContext;
    using launcher_app::registry::ExecMode;
    using launcher_app::registry::make_command;
    auto reg = std::make_shared<launcher_app::registry::CommandRegistry>();
    reg->add(make_command("echo", ExecMode::Inline, {"text"}, "",
                          [](CommandContext&, std::string text) { return text; }));
    reg->add(make_command("throws", ExecMode::Inline, {}, "", [](CommandContext&) -> bool {
      throw std::runtime_error("body failed");
    }));
    // Throws from inside the blocking work, one level deeper than `throws`, so the error has to
    // travel back through `run_blocking` before it can become an answer.
    reg->add(make_command("throws_in_task", ExecMode::Task, {}, "", [](CommandContext& ctx) -> bool {
      return ctx.run_blocking([]() -> bool { throw std::runtime_error("file work failed"); });
    }));
    EXPECT_TRUE(reg->finish().ok());
    dispatcher = std::make_unique<launcher_app::Dispatcher>(
        reg, state, runtime.tasks(), runtime.blocking(),
        [this](std::function<void()> fn) { loop.post(std::move(fn)); });
    dispatch_gateway = std::make_unique<launcher_app::shell::DispatchGateway>(*dispatcher);
  }
  void TearDown() override {
    // The bridge belongs to the base class and would be destroyed after this class's members,
    // while it still holds a pointer to the gateway among them. It has to go first; the loop and
    // the runtime are stopped after it, with the dispatcher still alive.
    bridge.reset();
    loop.stop();
    runtime.shutdown();
  }
  CommandGateway* gateway_under_test() override { return dispatch_gateway.get(); }

  launcher_app::AppState state;
  launcher_app::Runtime runtime{1, 1};
  launcher_app::MainLoop loop;
  // Members are destroyed in reverse order, so the gateway goes before the dispatcher it refers
  // to, and the dispatcher before the loop, runtime and state it was built on.
  std::unique_ptr<launcher_app::Dispatcher> dispatcher;
  std::unique_ptr<launcher_app::shell::DispatchGateway> dispatch_gateway;
};

TEST_F(BarrierBridgeTest, AThrowingBodyAnswersAnInternalErrorAndTheNextCallWorks) {
  // `throws` comes again at the end to show that a failure in a task leaves inline commands
  // working, and that the same failure can be answered twice.
  for (const char* command : {"throws", "throws_in_task", "throws"}) {
    Reply failed = invoke(command, "{}");
    EXPECT_EQ(failed.status, 400u) << command;
    auto error = launcher_app::AppError::from_json(failed.body);
    ASSERT_TRUE(error) << failed.body;
    EXPECT_EQ(error->code, "app.internal");
    EXPECT_NE(error->message.find("参考编号 "), std::string::npos) << error->message;
    // Both thrown texts contain the word `failed`, so this one search shows that neither reaches
    // the page. The page gets a message with a reference number instead.
    EXPECT_EQ(failed.body.find("failed"), std::string::npos) << failed.body;

    Reply next = invoke("echo", R"({"text":"still here"})");
    EXPECT_EQ(next.status, 200u);
    EXPECT_EQ(next.body, "\"still here\"");
  }
}

#include <cstdio>
#include <set>

#include "app/shell/browser_shell.h"

namespace {

// Without ORVI_BRIDGE_PORT each start serves its page under an origin of its own that no other
// program can know beforehand: a loopback host drawn for the run, whatever port the system hands
// out; with it, the port asked for on 127.0.0.1 every time.
TEST(BrowserShell, EachStartServesOnAnAddressDrawnForIt) {
  const auto drawn_form = [](const std::string& address) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    char end = 0;
    return std::sscanf(address.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &end) == 4 && a == 127 && b < 256 && c < 256 &&
           !(b == 0 && c == 0) && d != 0 && d < 255 && net::ip::make_address_v4(address).to_string() == address;
  };
  std::set<std::string> draws;
  for (int i = 0; i < 1000; ++i) {
    const std::string address = new_bridge_address();
    EXPECT_TRUE(drawn_form(address)) << address;
    draws.insert(address);
  }
  EXPECT_GT(draws.size(), 990u);  // 2^24 less a few forms: a repeat in 1000 draws is rare

  setenv("ORVI_BRIDGE_OPEN", "0", 1);
  unsetenv("ORVI_BRIDGE_PORT");
  FakeGateway gateway;
  BrowserShellOptions o;
  o.gateway = &gateway;
  // Returns at once, so each run starts its bridge and comes to an end inside the loops below.
  o.wait = [] { return 0; };
  std::string address, url;
  std::uint16_t port = 0;
  // Copies the values out, as the bridge is handed over only for this callback while the checks
  // run after the shell has returned.
  o.on_started = [&](BridgeServer& b) {
    address = b.address();
    port = b.port();
    url = b.url();
  };
  std::set<std::string> hosts;
  for (int start = 0; start < 4; ++start) {
    ASSERT_EQ(run_browser_shell(o), 0);
    EXPECT_TRUE(drawn_form(address)) << address;
    EXPECT_TRUE(url.starts_with("http://" + address + ":" + std::to_string(port) + "/#token=")) << url;
    hosts.insert(address);
  }
  EXPECT_EQ(hosts.size(), 4u);
  // Takes the port the last run was given. Starting twice on it also shows that a finished run has
  // released its port.
  const auto fixed = std::to_string(port);
  setenv("ORVI_BRIDGE_PORT", fixed.c_str(), 1);
  for (int start = 0; start < 2; ++start) {
    ASSERT_EQ(run_browser_shell(o), 0);
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_EQ(port, std::stoi(fixed));
  }
  unsetenv("ORVI_BRIDGE_PORT");
  unsetenv("ORVI_BRIDGE_OPEN");
}

}  // namespace

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <nlohmann/json.hpp>

namespace {

// Computes the expected proof separately from the bridge. The buffer fits the largest digest
// OpenSSL has; SHA-256 fills 32 bytes of it, which become 64 lowercase digits, high half first:
// 0xa7 gives `a7`.
std::string hmac_hex(const std::string& key, const std::string& message) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
       message.size(), digest, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < length; ++i) out += {kHex[digest[i] >> 4], kHex[digest[i] & 15]};
  return out;
}

// A page tells its run of the launcher from another program on its port: /hello answers, without
// the token, the HMAC-SHA256 keyed with the run's token of the bridge's own origin and the page's
// nonce, which only a holder of the token can make.
TEST_F(BridgeTest, HelloProvesTheOriginAndNonceWithTheToken) {
  const std::string nonce(64, 'a');
  const auto hello = request(http::verb::get, "/hello?nonce=" + nonce);
  ASSERT_EQ(hello.status, 200u) << hello.body;
  const auto answer = nlohmann::json::parse(hello.body);
  const std::string proof = answer["proof"];
  EXPECT_EQ(proof, hmac_hex(bridge->token(), "orvi-bridge-hello\n" + bridge->origin() + "\n" + nonce));
  // The proof is the only member, so the answer gives nothing else away to a caller that has no
  // token.
  EXPECT_EQ(answer.size(), 1u) << hello.body;
  // For this origin, this nonce and this token only.
  EXPECT_NE(proof, hmac_hex(bridge->token(), "orvi-bridge-hello\nhttp://127.0.0.1:1\n" + nonce));
  EXPECT_NE(proof, hmac_hex(bridge->token(), "orvi-bridge-hello\n" + bridge->origin() + "\n" + std::string(64, 'b')));
  EXPECT_NE(proof, hmac_hex(new_bridge_token(), "orvi-bridge-hello\n" + bridge->origin() + "\n" + nonce));
  EXPECT_EQ(hello.body.find(bridge->token()), std::string::npos);

  // Refused before a proof is made: empty, too short, too long (31 and 129 characters, where 64
  // passes), a letter outside hex, and uppercase hex.
  for (const std::string& bad : {std::string(), std::string("abc"), std::string(31, 'a'), std::string(129, 'a'), std::string(64, 'g'), std::string(64, 'A')}) {
    EXPECT_EQ(request(http::verb::get, "/hello?nonce=" + bad).status, 400u) << bad;
  }
  EXPECT_EQ(request(http::verb::post, "/hello?nonce=" + nonce).status, 405u);
}

}  // namespace
