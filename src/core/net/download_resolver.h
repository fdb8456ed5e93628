// What the download engine asks of the name resolver about hosts: whether a host is avoided or
// marked as blocked at the TLS handshake, the notice that a host answered, the classification of
// a failed connection, and the candidate list of a file's addresses. The DNS-over-HTTPS resolver
// implements it and is handed to the network state; without one nothing is avoided, a failure
// changes nothing (answer 2) and the candidates are the addresses themselves, duplicates dropped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/net/host_report.h"
#include "core/net/net_error.h"

namespace launcher_core::net {

class DownloadResolver : public SniBlockCheck {
 public:
  // The host is on one of the resolver's avoid lists (expired entries count as absent).
  virtual bool host_avoided(std::string_view host) = 0;
  // The host answered an HTTP request (any status).
  virtual void note_host_answered(std::string_view host) = 0;
  // 1: the host is now avoided; 0: handled without avoiding the host; 2: nothing was changed.
  virtual uint8_t classify_connect_failure(std::string_view host, const TransportError& error) = 0;
  // Clears the caches, pins and cooldowns (after a network change).
  virtual void reset_doh_state() {}
  // A file's candidate addresses: each address with its mirror twins, duplicates dropped.
  virtual std::vector<std::string> collect_edge_candidates(const std::vector<std::string>& urls) {
    return distinct_urls(urls);
  }

  // The addresses in order, exact duplicates dropped (the first kept).
  static std::vector<std::string> distinct_urls(const std::vector<std::string>& urls) {
    std::vector<std::string> out;
    for (const auto& u : urls) {
      bool seen = false;
      for (const auto& o : out) seen = seen || o == u;
      if (!seen) out.push_back(u);
    }
    return out;
  }
};

}  // namespace launcher_core::net
