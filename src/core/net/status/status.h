// The status of a multiplayer server (`launcher_core::net::status`): the address as the player
// typed it is parsed, a domain without a port is looked up as an SRV record first, and the game's
// server list ping is spoken over TCP: handshake and status request, one status packet whose
// JSON gives players, version, message and icon, then a ping whose echo times the trip. The
// outcome is always a ServerStatus: online with the facts, or offline with one of five reasons.
//
// A remote server's reply is outside input: packets are at most 1 MiB, the JSON's nesting is
// bounded before it is parsed, the icon is checked to be a PNG data URL of at most 128 KiB.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/asio.h"
#include "core/json/json.h"
#include "core/net/srv/srv.h"

namespace launcher_core::net::status {

// 连不上的原因。
enum class OfflineReason { BadAddress, NotFound, Refused, Timeout, BadReply };
ORVI_JSON_ENUM(OfflineReason, {OfflineReason::BadAddress, "badAddress", " 地址写得不对"},
               {OfflineReason::NotFound, "notFound", " 找不到这个地址（域名不存在、没网）"},
               {OfflineReason::Refused, "refused", " 服务器没开（拒绝连接、到不了）"},
               {OfflineReason::Timeout, "timeout", " 等太久没回应"},
               {OfflineReason::BadReply, "badReply", " 回答看不懂（太老的版本、不是我的世界服务器）"})
constexpr std::string_view orvi_registry_module(const OfflineReason*) { return "launcher_core::net::status"; }
constexpr std::string_view orvi_registry_doc(const OfflineReason*) { return " 连不上的原因。"; }

struct OnlineStatus {
  uint32_t latency_ms = 0;
  uint32_t players_online = 0;
  uint32_t players_max = 0;
  std::optional<std::string> version;
  std::string motd;
  std::optional<std::string> favicon;
  bool operator==(const OnlineStatus&) const = default;
};

// 一个服务器现在的样子。
struct ServerStatus {
  std::optional<OnlineStatus> online;  // none: offline
  OfflineReason reason = OfflineReason::BadReply;
  bool operator==(const ServerStatus&) const = default;
  static ServerStatus offline(OfflineReason r) { return ServerStatus{std::nullopt, r}; }
};

// {"kind":"online","latencyMs":…,"playersOnline":…,"playersMax":…,"version":…,"motd":…,"favicon":…}
// or {"kind":"offline","reason":…}; absent texts written as null.
std::string to_json(const ServerStatus& status);

// ---- pieces ----

struct ServerAddress {
  std::string host;
  std::optional<uint16_t> port;
  bool operator==(const ServerAddress&) const = default;
};
// None when the address is malformed (see the rules in status.cpp).
std::optional<ServerAddress> parse_server_address(std::string_view text);

// VarInt: 7 bits per byte, least significant first, at most 5 bytes.
void put_varint(std::string& out, uint32_t value);
// The handshake (protocol 767, next state status) and the status request, as one write.
std::string handshake_and_request(std::string_view host, uint16_t port);
// The ping packet for a time in milliseconds.
std::string ping_packet(uint64_t unix_ms);

// "§x" pairs removed (a lone "§" at the end too).
std::string strip_format_codes(std::string_view text);
// The text of a description value (text, array, {"text","extra"}).
std::string flatten_description(const nlohmann::json& value);
// The fields of Online from a status document.
OnlineStatus online_from_json(const nlohmann::json& document, uint32_t latency_ms);
// The JSON document of a status packet's payload; none when it is not one (BadReply).
std::optional<nlohmann::json> status_document(std::string_view payload);

// ---- the query ----

struct StatusOptions {
  srv::SrvOptions srv;
  std::chrono::milliseconds resolve_limit{3000};
  std::chrono::milliseconds connect_limit{4000};
  std::chrono::milliseconds exchange_limit{5000};
  std::chrono::milliseconds ping_limit{2000};
};

// Run on a strand (or a single-threaded context). Never fails.
boost::asio::awaitable<ServerStatus> query_server_status(std::string address, StatusOptions options = {});
// The same on a private single-threaded context, waiting for the answer.
ServerStatus query_server_status_blocking(std::string address, StatusOptions options = {});

}  // namespace launcher_core::net::status
