// Server status: the address rules, the reading of a status document, and the query against the
// loopback server list ping fake (good replies, missing or wrong pongs, broken lengths, early
// closes, silence, deep nesting, odd icons), with and without an SRV record.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <thread>

#include "base/asio.h"
#include "core/net/status/status.h"
#include "fakes/dns_message.h"
#include "fakes/slp_server.h"

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace launcher_core::net::status;
using nlohmann::json;
using namespace orvi_test::slp;

TEST(ServerAddress, ParsesThePlayersForms) {
  using A = ServerAddress;
  // Port digits may carry a plus sign or leading zeros, so "+80" and "00080" both give 80, while
  // 65536, a bare sign or an empty port refuses the whole address. Port 0 is refused after a plain
  // host but kept after brackets. An unbracketed "::1" is taken whole as the host, with no port
  // split off.
  const std::pair<std::string, std::optional<A>> cases[] = {
      {"  mc.example.test  ", A{"mc.example.test", std::nullopt}},
      {"mc.example.test:25566", A{"mc.example.test", 25566}},
      {"mc.example.test:+80", A{"mc.example.test", 80}},
      {"mc.example.test:00080", A{"mc.example.test", 80}},
      {"[::1]", A{"::1", std::nullopt}},
      {"[::1]:25566", A{"::1", 25566}},
      {"[::1]:0", A{"::1", 0}},
      {"::1", A{"::1", std::nullopt}},
      {"203.0.113.7", A{"203.0.113.7", std::nullopt}},
      {"", std::nullopt},
      {"mc example", std::nullopt},
      {"mc\u3000example", std::nullopt},
      {std::string(256, 'a'), std::nullopt},
      {"host:0", std::nullopt},
      {"host:", std::nullopt},
      {"host:+", std::nullopt},
      {"host:-1", std::nullopt},
      {"host:65536", std::nullopt},
      {":25565", std::nullopt},
      {"[]", std::nullopt},
      {"[::1", std::nullopt},
      {"[::1]x", std::nullopt},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(parse_server_address(in), want) << in;
}

TEST(StatusDocument, FieldsFromTheJson) {
  // Numbers outside the 32-bit unsigned range are clamped: -3 becomes 0 and 1e10 becomes
  // 4294967295. Each § goes together with the character after it, so the text parts join to "Hello
  // world!". The line breaks in the favicon are JSON escapes, real characters once parsed, and are
  // removed from the result.
  const json doc = json::parse(R"({
    "version": {"name": " §6Paper 1.21.1 ", "protocol": 767},
    "players": {"online": -3, "max": 1e10},
    "description": {"text": "§aHello", "extra": [{"text": " §lworld"}, "!"]},
    "favicon": "data:image/png;base64,iVBO\nRw0K\r\nGgo="
  })");
  const auto o = online_from_json(doc, 12);
  EXPECT_EQ(o.version, "Paper 1.21.1");
  EXPECT_EQ(o.players_online, 0u);
  EXPECT_EQ(o.players_max, 4294967295u);
  EXPECT_EQ(o.motd, "Hello world!");
  EXPECT_EQ(o.favicon, "data:image/png;base64,iVBORw0KGgo=");
  EXPECT_EQ(o.latency_ms, 12u);

  // Blank lines are dropped, the others trimmed, and only the first two kept. In an array, numbers
  // and null add nothing, while an object without its own text still adds its children. A § at the
  // very end goes even with no character after it.
  const std::pair<const char*, const char*> motds[] = {
      {R"("one\n\n  two  \r\nthree")", "one\ntwo"},
      {R"(["a", 5, null, {"extra": [{"text": "b"}]}])", "ab"},
      {R"("end§")", "end"},
  };
  for (const auto& [desc, want] : motds) {
    EXPECT_EQ(online_from_json(json::parse(std::string("{\"description\":") + desc + "}"), 0).motd, want) << desc;
  }
  // Line breaks inside the data are tolerated above, but a space is not, nor are characters
  // outside the base64 alphabet, an empty payload or another image type.
  const char* bad_icons[] = {"data:image/jpeg;base64,AAAA", "data:image/png;base64,", "data:image/png;base64,AA AA",
                             "data:image/png;base64,AA\"<"};
  for (const char* icon : bad_icons) {
    EXPECT_EQ(online_from_json(json{{"favicon", icon}}, 0).favicon, std::nullopt) << icon;
  }
  // The payload is valid base64 of 131072 characters, so only its length can be the ground for
  // refusal.
  EXPECT_EQ(online_from_json(json{{"favicon", "data:image/png;base64," + std::string(131072, 'A')}}, 0).favicon,
            std::nullopt);
  // Once the code is stripped nothing is left, and that counts as no version rather than an empty
  // one.
  EXPECT_EQ(online_from_json(json::parse(R"({"version":{"name":"§k"}})"), 0).version, std::nullopt);
}

