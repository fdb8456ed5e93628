/*
 * Assembles client configurations from shared steps and builds clients from them. Each build
 * starts from a time-out baseline, adds its own connection settings, then the resolver or just the
 * test seams, then the proxy rules, and only then calls `HttpClient::build`. A proxy or build
 * failure ends the function with that error.
 */
#include "core/net/client_pool.h"

namespace launcher_core::net {

using namespace std::chrono_literals;

namespace {

// The test seams travel with every client, whether it uses the resolver or not.
void with_seams(ClientConfig& config, const NetworkInputs& inputs) {
  config.connect_to = inputs.connect_to;
  config.extra_ca_pem = inputs.extra_ca_pem;
}

// An absent system proxy snapshot is passed as null.
Status<NetError> with_proxy(ClientConfig& config, const NetworkInputs& inputs) {
  return apply_proxy_settings(config, inputs.proxy, inputs.system_proxy ? &*inputs.system_proxy : nullptr);
}

}  // namespace

// The common baseline; callers override single values after this call, as the two HTTP/1 clients
// do with the idle limit.
ClientConfig base_client_builder() {
  ClientConfig c = with_user_agent({});
  c.connect_timeout = 5000ms;
  c.read_timeout = 30000ms;
  c.max_idle_per_host = 32;
  return c;
}

void with_doh_resolver(ClientConfig& config, const NetworkInputs& inputs) {
  config.resolver = inputs.resolver;
  config.name_resolver = inputs.name_resolver;
  config.reporter = inputs.reporter;
  with_seams(config, inputs);
}

Status<NetError> apply_resolver_and_proxy(ClientConfig& config, const NetworkInputs& inputs) {
  with_doh_resolver(config, inputs);
  return with_proxy(config, inputs);
}

Result<ClientHandle, NetError> build_shared_client(const NetworkInputs& inputs, RedirectPolicy policy) {
  ClientConfig c = base_client_builder();
  c.versions = HttpVersions::Negotiate;
  c.tcp_nodelay = true;
  c.keepalive_interval = std::chrono::seconds(15);
  // The policy decides whether this client follows redirects: `general` gets one made from the
  // CurseForge hosts, the lanes a default one.
  c.redirect_policy = std::move(policy);
  if (auto s = apply_resolver_and_proxy(c, inputs); !s) return err(std::move(s).error());
  return HttpClient::build(std::move(c));
}

Result<ClientPool, NetError> build_client_pool(const NetworkInputs& inputs) {
  ClientPool pool;
  ORVI_TRY(general, build_shared_client(inputs, make_redirect_policy(inputs.curseforge)));
  pool.general = general;
  // Each lane is built separately, so each has connections of its own; copying one handle four
  // times would make them share.
  for (auto& lane : pool.lanes) {
    ORVI_TRY(client, build_shared_client(inputs, RedirectPolicy{}));
    lane = client;
  }
  // Another handle to the first lane, not a further client, so both use the same connections.
  pool.no_redirect = pool.lanes[0];

  ClientConfig a = base_client_builder();
  a.idle_lifetime = std::chrono::seconds(60);
  // Raises the baseline of 32, so more finished connections stay ready for reuse, each for up to
  // 60 seconds idle.
  a.max_idle_per_host = 64;
  a.versions = HttpVersions::Http1Only;
  a.tcp_nodelay = true;
  if (auto s = apply_resolver_and_proxy(a, inputs); !s) return err(std::move(s).error());
  ORVI_TRY(pooled, HttpClient::build(std::move(a)));
  pool.http1_pooled = pooled;

  ClientConfig b = base_client_builder();
  // With no idle connection kept, nothing is left to reuse and the next request has to connect
  // anew.
  b.max_idle_per_host = 0;
  b.versions = HttpVersions::Http1Only;
  b.tcp_nodelay = true;
  if (auto s = apply_resolver_and_proxy(b, inputs); !s) return err(std::move(s).error());
  ORVI_TRY(fresh, HttpClient::build(std::move(b)));
  pool.http1_fresh = fresh;
  return pool;
}

namespace {

// A client with a total time-out per request and no read time-out of its own.
Result<ClientHandle, NetError> build_bounded_client(const NetworkInputs& inputs, std::chrono::milliseconds connect,
                                                    std::chrono::milliseconds total, bool use_resolver,
                                                    std::optional<std::chrono::seconds> keepalive = {}) {
  ClientConfig c = with_user_agent({});
  c.connect_timeout = connect;
  c.total_timeout = total;
  // Zero switches the read time-out off, leaving the total as the limit on a slow answer.
  c.read_timeout = 0ms;
  c.keepalive_interval = keepalive;
  // `with_doh_resolver` sets the seams itself, so they are set once on either path.
  if (use_resolver) with_doh_resolver(c, inputs);
  else with_seams(c, inputs);
  if (auto s = with_proxy(c, inputs); !s) return err(std::move(s).error());
  return HttpClient::build(std::move(c));
}

}  // namespace

Result<ClientHandle, NetError> build_probe_client(const NetworkInputs& inputs) {
  // Stays off the resolver because the DNS-over-HTTPS exchange uses this client: a look-up through
  // the resolver would depend on itself.
  return build_bounded_client(inputs, 1200ms, 2200ms, false, std::chrono::seconds(20));
}

Result<ClientHandle, NetError> build_api_client(const NetworkInputs& inputs) {
  return build_bounded_client(inputs, 5000ms, 15000ms, true);
}

Result<ClientHandle, NetError> build_proxy_test_client(const NetworkInputs& inputs) {
  // Connecting and the whole request share the same 5 seconds, so a connect that takes 4 leaves 1
  // for the answer.
  return build_bounded_client(inputs, 5000ms, 5000ms, false);
}

}  // namespace launcher_core::net
