// The resolver's cost per look-up against loopback DoH fakes of the five built-in servers: cached
// names served over and over (500, all held; and 1,000 in turn, more than the cache's 512 entries,
// so the cache empties when full and part of them are asked again), and 100 names never seen
// before (each a Fake-IP probe of the system resolver, then one DoH exchange over the DoH client's
// kept connection), with the DoH exchange alone beside them and getaddrinfo of a name the system
// knows locally as the peer.
#include <benchmark/benchmark.h>

#include <netdb.h>

#include <map>
#include <memory>

#include "core/net/client_pool.h"
#include "core/net/doh/resolver.h"
#include "fakes/doh_server.h"
#include "fakes/test_ca.h"

namespace {

using namespace launcher_core::net;

// getaddrinfo of a name in /etc/hosts: the system resolver's own cost without the network.
void local_getaddrinfo() {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo("localhost", nullptr, &hints, &list) == 0) ::freeaddrinfo(list);
}

struct Setup {
  std::map<std::string, std::unique_ptr<orvi_test::FakeDohServer>> servers;
  std::shared_ptr<doh::DohResolver> resolver;
  std::vector<std::string> cached_names;
  std::vector<std::string> thousand_names;

  Setup() {
    NetworkInputs in;
    in.proxy.mode = launcher_core::config::ProxyMode::Direct;
    in.extra_ca_pem = orvi_test::TestCa::shared().ca_pem();
    for (const char* a : {"1.0.0.1", "1.1.1.1", "9.9.9.9", "1.12.12.12", "223.5.5.5"}) {
      servers[a] = std::make_unique<orvi_test::FakeDohServer>(a);
      servers[a]->otherwise(orvi_test::DohReply::addresses({"93.184.216.34", "93.184.216.35"}, 600));
      in.connect_to.push_back(servers[a]->connect_to());
    }
    doh::ResolverOptions options;
    // The probe asks the system resolver as it would, and gets an ordinary answer back (ignored).
    options.system_lookup = [](const std::string&) -> launcher_core::Result<std::vector<doh::IpAddress>, std::string> {
      local_getaddrinfo();
      return std::vector<doh::IpAddress>{*launcher_core::ip::parse_ip_literal("93.184.216.34")};
    };
    resolver = doh::DohResolver::create(options);
    resolver->set_doh_client(build_probe_client(in).value());
    for (int i = 0; i < 1000; ++i) thousand_names.push_back("name-" + std::to_string(i) + ".example.org");
    for (int i = 0; i < 500; ++i) cached_names.push_back("cached-" + std::to_string(i) + ".example.org");
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void BM_CachedLookup(benchmark::State& state) {
  auto& s = setup();
  for (const auto& n : s.cached_names) (void)s.resolver->resolve(n);
  size_t i = 0;
  for (auto _ : state) {
    auto r = s.resolver->resolve(s.cached_names[i++ % s.cached_names.size()]);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_CachedLookup)->Iterations(500 * 200)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ThousandNamesInTurn(benchmark::State& state) {
  auto& s = setup();
  size_t i = 0;
  for (auto _ : state) {
    auto r = s.resolver->resolve(s.thousand_names[i++ % s.thousand_names.size()]);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ThousandNamesInTurn)->Iterations(1000 * 5)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_UncachedLookup(benchmark::State& state) {
  auto& s = setup();
  static int n = 0;
  for (auto _ : state) {
    auto r = s.resolver->resolve("fresh-" + std::to_string(n++) + ".example.org");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_UncachedLookup)->Iterations(100)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The DoH stage alone: a DoH bypass in force skips the Fake-IP probe (the bypass only changes the
// system path, which a healthy DoH look-up never takes).
void BM_UncachedLookupWithoutProbe(benchmark::State& state) {
  auto& s = setup();
  static int n = 0;
  doh::set_route_mode(*s.resolver, doh::RouteMode::DohBypass, s.resolver->now() + std::chrono::hours(1));
  for (auto _ : state) {
    auto r = s.resolver->resolve("direct-" + std::to_string(n++) + ".example.org");
    benchmark::DoNotOptimize(r);
  }
  std::lock_guard lock(s.resolver->route_mode.mu);
  s.resolver->route_mode.value.reset();
}
BENCHMARK(BM_UncachedLookupWithoutProbe)->Iterations(100)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_GetaddrinfoLocalName(benchmark::State& state) {
  for (auto _ : state) local_getaddrinfo();
}
BENCHMARK(BM_GetaddrinfoLocalName)->Iterations(1000)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