TEST(StatusDocument, WireFormAndJsonForm) {
  std::string v;
  // 767 is 5 * 128 + 127: the low seven bits go first with the continuation bit set (0xFF), then
  // 5.
  put_varint(v, 767);
  EXPECT_EQ(v, "\xFF\x05");
  // The leading 9 counts the id byte and the eight payload bytes, which are written big-endian.
  EXPECT_EQ(ping_packet(0x0102030405060708ull), std::string("\x09\x01\x01\x02\x03\x04\x05\x06\x07\x08", 10));
  EXPECT_EQ(to_json(ServerStatus::offline(OfflineReason::BadAddress)), R"({"kind":"offline","reason":"badAddress"})");
  OnlineStatus o{5, 1, 20, std::nullopt, "m", std::nullopt};
  // When online data is present the reason is left out of the JSON, even though one is set here.
  // Absent optionals are written as null.
  EXPECT_EQ(to_json(ServerStatus{o, OfflineReason::BadReply}),
            R"({"kind":"online","latencyMs":5,"playersOnline":1,"playersMax":20,"version":null,"motd":"m","favicon":null})");
}

const char* kGoodStatus =
    R"({"version":{"name":"1.21.1","protocol":767},"players":{"max":20,"online":3},"description":"§aWelcome"})";

// The SRV server list is set but empty, so the look-up has no server to ask and these tests stay
// on the loopback.
StatusOptions fast() {
  StatusOptions o;
  o.exchange_limit = std::chrono::milliseconds(1500);
  o.ping_limit = std::chrono::milliseconds(300);
  o.srv.servers = std::vector<launcher_core::net::srv::DnsServer>{};
  return o;
}

TEST(ServerStatusQuery, OnlineWithAndWithoutAPong) {
  // Once the status has been read, a wrong, missing or cut-off pong must not turn the server
  // offline.
  for (Pong pong : {Pong::Echo, Pong::Wrong, Pong::None, Pong::Close}) {
    // Declared before the fake, which is given its address, so that it is destroyed after the
    // fake.
    std::string handshake;
    SlpFake fake(serve(status_packet(kGoodStatus), pong, &handshake));
    const auto s = query_server_status_blocking(fake.address(), fast());
    ASSERT_TRUE(s.online) << int(pong) << " " << to_json(s);
    EXPECT_EQ(s.online->players_online, 3u);
    EXPECT_EQ(s.online->players_max, 20u);
    EXPECT_EQ(s.online->version, "1.21.1");
    EXPECT_EQ(s.online->motd, "Welcome");
    EXPECT_LT(s.online->latency_ms, 1000u);
    // Handshake: id 0, protocol 767, the host, the port big-endian, next state 1.
    const std::string want = std::string("\x00\xFF\x05\x09", 4) + "127.0.0.1" + char(fake.port() >> 8) +
                             char(fake.port() & 0xFF) + "\x01";
    EXPECT_EQ(handshake, want);
  }
}

TEST(ServerStatusQuery, BrokenRepliesAndWhatTheyMean) {
  // Both client packets are read before the reply is written, because closing a socket with unread
  // input can reset the connection and lose the reply. The bytes are captured by value, since the
  // script runs after this call has returned.
  auto raw = [](std::string bytes) {
    return [bytes](tcp::socket& s) {
      read_client_packet(s);
      read_client_packet(s);
      boost::system::error_code ec;
      asio::write(s, asio::buffer(bytes), ec);
    };
  };
  std::string too_big;
  // One byte over the limit, and only the length is sent, so the refusal has to come from the
  // prefix alone.
  put_varint(too_big, (1u << 20) + 1);
  // The text length and the JSON are valid here, which leaves the packet id as the only thing
  // wrong.
  std::string id_one("\x01", 1);
  put_varint(id_one, 2);
  id_one += "{}";
  std::string id_one_packet;
  put_packet(id_one_packet, id_one);
  // Id 0, then a text length of 50 with two bytes behind it. The outer packet length is correct,
  // so only the inner one overruns.
  std::string long_text(1, '\0');
  put_varint(long_text, 50);
  long_text += "{}";
  std::string long_text_packet;
  put_packet(long_text_packet, long_text);
  // At 200000 bytes this stays below the 1 MiB limit, so it is refused for its depth and not for
  // its size.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');

  // A close before any byte means Refused, while a close after even one byte means BadReply. 0x85
  // has the continuation bit set and so promises another length byte; 0x10 promises 16 bytes, of
  // which two arrive.
  const std::pair<const char*, std::pair<SlpFake::Script, OfflineReason>> cases[] = {
      {"closed at once", {[](tcp::socket&) {}, OfflineReason::Refused}},
      {"length zero", {raw(std::string(1, '\0')), OfflineReason::BadReply}},
      {"length over 1 MiB", {raw(too_big), OfflineReason::BadReply}},
      {"six length bytes", {raw("\xFF\xFF\xFF\xFF\xFF\x01"), OfflineReason::BadReply}},
      {"closed inside the length", {raw("\x85"), OfflineReason::BadReply}},
      {"closed inside the packet", {raw("\x10\x00\x05"), OfflineReason::BadReply}},
      {"packet id 1", {raw(id_one_packet), OfflineReason::BadReply}},
      {"text beyond the packet", {raw(long_text_packet), OfflineReason::BadReply}},
      {"not JSON", {raw(status_packet("{nope")), OfflineReason::BadReply}},
      {"nested 100000 deep", {raw(status_packet("{\"description\":" + deep + "}")), OfflineReason::BadReply}},
      {"silent", {[](tcp::socket& s) {
                    // Holds the connection open until a read comes back empty, so the query has to
                    // end by its own time limit.
                    while (!read_client_packet(s).empty()) {
                    }
                  },
                  OfflineReason::Timeout}},
  };
  for (const auto& [what, c] : cases) {
    SlpFake fake(c.first);
    auto o = fast();
    // The silent case waits out the whole limit, so a shorter one keeps the test quick.
    o.exchange_limit = std::chrono::milliseconds(400);
    const auto s = query_server_status_blocking(fake.address(), o);
    EXPECT_FALSE(s.online) << what;
    EXPECT_EQ(s.reason, c.second) << what << " " << to_json(s);
  }
}

