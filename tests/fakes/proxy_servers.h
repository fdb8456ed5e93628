// Loopback proxies for proxy tests: an HTTP proxy (CONNECT tunnels and absolute-form requests)
// and a SOCKS5 proxy (no authentication; IPv4, IPv6 and domain-name targets). Both record the
// target each client asked for, exactly as asked ("api.example.com:443" for a name the proxy is to
// resolve, "127.0.0.1:443" for an address), and send every connection to a loopback port:
//
//   FakeHttpServer origin({.tls = true, .names = {"piston-meta.mojang.com"}});
//   FakeHttpProxy proxy;
//   proxy.forward_all_to(origin.port());
//   ... client with proxy proxy.url() requests https://piston-meta.mojang.com/... ...
//   EXPECT_EQ(proxy.targets(), std::vector<std::string>{"piston-meta.mojang.com:443"});
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvi_test {

class FakeHttpProxy {
 public:
  FakeHttpProxy();
  ~FakeHttpProxy();
  FakeHttpProxy(const FakeHttpProxy&) = delete;
  FakeHttpProxy& operator=(const FakeHttpProxy&) = delete;

  uint16_t port() const;
  std::string url() const;  // "http://127.0.0.1:PORT"

  // Every tunnel or forwarded request goes to 127.0.0.1:port (default: none, answered 502).
  void forward_all_to(uint16_t port);
  // Answers every request with this status (for example 407) instead of forwarding.
  void answer_all(int status);

  std::vector<std::string> targets() const;        // "host:port", in order
  std::vector<std::string> request_lines() const;  // "CONNECT host:443 HTTP/1.1", ...

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class FakeSocks5Proxy {
 public:
  FakeSocks5Proxy();
  ~FakeSocks5Proxy();
  FakeSocks5Proxy(const FakeSocks5Proxy&) = delete;
  FakeSocks5Proxy& operator=(const FakeSocks5Proxy&) = delete;

  uint16_t port() const;
  std::string url(std::string_view scheme = "socks5h") const;  // "socks5h://127.0.0.1:PORT"

  void forward_all_to(uint16_t port);

  struct Target {
    std::string host;  // the name or the address text
    uint16_t port = 0;
    bool by_name = false;  // the client sent a domain name (the proxy resolves it)
  };
  std::vector<Target> targets() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvi_test
