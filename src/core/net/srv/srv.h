// SRV look-up of a game server's domain ("_minecraft._tcp.<host>") straight at the system's DNS
// servers (/etc/resolv.conf), over UDP, with the DNS wire code of the resolver. Quick and
// forgiving: the first four servers are asked at once, the first usable answer decides, and after
// 1.5 seconds, or when every server failed, the answer is that there is no record. Nothing here
// fails outward.
//
// The coroutines must run on one strand (or a single-threaded context): the tasks of one look-up
// share their state without locks.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/asio.h"
#include "core/ip/address_gate.h"

namespace launcher_core::net::srv {

struct DnsServer {
  ip::IpAddress address;
  uint16_t port = 53;
};

struct SrvRecord {
  std::string target;
  uint16_t priority = 0;
  uint16_t weight = 0;
  uint16_t port = 0;
  bool operator==(const SrvRecord&) const = default;
};

struct SrvTarget {
  std::string host;
  uint16_t port = 0;
  bool operator==(const SrvTarget&) const = default;
};

inline constexpr size_t kMaxServersAsked = 4;
inline constexpr size_t kMaxDatagrams = 4;
inline constexpr size_t kDatagramBytes = 1500;

struct SrvOptions {
  // The DNS servers to ask instead of the system's (tests point this at a loopback server).
  std::optional<std::vector<DnsServer>> servers;
  std::filesystem::path resolv_conf = "/etc/resolv.conf";
  std::chrono::milliseconds wait{1500};
};

// The "nameserver" addresses of a resolv.conf text, in order, each once; 0.0.0.0, ::, scoped
// IPv6 addresses and anything unreadable are left out.
std::vector<ip::IpAddress> parse_resolv_conf(std::string_view text);
// The system's DNS servers on port 53 (empty when the file cannot be read).
std::vector<DnsServer> read_system_dns_servers(const std::filesystem::path& resolv_conf = "/etc/resolv.conf");

// A fresh 16-bit query id from the system's random source.
uint16_t random_query_id();

// Judges one datagram answering the query `id`: the SRV records in answer order (empty for
// "no such name" or no answers), or none when the datagram is to be passed over.
std::optional<std::vector<SrvRecord>> judge_srv_datagram(std::string_view datagram, uint16_t id);

// Sorted by priority ascending, then weight descending (stable); the first record's target
// without trailing dots and its port, or none for the root target or port 0.
std::optional<SrvTarget> choose_srv(std::vector<SrvRecord> records);

// One server: sends the query once and reads up to four datagrams; the first acceptable one
// gives the records. None when the socket fails or four datagrams were unacceptable.
boost::asio::awaitable<std::optional<std::vector<SrvRecord>>> query_srv_server(DnsServer server, std::string query,
                                                                               uint16_t id);

// The SRV target of a domain (never an IP address), or none.
boost::asio::awaitable<std::optional<SrvTarget>> lookup_minecraft_srv(std::string host, SrvOptions options = {});

}  // namespace launcher_core::net::srv