TEST(ServerStatusQuery, AddressesThatNeverConnect) {
  uint16_t closed_port;
  {
    // Port 0 lets the system pick a free port. The acceptor closes at the end of this block, so
    // nothing listens there when the query runs.
    asio::io_context io;
    tcp::acceptor a(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    closed_port = a.local_endpoint().port();
  }
  EXPECT_EQ(query_server_status_blocking("127.0.0.1:" + std::to_string(closed_port), fast()).reason,
            OfflineReason::Refused);
  // Port 0 in brackets passes the address rules, so the failure comes from connecting and is
  // Refused, not BadAddress.
  EXPECT_EQ(query_server_status_blocking("[::1]:0", fast()).reason, OfflineReason::Refused);
  EXPECT_EQ(query_server_status_blocking("bad host", fast()).reason, OfflineReason::BadAddress);
  // The .invalid domain is reserved and never resolves.
  EXPECT_EQ(query_server_status_blocking("no-such-host.invalid:25565", fast()).reason, OfflineReason::NotFound);
}

TEST(ServerStatusQuery, FollowsTheSrvRecordOfADomain) {
  SlpFake fake(serve(status_packet(kGoodStatus), Pong::Echo));
  // A loopback DNS server whose SRV record names the fake's port on 127.0.0.1.
  asio::io_context io;
  // Bound before the thread and the query start, so its port is known and an early datagram waits
  // in the socket.
  asio::ip::udp::socket dns(io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  std::thread dns_thread([&] {
    char buf[1500];
    asio::ip::udp::endpoint from;
    boost::system::error_code ec;
    const size_t n = dns.receive_from(asio::buffer(buf), from, 0, ec);
    if (ec) return;
    auto q = orvi_test::dns::read_question(std::string_view(buf, n));
    if (!q) return;
    orvi_test::dns::Record r;
    r.type = 33;
    // Priority 0 and weight 0 take the four zero bytes, then come the port, high byte first, and
    // the target. The IP address is encoded as a name of four labels.
    r.raw_rdata = std::string("\0\0\0\0", 4) + char(fake.port() >> 8) + char(fake.port() & 0xFF) +
                  orvi_test::dns::encode_name("127.0.0.1");
    // The id is copied from the question so that the reply matches it. 0x8180 marks a response
    // without an error, and 33 is the SRV type.
    orvi_test::dns::Message m{q->id, 0x8180, 1, q->name, 33, {r}};
    dns.send_to(asio::buffer(orvi_test::dns::encode(m)), from, 0, ec);
  });
  auto o = fast();
  o.srv.servers = std::vector<launcher_core::net::srv::DnsServer>{
      {launcher_core::ip::Ipv4{127, 0, 0, 1}, dns.local_endpoint().port()}};
  // This name cannot resolve by itself, so an online result shows that the SRV target was used.
  const auto s = query_server_status_blocking("play.example.invalid", o);
  // Joined before the assertion, which returns on failure; destroying a thread that is still
  // joinable would end the program.
  dns_thread.join();
  ASSERT_TRUE(s.online) << to_json(s);
  EXPECT_EQ(s.online->players_online, 3u);
}

}  // namespace
