// Documents against hostile loopback servers: a body without end stops at the document cap, a
// body that trickles forever stops at the deadline, and a cancel token stops a fetch at once and
// tries no further source. Bodies handed to a sink are the caller's to bound and keep no cap.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/jobs/cancel.h"
#include "core/net/fetch.h"
#include "fakes/http_server.h"

using namespace launcher_core;
using namespace launcher_core::net;
using namespace std::chrono_literals;
using orvi_test::FakeHttpServer;
using orvi_test::FakeResponse;

namespace {

ClientHandle document_client(ClientConfig c = {}) {
  c = with_user_agent(std::move(c));
  c.connect_timeout = 10000ms;
  c.read_timeout = 10000ms;
  clear_proxies(c);
  auto client = HttpClient::build(std::move(c));
  EXPECT_TRUE(client.ok());
  return *client;
}

FakeResponse endless_body(std::chrono::milliseconds pace = 0ms, size_t piece = 65536) {
  FakeResponse r;
  r.body = std::string(piece, 'm');
  r.endless = true;
  r.chunk_delay = pace;
  return r;
}

}  // namespace

TEST(DocumentLimits, ABodyWithoutEndStopsAtTheCap) {
  FakeHttpServer server;
  server.route("/manifest.json", endless_body());
  FakeResponse announced = FakeResponse::text(std::string(4096, 'a'));
  server.route("/big.json", announced);
  ClientConfig config;
  config.document_cap = 1024;
  auto small = document_client(config);

  auto capped = http_get_text_with_fallback(*small, {server.url("/big.json")}, nullptr);
  ASSERT_FALSE(capped);
  EXPECT_NE(capped.error().text.find("服务器返回的内容过大"), std::string::npos) << capped.error().display();

  // The default cap holds too, and is far above any real document.
  EXPECT_GE(kDocumentBodyCap, 16u * 1024 * 1024);
  auto client = document_client();
  auto endless = http_get_once(*client, server.url("/manifest.json"));
  ASSERT_FALSE(endless);
  ASSERT_TRUE(endless.error().transport);
  EXPECT_EQ(endless.error().transport->kind, TransportError::Kind::TooLarge);
  EXPECT_EQ(endless.error().display(), "服务器返回的内容过大，已停止读取：" + server.url("/manifest.json"));

  // A sink takes the stream as it comes: the cap is for bodies kept in memory.
  HttpRequest streamed;
  streamed.url = server.url("/manifest.json");
  uint64_t seen = 0;
  streamed.on_body = [&](std::string_view piece) {
    seen += piece.size();
    return seen < 4096;
  };
  auto stopped = small->send(streamed);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, TransportError::Kind::Aborted);
  EXPECT_GE(seen, 4096u);
}

TEST(DocumentLimits, ATricklingBodyEndsAtTheDeadline) {
  FakeHttpServer server;
  server.route("/slow.json", endless_body(20ms, 1));
  EXPECT_GE(kDocumentDeadline, 60s);
  ClientConfig config;
  config.document_deadline = 300ms;
  auto client = document_client(config);
  auto slow = http_get_once(*client, server.url("/slow.json"));
  ASSERT_FALSE(slow);
  ASSERT_TRUE(slow.error().transport);
  EXPECT_EQ(slow.error().transport->kind, TransportError::Kind::Timeout);

  // A request whose body goes to a sink that caps it (the API clients) keeps the deadline too.
  HttpRequest capped;
  capped.url = server.url("/slow.json");
  std::string kept;
  capped.on_body = [&](std::string_view piece) {
    kept.append(piece);
    return kept.size() < 1024 * 1024;
  };
  auto trickled = client->send(capped);
  ASSERT_FALSE(trickled);
  EXPECT_EQ(trickled.error().kind, TransportError::Kind::Timeout);
}

TEST(DocumentLimits, ACancelStopsTheFetchAndTriesNoFurtherSource) {
  FakeHttpServer server;
  jobs::CancelToken token;
  // The job is cancelled while the server trickles its answer.
  server.route("/first.json", [&](const orvi_test::RecordedRequest&) {
    token.cancel();
    return endless_body(10ms, 16);
  });
  server.route("/second.json", FakeResponse::text("{}"));
  auto client = document_client();
  auto fetched = http_get_json_with_fallback(*client, {server.url("/first.json"), server.url("/second.json")}, nullptr,
                                             &token);
  ASSERT_FALSE(fetched);
  EXPECT_EQ(server.count("/second.json"), 0u);

  // A token cancelled before the fetch asks no source at all.
  server.clear_requests();
  auto none = http_get_text_with_fallback(*client, {server.url("/second.json")}, nullptr, &token);
  ASSERT_FALSE(none);
  EXPECT_TRUE(server.requests().empty());
}
