// A resolver against loopback fakes of the five built-in DoH servers (and, when asked, a custom
// one), with a manual clock and a scripted system look-up. Every DoH server address is mapped to
// its fake, so no exchange leaves the machine.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "core/net/client_pool.h"
#include "core/net/doh/resolver.h"
#include "fakes/doh_server.h"
#include "fakes/test_ca.h"

namespace orvi_test {

struct DohFixture {
  std::shared_ptr<launcher_core::ManualClock> clock = std::make_shared<launcher_core::ManualClock>();
  std::map<std::string, std::unique_ptr<FakeDohServer>> servers;
  std::shared_ptr<launcher_core::net::doh::DohResolver> resolver;

  std::mutex system_mu;  // guards: system_answers, system_asked
  std::map<std::string, std::vector<std::string>> system_answers;
  std::vector<std::string> system_asked;
  std::chrono::milliseconds system_delay{0};

  explicit DohFixture(launcher_core::net::doh::ResolverOptions options = {}, std::vector<std::string> extra = {}) {
    std::vector<std::string> addresses{"1.0.0.1", "1.1.1.1", "9.9.9.9", "1.12.12.12", "223.5.5.5"};
    addresses.insert(addresses.end(), extra.begin(), extra.end());
    launcher_core::net::NetworkInputs in;
    in.proxy.mode = launcher_core::config::ProxyMode::Direct;
    in.extra_ca_pem = TestCa::shared().ca_pem();
    for (const auto& a : addresses) {
      servers[a] = std::make_unique<FakeDohServer>(a);
      in.connect_to.push_back(servers[a]->connect_to());
    }
    options.clock = clock;
    options.system_lookup = [this](const std::string& host) { return system_lookup(host); };
    resolver = launcher_core::net::doh::DohResolver::create(std::move(options));
    resolver->set_doh_client(patient_doh_client(in));
  }

  // The DoH client's settings (no redirects, the system resolver, the fakes' seams) with time-outs
  // a loaded test machine cannot run into; the limits of the real one are not what these tests
  // are about.
  static launcher_core::net::ClientHandle patient_doh_client(const launcher_core::net::NetworkInputs& in) {
    launcher_core::net::ClientConfig c = launcher_core::net::with_user_agent({});
    c.connect_timeout = std::chrono::seconds(15);
    c.total_timeout = std::chrono::seconds(30);
    c.read_timeout = std::chrono::milliseconds(0);
    c.connect_to = in.connect_to;
    c.extra_ca_pem = in.extra_ca_pem;
    launcher_core::net::clear_proxies(c);
    return launcher_core::net::HttpClient::build(c).value();
  }

  // The resolver first: it joins its background work, which may still use the scripted look-up.
  ~DohFixture() { resolver.reset(); }

  FakeDohServer& server(const std::string& address) { return *servers.at(address); }
  size_t doh_queries() const {
    size_t n = 0;
    for (const auto& [a, s] : servers) n += s->count();
    return n;
  }
  void system(std::string host, std::vector<std::string> addrs) {
    std::lock_guard lock(system_mu);
    system_answers[std::move(host)] = std::move(addrs);
  }
  size_t system_calls(const std::string& host) {
    std::lock_guard lock(system_mu);
    return static_cast<size_t>(std::count(system_asked.begin(), system_asked.end(), host));
  }

  launcher_core::Result<std::vector<launcher_core::ip::IpAddress>, std::string> system_lookup(const std::string& host) {
    std::vector<std::string> texts;
    std::chrono::milliseconds delay;
    {
      std::lock_guard lock(system_mu);
      system_asked.push_back(host);
      delay = system_delay;
      auto it = system_answers.find(host);
      if (it != system_answers.end()) texts = it->second;
    }
    if (delay.count() > 0) std::this_thread::sleep_for(delay);  // a slow system resolver
    std::vector<launcher_core::ip::IpAddress> out;
    for (const auto& t : texts) out.push_back(*launcher_core::ip::parse_ip_literal(t));
    if (out.empty()) return launcher_core::err(host + " 解析不到地址");
    return out;
  }

  // The resolved addresses as texts, or the error text.
  std::vector<std::string> resolve(std::string_view host) {
    auto r = resolver->resolve(host);
    if (!r) return {"error: " + r.error()};
    std::vector<std::string> out;
    for (const auto& a : *r) out.push_back(launcher_core::ip::format_ip(a));
    return out;
  }
};

}  // namespace orvi_test
