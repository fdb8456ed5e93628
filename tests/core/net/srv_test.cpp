// SRV look-up against a loopback UDP DNS server written here: the query on the wire, answers
// with compression, error codes, wrong ids, truncation, the root target and port 0, the order by
// priority and weight, and the system server list.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "base/asio.h"
#include "core/net/srv/srv.h"
#include "fakes/dns_message.h"

namespace {

namespace asio = boost::asio;
using asio::ip::udp;
using namespace launcher_core::net::srv;
namespace tdns = orvi_test::dns;

// Answers each query with the datagrams `reply` makes from its question (none: silence).
class UdpDnsFake {
 public:
  using Reply = std::function<std::vector<std::string>(const tdns::Question&)>;
  // The socket is bound in the initializer list and the reply function stored before the thread
  // starts, because serve uses both at once.
  explicit UdpDnsFake(Reply reply) : socket_(io_, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    reply_ = std::move(reply);
    thread_ = std::thread([this] { serve(); });
  }
  // serve leaves its loop only on a receive error, which is why the socket is taken down first.
  // The join must finish before the members that the thread uses are destroyed.
  ~UdpDnsFake() {
    boost::system::error_code ignored;
    socket_.shutdown(udp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    thread_.join();
  }
  DnsServer server() const {
    return DnsServer{launcher_core::ip::Ipv4{127, 0, 0, 1}, socket_.local_endpoint().port()};
  }
  // Returns a copy made under the lock, since the thread may be adding a question at the same
  // time.
  std::vector<tdns::Question> questions() {
    std::lock_guard lock(mutex_);
    return questions_;
  }

 private:
  void serve() {
    char buf[2048];
    for (;;) {
      udp::endpoint from;
      boost::system::error_code ec;
      const size_t n = socket_.receive_from(asio::buffer(buf), from, 0, ec);
      if (ec) return;
      auto q = tdns::read_question(std::string_view(buf, n));
      // A datagram that does not parse as a question is neither recorded nor answered.
      if (!q) continue;
      {
        // The question is recorded before any reply goes out, so a test that has its answer will
        // find it in the list. The lock is released before the reply function runs.
        std::lock_guard lock(mutex_);
        questions_.push_back(*q);
      }
      // A failed send does not stop the loop, as ec is made anew for each datagram received.
      for (const auto& d : reply_(*q)) socket_.send_to(asio::buffer(d), from, 0, ec);
    }
  }
  // Declared before the socket, which is built on it and has to be destroyed first.
  asio::io_context io_;
  udp::socket socket_;
  Reply reply_;
  std::thread thread_;
  std::mutex mutex_;  // guards: questions_
  std::vector<tdns::Question> questions_;
};

// The three numbers are written high byte first, so port 3333 becomes 0x0D 0x05. The target comes
// already encoded, which lets a test pass a compression pointer instead of a full name.
std::string srv_rdata(uint16_t priority, uint16_t weight, uint16_t port, const std::string& encoded_target) {
  std::string r;
  for (uint16_t v : {priority, weight, port}) {
    r.push_back(char(v >> 8));
    r.push_back(char(v & 0xFF));
  }
  return r + encoded_target;
}

tdns::Record srv(uint16_t priority, uint16_t weight, uint16_t port, const std::string& target) {
  tdns::Record r;
  r.type = 33;
  r.raw_rdata = srv_rdata(priority, weight, port, tdns::encode_name(target));
  return r;
}

// Id, name and type are copied from the question so that the reply matches it. The low four bits
// of the flags are the error code: 0 in the default, 3 (no such name) in 0x8183.
std::string answer(const tdns::Question& q, std::vector<tdns::Record> records, uint16_t flags = 0x8180) {
  tdns::Message m;
  m.id = q.id;
  m.flags = flags;
  m.qname = q.name;
  m.qtype = q.qtype;
  m.answers = std::move(records);
  return tdns::encode(m);
}

std::optional<SrvTarget> lookup(const std::vector<DnsServer>& servers, std::string host = "play.example.test",
                                 std::chrono::milliseconds wait = std::chrono::milliseconds(1500)) {
  asio::io_context io;
  std::optional<SrvTarget> out;
  SrvOptions options;
  options.servers = servers;
  options.wait = wait;
  // host and options are locals that live until run returns, so they outlast the coroutine that is
  // given them.
  asio::co_spawn(io, lookup_minecraft_srv(host, options), [&](std::exception_ptr e, std::optional<SrvTarget> t) {
    // The assertion returns from this handler only: an exception fails the test, and lookup then
    // gives back an empty result.
    ASSERT_FALSE(e);
    out = std::move(t);
  });
  // Blocks until the coroutine has finished and the handler has stored its result.
  io.run();
  return out;
}

TEST(SrvLookup, AsksForTheSrvRecordAndFollowsPriorityThenWeight) {
  // The lowest priority wins first, so the record with 10 is out despite its weight of 100.
  // Between the two with priority 5, weight 9 beats weight 1.
  UdpDnsFake fake([](const tdns::Question& q) {
    return std::vector<std::string>{answer(q, {srv(10, 100, 1111, "far.example.test."), srv(5, 1, 2222, "light.example.test"),
                                               srv(5, 9, 3333, "heavy.example.test.")})};
  });
  // Trailing dots are dropped on both sides: from the host before it is asked for, and from the
  // target that comes back.
  EXPECT_EQ(lookup({fake.server()}, "play.example.test.."), (SrvTarget{"heavy.example.test", 3333}));
  auto asked = fake.questions();
  // Has to stop the test on failure, because the next lines index the first element.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].name, "_minecraft._tcp.play.example.test");
  EXPECT_EQ(asked[0].qtype, 33);
}

TEST(SrvLookup, ReadsACompressedTarget) {
  UdpDnsFake fake([](const tdns::Question& q) {
    tdns::Record r;
    r.type = 33;
    // "mc" followed by a pointer to "example.test" inside the question name (offset 12 + 16 + 5).
    r.raw_rdata = srv_rdata(0, 0, 25570, std::string("\x02mc\xC0", 4) + char(12 + 16 + 5));
    return std::vector<std::string>{answer(q, {r})};
  });
  EXPECT_EQ(lookup({fake.server()}), (SrvTarget{"mc.example.test", 25570}));
}

TEST(SrvLookup, PassesOverUnfitDatagramsUntilAGoodOne) {
  // Wrong id, a reply without the QR bit, server failure (RCODE 2), then the good answer.
  UdpDnsFake fake([](tdns::Question q) {
    tdns::Question other = q;
    // The cast wraps 65535 round to 0, so the id differs from the real one for every value.
    other.id = uint16_t(q.id + 1);
    // All four datagrams answer one query, so the look-up has to keep reading after each unfit
    // one. The first carries a usable target, and accepting it would show up as "wrong.test".
    return std::vector<std::string>{answer(other, {srv(0, 0, 1, "wrong.test")}), answer(q, {}, 0x0100),
                                    answer(q, {}, 0x8182), answer(q, {srv(0, 0, 25566, "good.test")})};
  });
  EXPECT_EQ(lookup({fake.server()}), (SrvTarget{"good.test", 25566}));
}

TEST(SrvLookup, OutcomesWithoutATarget) {
  struct Case {
    const char* what;
    std::function<std::vector<std::string>(const tdns::Question&)> reply;
  };
  // An empty target name is the DNS root, by which a domain says that it does not offer the
  // service.
  const Case cases[] = {
      {"no such name", [](const tdns::Question& q) { return std::vector<std::string>{answer(q, {}, 0x8183)}; }},
      {"no answers", [](const tdns::Question& q) { return std::vector<std::string>{answer(q, {})}; }},
      {"root target", [](const tdns::Question& q) { return std::vector<std::string>{answer(q, {srv(0, 0, 25565, "")})}; }},
      {"port 0", [](const tdns::Question& q) { return std::vector<std::string>{answer(q, {srv(0, 0, 0, "a.test")})}; }},
      {"truncated four times",
       [](const tdns::Question& q) {
         // Only the end is cut off, so the id and flags still match and the reply cannot be passed
         // over as a stranger's.
         std::string cut = answer(q, {srv(0, 0, 25565, "a.test")});
         cut.resize(cut.size() - 3);
         return std::vector<std::string>(4, cut);
       }},
      {"silence", [](const tdns::Question&) { return std::vector<std::string>{}; }},
  };
  for (const auto& c : cases) {
    UdpDnsFake fake(c.reply);
    // The short wait bounds the cases in which no reply settles the matter, such as silence.
    EXPECT_EQ(lookup({fake.server()}, "play.example.test", std::chrono::milliseconds(300)), std::nullopt) << c.what;
  }
}

TEST(SrvLookup, ASilentServerDoesNotHideAnotherOnesAnswer) {
  // The silent server is listed first below, so the result must not depend on the first one
  // answering.
  UdpDnsFake silent([](const tdns::Question&) { return std::vector<std::string>{}; });
  UdpDnsFake good([](const tdns::Question& q) { return std::vector<std::string>{answer(q, {srv(1, 1, 4242, "b.test")})}; });
  EXPECT_EQ(lookup({silent.server(), good.server()}), (SrvTarget{"b.test", 4242}));
  // Not asked at all: non-ASCII names and an empty server list.
  EXPECT_EQ(lookup({good.server()}, "服务器.test"), std::nullopt);
  EXPECT_EQ(lookup({}), std::nullopt);
  // The one question is from the first look-up, which shows that the non-ASCII name was never
  // sent.
  EXPECT_EQ(good.questions().size(), 1u);
}

TEST(SystemDnsServers, ReadsNameserverLinesOnce) {
  const std::string conf =
      "# comment\nsearch lan\nnameserver 192.0.2.1\nnameserver\t198.51.100.2 \nnameserver 192.0.2.1\n"
      "nameserver 0.0.0.0\nnameserver ::\nnameserver fe80::1%eth0\nnameserver 2001:db8::53\noptions edns0\n";
  const auto got = parse_resolv_conf(conf);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(launcher_core::ip::format_ip(got[0]), "192.0.2.1");
  EXPECT_EQ(launcher_core::ip::format_ip(got[1]), "198.51.100.2");
  EXPECT_EQ(launcher_core::ip::format_ip(got[2]), "2001:db8::53");
  // A file that cannot be read gives an empty list rather than an exception.
  EXPECT_TRUE(read_system_dns_servers("/nonexistent/resolv.conf").empty());
}

TEST(SrvRecords, ChoiceIsStableAndIgnoresTrailingDots) {
  // The two records tie on priority and weight, so the one listed first is chosen, with port 10.
  EXPECT_EQ(choose_srv({{"first.", 1, 5, 10}, {"second.", 1, 5, 20}}), (SrvTarget{"first", 10}));
  EXPECT_EQ(choose_srv({}), std::nullopt);
  // Nothing is left of this name without its dots, so it counts as no target, like the root.
  EXPECT_EQ(choose_srv({{"...", 0, 0, 10}}), std::nullopt);
}

}  // namespace
