// One DNS-over-HTTPS exchange (an RFC 8484 POST of one question to one server) and the health of
// the servers it teaches: a smoothed latency, failures in a row with cooldowns of 30, 60 and then
// 120 seconds, and rejections (non-public answers, certificate failures blamed on the server) that
// cool a server down for 120 seconds and weigh on its score until the state is reset.
#pragma once

#include <atomic>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/net/doh/plan.h"
#include "core/net/doh/resolver.h"
#include "core/net/net_error.h"

namespace launcher_core::net::doh {

// A DNS message is at most 65,535 bytes; a longer reply is refused without being kept.
inline constexpr size_t kMaxDohReplyBytes = 65535;

struct DohOutcome {
  enum class Kind {
    Answer,       // `addresses` (never empty) and `ttl`
    InvalidName,  // the name cannot be put into a query; nothing was sent
    NoAddress,    // `nxdomain`
    NonPublic,    // the answer held a non-public address
    Failed,       // `text`: "超时", "连不上", "服务返回 <status>", "出错了" or "DNS 报文异常"
    Abandoned,    // the caller gave up while it ran; nothing was learned
  };
  Kind kind = Kind::Failed;
  std::vector<IpAddress> addresses;
  uint32_t ttl = 0;
  bool nxdomain = false;
  std::string text;
};

// Asks `server` for the `qtype` (1 or 28) records of `name` through the resolver's DoH client and
// updates the server's health. `abandoned`, when given and set (or the resolver stopping), stops
// the request early and keeps the outcome out of the health table.
DohOutcome doh_exchange(DohResolver& r, const PlanEntry& server, std::string_view name, uint16_t qtype,
                        const std::atomic<bool>* abandoned = nullptr);

// A good exchange (an answer or an empty one): the latency sample (clamped to 5..2200 ms) moves
// the average by 0.3; failures, level and cooldown are cleared.
void doh_record_success(DohResolver& r, std::string_view id, double sample_ms);
// A failure: one more in a row, a cooldown by level (30, 60, 120 s), the level raised.
void doh_record_failure(DohResolver& r, std::string_view id);
// A rejection: one more rejection and a 120 s cooldown.
void doh_record_rejected(DohResolver& r, std::string_view id);

// The short text for a request that got no usable response.
std::string doh_status_error(const TransportError& error);

// ewma + 300 per failure + 1000 per rejection; 120 without a record.
double doh_server_score(const ServerHealth* health);

// The first `n` servers of `table` that are not cooling down at `now`, ordered by score (ties keep
// the table order). The caller holds the health lock.
std::vector<PlanEntry> doh_server_filter_sort(const std::unordered_map<std::string, ServerHealth>& health,
                                              Instant now, std::span<const DohServer> table, size_t n);

}  // namespace launcher_core::net::doh
