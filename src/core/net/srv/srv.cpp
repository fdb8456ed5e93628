/*
 * Asks several DNS servers at once over UDP for a game host's SRV record and turns the first
 * usable reply into a host and port. lookup_minecraft_srv builds one query, starts an ask task per
 * server and then sleeps on a timer. The tasks pass each datagram to judge_srv_datagram, put the
 * outcome in a shared Lookup and cancel the timer once it is settled. The waiter then closes the
 * sockets, which ends the tasks still receiving, and choose_srv ranks the winner's records.
 */
#include "core/net/srv/srv.h"

#include <openssl/rand.h>

#include <algorithm>
#include <memory>
#include <random>

#include "base/log.h"
#include "core/fs/read_file.h"
#include "core/net/dns/wire.h"

namespace launcher_core::net::srv {

namespace asio = boost::asio;
using asio::ip::udp;

namespace {

constexpr std::string_view kTarget = "launcher_core::net::srv";
constexpr size_t kMaxResolvConfBytes = 1 << 20;

uint16_t u16_at(std::string_view m, size_t i) {
  // The casts to uint8_t stop a negative char from sign-extending into the high byte. Bytes 0x63
  // 0xDD give 0x63DD, which is 25565. The caller must have checked that i + 1 lies inside m.
  return static_cast<uint16_t>((static_cast<uint8_t>(m[i]) << 8) | static_cast<uint8_t>(m[i + 1]));
}

asio::ip::address to_asio(const ip::IpAddress& a) {
  if (const auto* v4 = std::get_if<ip::Ipv4>(&a)) return asio::ip::address_v4(*v4);
  return asio::ip::address_v6(std::get<ip::Ipv6>(a));
}

bool is_unspecified(const ip::IpAddress& a) {
  return std::visit([](const auto& bytes) { return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; }); }, a);
}

// What the tasks of one look-up share (all on one strand).
struct Lookup {
  explicit Lookup(const asio::any_io_executor& ex) : timer(ex) {}
  asio::steady_timer timer;
  std::vector<std::shared_ptr<udp::socket>> sockets;
  std::optional<std::vector<SrvRecord>> winner;
  size_t failed = 0;
  size_t asked = 0;
  bool done = false;
  // Set asked before the first task starts: while both counters are 0 this is already true and the
  // wait would be skipped.
  bool settled() const { return winner.has_value() || failed == asked; }
};

// Server and query are taken by value because the task may still be running after the coroutine
// that started it has moved on.
asio::awaitable<void> ask(std::shared_ptr<Lookup> st, std::shared_ptr<udp::socket> socket, DnsServer server,
                          std::string query, uint16_t id) {
  std::optional<std::vector<SrvRecord>> records;
  if (!st->done) {
    boost::system::error_code ec;
    const auto address = to_asio(server.address);
    socket->open(address.is_v4() ? udp::v4() : udp::v6(), ec);
    if (!ec) socket->bind(udp::endpoint(address.is_v4() ? udp::v4() : udp::v6(), 0), ec);
    // Connecting a UDP socket sends nothing. It fixes the peer, so datagrams from other addresses
    // are not delivered and async_send needs no destination.
    if (!ec) socket->connect(udp::endpoint(address, server.port), ec);
    if (!ec) co_await socket->async_send(asio::buffer(query), asio::redirect_error(asio::use_awaitable, ec));
    std::string buffer(kDatagramBytes, '\0');
    for (size_t n = 0; !ec && !records && n < kMaxDatagrams; ++n) {
      const size_t got =
          co_await socket->async_receive(asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
      // A rejected datagram leaves records empty and the loop reads again, so a stray reply does
      // not use up the server's only chance.
      records = judge_srv_datagram(std::string_view(buffer.data(), got), id);
    }
  }
  // Once done is set the waiter has taken over the result and may have moved it out, so a late
  // task must not touch it.
  if (st->done) co_return;
  // An empty list counts as a winner too: one server saying the name does not exist settles the
  // look-up for all of them.
  if (records && !st->winner) st->winner = std::move(records);
  else if (!records) ++st->failed;
  if (st->settled()) st->timer.cancel();
}

}  // namespace

std::vector<ip::IpAddress> parse_resolv_conf(std::string_view text) {
  std::vector<ip::IpAddress> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    // Cuts the next word off the front of line, or returns an empty view when none is left.
    // Treating \r as a separator makes files with CRLF endings work.
    auto next_word = [&line]() {
      const size_t a = line.find_first_not_of(" \t\r");
      if (a == std::string_view::npos) return std::string_view();
      const size_t b = line.find_first_of(" \t\r", a);
      std::string_view w = line.substr(a, b == std::string_view::npos ? std::string_view::npos : b - a);
      line.remove_prefix(b == std::string_view::npos ? line.size() : b);
      return w;
    };
    if (next_word() != "nameserver") continue;
    auto address = ip::parse_ip_literal(next_word());
    if (!address || is_unspecified(*address)) continue;
    if (std::find(out.begin(), out.end(), *address) == out.end()) out.push_back(*address);
  }
  return out;
}

std::vector<DnsServer> read_system_dns_servers(const std::filesystem::path& resolv_conf) {
  std::vector<DnsServer> out;
  auto text = fs::read_regular_file(resolv_conf, kMaxResolvConfBytes);
  if (!text) return out;
  for (const auto& a : parse_resolv_conf(*text)) out.push_back(DnsServer{a, 53});
  return out;
}

