// The status of the discover page's server cards: one answer per server address (trimmed, ASCII
// letters lower-cased), kept 30 seconds, and at most eight queries at a time. A waiting call looks
// again once it may query, so a page of cards asking for one server queries it once. An offline
// answer is kept like an online one; a fresh call skips the reads but stores what it got.
#pragma once

#include <utility>
#include <array>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/clock.h"
#include "core/json/json.h"
#include "core/net/status/status.h"

namespace launcher_core::discover {

using net::status::ServerStatus;

enum class ServerStatusKind { Online, Offline };
ORVI_JSON_ENUM(ServerStatusKind, {ServerStatusKind::Online, "online"}, {ServerStatusKind::Offline, "offline"})
constexpr std::string_view orvi_registry_module(const ServerStatusKind*) { return "launcher_core::net::status"; }

// A status as the interface reads it: {"kind":"online", latencyMs, playersOnline, playersMax,
// version, motd, favicon} or {"kind":"offline", reason}. An online answer writes a version or an
// icon it lacks as null; an offline one carries its reason alone.
struct ServerStatusView {
  ServerStatusKind kind = ServerStatusKind::Offline;
  std::optional<uint32_t> latency_ms;
  std::optional<uint32_t> players_online;
  std::optional<uint32_t> players_max;
  std::optional<std::optional<std::string>> version;  // present when online, null when unknown
  std::optional<std::string> motd;
  std::optional<std::optional<std::string>> favicon;  // present when online, null when none
  std::optional<net::status::OfflineReason> reason;
  bool operator==(const ServerStatusView&) const = default;
};
ORVI_JSON_RECORD(ServerStatusView, "ServerStatus", ORVI_FIELD(kind, "kind"),
                 ORVI_FIELD(latency_ms, "latencyMs", json::kSkipIfEmpty, json::doc(" 来回一趟多少毫秒")),
                 ORVI_FIELD(players_online, "playersOnline", json::kSkipIfEmpty),
                 ORVI_FIELD(players_max, "playersMax", json::kSkipIfEmpty),
                 ORVI_FIELD(version, "version", json::kSkipIfEmpty,
                            json::doc(" 服务器自己写的版本（「Paper 1.21.1」「1.8-1.21」）")),
                 ORVI_FIELD(motd, "motd", json::kSkipIfEmpty, json::doc(" 简介（去掉了颜色代码，最多两行）")),
                 ORVI_FIELD(favicon, "favicon", json::kSkipIfEmpty, json::doc(" 服务器图标（`data:image/png;base64,...`）")),
                 ORVI_FIELD(reason, "reason", json::kSkipIfEmpty))
constexpr std::string_view orvi_registry_module(const ServerStatusView*) { return "launcher_core::net::status"; }
// Described as a choice tagged by "kind": "online" with the answer, "offline" with the reason.
constexpr std::string_view orvi_registry_tag(const ServerStatusView*) { return "kind"; }
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> orvi_registry_variant_fields(
    const ServerStatusView*) {
  return {{{"online", "latencyMs"}, {"online", "playersOnline"}, {"online", "playersMax"}, {"online", "version"}, {"online", "motd"}, {"online", "favicon"}, {"offline", "reason"}}};
}
constexpr std::string_view orvi_registry_doc(const ServerStatusView*) { return " 一个服务器现在的样子。"; }

ServerStatusView server_status_view(const ServerStatus& status);

inline constexpr std::chrono::seconds kServerStatusTtl{30};
inline constexpr size_t kServerStatusPurgeAt = 257;
inline constexpr std::ptrdiff_t kServerStatusPermits = 8;

// Trimmed of white space, ASCII letters lower-cased: the cache key and the address queried.
std::string normalise_server_address(std::string_view address);

class ServerStatusCache {
 public:
  using Query = std::function<ServerStatus(const std::string& normalised_address)>;
  explicit ServerStatusCache(const Clock& clock = system_clock());

  // The status of the address: cached while younger than 30 s (unless `fresh`), else queried
  // under one of the eight permits and stored.
  ServerStatus status(std::string_view address, bool fresh, const Query& query);
  // A copy of the cached status while it is younger than 30 s; nothing is removed.
  std::optional<ServerStatus> cached(const std::string& normalised_address) const;
  size_t size() const;

 private:
  struct Entry {
    std::chrono::steady_clock::time_point stored_at;
    ServerStatus status;
  };
  void store(const std::string& key, ServerStatus status);

  const Clock& clock_;
  std::counting_semaphore<kServerStatusPermits> permits_{kServerStatusPermits};
  mutable std::mutex mutex_;  // guards: entries_
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace launcher_core::discover
