// The shared clients of the network state and the special-purpose clients built from the same
// builder steps.
//
// ClientPool: eight handles, seven distinct clients. `general` walks redirects under the redirect
// policy; `no_redirect` is the first of the four `lanes` (small files spread over four connection
// caches); `http1_pooled` serves large single-stream downloads, `http1_fresh` opens a new
// connection for every request. A pool is never changed after it is built; a rebuild makes a new
// one that replaces the old one whole.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/net/http_client.h"
#include "core/net/net_error.h"
#include "core/net/proxy.h"
#include "core/net/redirect.h"
#include "base/result.h"

namespace launcher_core::net {

// What every client build reads: the name resolver, the proxy settings and the system proxy
// snapshot (read at build time when absent and the mode is System). `connect_to` and
// `extra_ca_pem` are the test seams that map real host names to loopback fakes and trust the
// fakes' authority; they are empty in the running program.
struct NetworkInputs {
  ResolveHook resolver;
  NameResolver name_resolver;  // the DNS-over-HTTPS resolver of the network state
  std::shared_ptr<HostReporter> reporter;  // the same resolver, told how fetches went
  ProxySettings proxy;
  std::optional<SystemProxy> system_proxy;
  std::vector<ConnectTo> connect_to;
  std::optional<std::string> extra_ca_pem;
  CurseForgeHosts curseforge;
};

struct ClientPool {
  ClientHandle general;
  ClientHandle no_redirect;
  std::array<ClientHandle, 4> lanes;
  ClientHandle http1_pooled;
  ClientHandle http1_fresh;
};

// User agent, connect time-out 5 s, read time-out 30 s, 32 idle connections per host.
ClientConfig base_client_builder();
// Installs the name resolver and the test seams of the inputs.
void with_doh_resolver(ClientConfig& config, const NetworkInputs& inputs);
// with_doh_resolver, then the proxy rules.
Status<NetError> apply_resolver_and_proxy(ClientConfig& config, const NetworkInputs& inputs);

// A shared client: the base builder, TCP_NODELAY, keep-alive 15 s, the given redirect policy,
// resolver and proxy.
Result<ClientHandle, NetError> build_shared_client(const NetworkInputs& inputs, RedirectPolicy policy);

// Builds all seven clients in order; the first failure ends the build and no client survives.
Result<ClientPool, NetError> build_client_pool(const NetworkInputs& inputs);

// The short-time-out client for probes and the DoH exchange: connect 1.2 s, total 2.2 s, no
// redirects, the system resolver.
Result<ClientHandle, NetError> build_probe_client(const NetworkInputs& inputs);
// The client of status and API requests: connect 5 s, total 15 s, the resolver.
Result<ClientHandle, NetError> build_api_client(const NetworkInputs& inputs);
// The client of a proxy test: connect 5 s, total 5 s, the given proxy, the system resolver.
Result<ClientHandle, NetError> build_proxy_test_client(const NetworkInputs& inputs);

}  // namespace launcher_core::net