uint16_t random_query_id() {
  unsigned char bytes[2];
  if (RAND_bytes(bytes, sizeof bytes) == 1) return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
  std::random_device rd;
  return static_cast<uint16_t>(rd());
}

std::optional<std::vector<SrvRecord>> judge_srv_datagram(std::string_view m, uint16_t id) {
  // Four bytes are enough for the id, the response bit and the result code, so a short error reply
  // can still be judged.
  if (m.size() < 4 || u16_at(m, 0) != id || (static_cast<uint8_t>(m[2]) & 0x80) == 0) return std::nullopt;
  const int rcode = static_cast<uint8_t>(m[3]) & 0x0F;
  // The empty list ends the look-up, while none makes ask wait for another datagram.
  if (rcode == 3) return std::vector<SrvRecord>{};
  if (rcode != 0 || m.size() < 8) return std::nullopt;
  const uint16_t qdcount = u16_at(m, 4);
  const uint16_t ancount = u16_at(m, 6);
  size_t pos = 12;
  for (uint16_t q = 0; q < qdcount; ++q) {
    if (!dns::skip_dns_name(m, pos) || pos + 4 > m.size()) return std::nullopt;
    pos += 4;
  }
  std::vector<SrvRecord> out;
  for (uint16_t a = 0; a < ancount; ++a) {
    // Ten fixed bytes follow the name: type, class, a four-byte TTL and the data length, which is
    // why the length is read at pos + 8.
    if (!dns::skip_dns_name(m, pos) || pos + 10 > m.size()) return std::nullopt;
    const uint16_t type = u16_at(m, pos);
    const uint16_t rdlength = u16_at(m, pos + 8);
    const size_t rdata = pos + 10;
    if (rdata + rdlength > m.size()) return std::nullopt;
    // Priority, weight and port take six bytes and the shortest name one more. Records of other
    // types, such as a CNAME before the SRV, are stepped over.
    if (type == dns::kTypeSrv && rdlength >= 7) {
      auto target = dns::read_dns_name(m, rdata + 6);
      if (!target) return std::nullopt;
      out.push_back(SrvRecord{std::move(*target), u16_at(m, rdata), u16_at(m, rdata + 2), u16_at(m, rdata + 4)});
    }
    // Advances by the stated length rather than by where the name ended, so the next record is
    // found whatever the data held.
    pos = rdata + rdlength;
  }
  return out;
}

std::optional<SrvTarget> choose_srv(std::vector<SrvRecord> records) {
  if (records.empty()) return std::nullopt;
  // With (priority, weight) pairs (10, 5), (5, 1) and (5, 9), the last one comes first. Only that
  // record is used; if its target or port is unusable, the next is not tried.
  std::stable_sort(records.begin(), records.end(), [](const SrvRecord& a, const SrvRecord& b) {
    if (a.priority != b.priority) return a.priority < b.priority;
    return a.weight > b.weight;
  });
  std::string host = records.front().target;
  while (!host.empty() && host.back() == '.') host.pop_back();
  if (host.empty() || records.front().port == 0) return std::nullopt;
  return SrvTarget{std::move(host), records.front().port};
}

asio::awaitable<std::optional<std::vector<SrvRecord>>> query_srv_server(DnsServer server, std::string query,
                                                                        uint16_t id) {
  auto ex = co_await asio::this_coro::executor;
  auto st = std::make_shared<Lookup>(ex);
  st->asked = 1;
  // The timer serves only as a wake-up that ask triggers by cancelling it. There is no time limit
  // here, so a silent server keeps the caller waiting.
  st->timer.expires_at(asio::steady_timer::time_point::max());
  auto socket = std::make_shared<udp::socket>(ex);
  asio::co_spawn(ex, ask(st, socket, server, std::move(query), id), asio::detached);
  if (!st->settled()) {
    boost::system::error_code ec;
    co_await st->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
  st->done = true;
  co_return st->winner;
}

asio::awaitable<std::optional<SrvTarget>> lookup_minecraft_srv(std::string host, SrvOptions options) {
  std::vector<DnsServer> servers = options.servers ? *options.servers : read_system_dns_servers(options.resolv_conf);
  if (servers.empty()) {
    log::debug(kTarget, "没读到 DNS 服务器，不查 SRV");
    co_return std::nullopt;
  }
  while (!host.empty() && host.back() == '.') host.pop_back();
  const uint16_t id = random_query_id();
  auto query = dns::build_dns_query(id, "_minecraft._tcp." + host, dns::kTypeSrv);
  if (!query) co_return std::nullopt;

  auto ex = co_await asio::this_coro::executor;
  auto st = std::make_shared<Lookup>(ex);
  st->asked = std::min(servers.size(), kMaxServersAsked);
  st->timer.expires_after(options.wait);
  for (size_t i = 0; i < st->asked; ++i) {
    st->sockets.push_back(std::make_shared<udp::socket>(ex));
    asio::co_spawn(ex, ask(st, st->sockets.back(), servers[i], *query, id), asio::detached);
  }
  // Tasks may have settled everything already. Their cancel would then have found no wait to end,
  // and waiting now would last the full time limit.
  if (!st->settled()) {
    boost::system::error_code ec;
    co_await st->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
  // The exchanges still running end with their sockets.
  st->done = true;
  // Closing makes a pending receive finish with an error; its task then sees done and leaves.
  for (auto& s : st->sockets) {
    boost::system::error_code ignored;
    s->close(ignored);
  }
  if (!st->winner) co_return std::nullopt;
  co_return choose_srv(std::move(*st->winner));
}

}  // namespace launcher_core::net::srv
