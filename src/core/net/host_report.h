// What a request tells the name resolver about a host afterwards: the host answered (any HTTP
// response), or connecting to it failed (no response). The DNS-over-HTTPS resolver implements
// this; fetches and the download engine call it after every request they make.
#pragma once

#include <string_view>

#include "core/net/net_error.h"

namespace launcher_core::net {

class HostReporter {
 public:
  virtual ~HostReporter() = default;
  virtual void forget_host_dns(std::string_view host) = 0;
  virtual void classify_connect_failure(std::string_view host, const TransportError& error) = 0;
};

}  // namespace launcher_core::net

namespace launcher_core::net {

// Whether the resolver has marked a host as blocked at the TLS handshake (a reset on two nodes in
// a row); an expired mark counts as none.
class SniBlockCheck {
 public:
  virtual ~SniBlockCheck() = default;
  virtual bool is_sni_blocked(std::string_view host) = 0;
};

}  // namespace launcher_core::net
