// The HTTP client every request of the launcher goes through: a small type of ours over libcurl.
//
// A client is built once from a ClientConfig (the "builder": user agent, time-outs, HTTP versions,
// idle-connection limits, proxy list, redirect policy, name-resolution hooks, an extra trusted CA)
// and is then immutable and shared through a ClientHandle; every copy of the handle shares the
// client's idle connections (kept per transfer handle, which one request at a time uses); two
// clients never share a connection. The trust is the process's one store (trust_store.h), and TLS
// sessions are shared by every client of the same trust, under the same reading of it. The client
// never follows redirects on its own: with a redirect policy it walks them itself, asking the
// policy on every hop; without one it returns 3xx responses to the caller. Headers are decided per hop: a ScopedHeader goes only to the hosts it
// names, and credentials headers are dropped when a redirect leaves the host.
//
// Seams for tests and for the name resolver: `connect_to` sends connections for a host and port
// to another address (tests map real host names to a loopback fake that way; the certificate is
// still checked against the real name), and `resolver` / `name_resolver` are asked for the
// addresses of each host the client connects to directly. A `name_resolver` error ends the request
// as a connect failure (a refused answer never falls back to the system resolver).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/net/host_report.h"
#include "core/net/net_error.h"
#include "base/result.h"

struct curl_slist;

namespace launcher_core::net {

// The user agent every client of the program sends.
inline constexpr std::string_view kUserAgent = "DevaDuzezavo/0.7.0";

// A body the client keeps in memory (a request without `on_body`) is a document: a manifest, a
// metadata file, a catalogue, an API answer. The largest real ones (asset indexes, runtime file
// lists, catalogue pages) are a few megabytes and arrive well within a minute on a slow line, so a
// body past the cap or a document still arriving at the deadline is a broken or hostile server.
inline constexpr uint64_t kDocumentBodyCap = 32ull * 1024 * 1024;
inline constexpr std::chrono::milliseconds kDocumentDeadline{5 * 60 * 1000};

struct Header {
  std::string name;
  std::string value;
};

// A header sent only to the listed hosts (exact, lower-case comparison with https_url_host of the
// URL of each hop), so it never reaches another host, also after a redirect.
struct ScopedHeader {
  std::string name;
  std::string value;
  std::vector<std::string> hosts;
};

enum class ProxyScope { All, Http, Https };

// One entry of a client's proxy list. An http:// request takes the Http entry when there is one,
// an https:// request the Https entry, otherwise the All entry; a host on the chosen entry's
// bypass list (comma-separated) goes direct.
struct ProxyEntry {
  std::string url;  // scheme http, https, socks4, socks4a, socks5 or socks5h, with a port
  ProxyScope scope = ProxyScope::All;
  std::optional<std::string> bypass;
};

enum class HttpVersions { Negotiate, Http1Only };

// Connections for host:port go to to_host:to_port instead (TLS still checks `host`).
struct ConnectTo {
  std::string host;
  uint16_t port = 443;
  std::string to_host = "127.0.0.1";
  uint16_t to_port = 0;
};

// Asked for the address to use for a host the client connects to directly; nullopt leaves the
// host to the system resolver.
using ResolveHook = std::function<std::optional<std::string>(std::string_view host, uint16_t port)>;
// Every address to connect to for a host (IP literals, tried in order), or the error text that
// ends the request. Takes precedence over `ResolveHook` when both are set.
using NameResolver = std::function<Result<std::vector<std::string>, std::string>(std::string_view host)>;

struct RedirectAttempt {
  uint16_t status = 0;
  std::string next;                 // resolved against the URL that answered
  std::vector<std::string> chain;   // URLs requested so far, the one that answered last
};
// nullopt: follow; a text: refuse, ending the request with that text.
using RedirectPolicy = std::function<std::optional<std::string>(const RedirectAttempt&)>;

struct ClientConfig {
  std::optional<std::string> user_agent;
  std::chrono::milliseconds connect_timeout{5000};
  // Longest wait for the next bytes of a response (0 = none). The library measures it in whole
  // seconds, so it is rounded up to at least one second.
  std::chrono::milliseconds read_timeout{30000};
  std::chrono::milliseconds total_timeout{0};  // whole request, 0 = none
  uint32_t max_idle_per_host = 32;             // 0: every request opens a new connection
  std::optional<std::chrono::seconds> idle_lifetime;
  HttpVersions versions = HttpVersions::Negotiate;
  bool tcp_nodelay = true;
  std::optional<std::chrono::seconds> keepalive_interval;  // TCP keep-alive probes
  RedirectPolicy redirect_policy;  // empty: 3xx responses are returned to the caller

  // false: the proxy list was never set and the library's own detection (the proxy environment
  // variables) stays in force; true: exactly `proxies` apply (empty = direct).
  bool proxies_set = false;
  std::vector<ProxyEntry> proxies;

  std::vector<ConnectTo> connect_to;
  ResolveHook resolver;
  NameResolver name_resolver;
  // The resolver behind `name_resolver`, told by the whole-body fetches (fetch.h) how each
  // request to a host went when their caller names no reporter of its own.
  std::shared_ptr<HostReporter> reporter;
  std::optional<std::string> extra_ca_pem;  // trusted in addition to the system store

  // Limits of a body: one kept in memory fails past `document_cap` bytes with
  // TransportError::Kind::TooLarge (a sink bounds its own); every request without a total
  // time-out of its own (request or client), a sink's too, ends after `document_deadline`
  // (0 = none). A long transfer sets its own total time-out.
  uint64_t document_cap = kDocumentBodyCap;
  std::chrono::milliseconds document_deadline = kDocumentDeadline;
};

// Returns the config with the program's user agent set.
ClientConfig with_user_agent(ClientConfig config);
// Clears the proxy list (direct connections; the library's own detection is switched off).
void clear_proxies(ClientConfig& config);
void add_proxy(ClientConfig& config, ProxyEntry entry);

struct HttpRequest {
  std::string method = "GET";  // "HEAD" sends no body and reads none
  std::string url;
  std::vector<Header> headers;          // every hop (credentials headers only to the first host)
  std::optional<ScopedHeader> scoped;   // decided per hop
  std::string body;                     // sent when not empty
  std::optional<std::chrono::milliseconds> total_timeout;  // overrides the client's
  // When set, the final response's body is handed over in pieces instead of being kept; return
  // false to stop the transfer (the request then fails with Kind::Aborted).
  std::function<bool(std::string_view)> on_body;
  // Asked while the request runs (connecting included, at least about once a second); true stops
  // it, and the request fails with Kind::Aborted.
  std::function<bool()> cancelled;
  // With `on_body`: called once, before the first piece of the final response's body, with its
  // status and the length the server announced (none when it announced none).
  std::function<void(uint16_t status, std::optional<uint64_t> length)> on_head;
};

struct HttpResponse {
  uint16_t status = 0;
  std::vector<Header> headers;
  std::string body;
  std::string url;                 // the URL that gave this response
  std::vector<std::string> chain;  // every URL requested, the first first
  std::string http_version;        // "HTTP/1.1", "H2", "HTTP/1.0", ...

  std::optional<std::string> header(std::string_view name) const;
};

class HttpClient;
using ClientHandle = std::shared_ptr<const HttpClient>;

// The lists libcurl reads while one hop runs (request headers, fixed addresses, connect-to
// entries); they are freed with this value, which must outlive the transfer.
class HopLists {
 public:
  HopLists() = default;
  ~HopLists();
  HopLists(const HopLists&) = delete;
  HopLists& operator=(const HopLists&) = delete;

  ::curl_slist* headers = nullptr;
  ::curl_slist* resolve = nullptr;
  ::curl_slist* connect_to = nullptr;
  // The TLS session cache the hop uses (shared with every client of the same trust).
  std::shared_ptr<void> sessions;
  // The launcher's own resolver found no address for the host: the hop fails with this instead
  // of being performed.
  std::optional<TransportError> resolve_failure;
};

class HttpClient {
 public:
  // Builds a client; fails with NetError::Build when the library refuses the configuration.
  static Result<ClientHandle, NetError> build(ClientConfig config);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends the request (walking redirects under the client's policy when it has one).
  Result<HttpResponse, TransportError> send(const HttpRequest& request) const;
  Result<HttpResponse, TransportError> get(std::string url) const;

  const ClientConfig& config() const;

  // Sets up one hop of `request` (its own URL; nothing is followed) on a libcurl transfer handle
  // that the caller drives itself, such as the download engine's multi loops: every option this
  // client sets for a hop except the error buffer and the header and body callbacks. Fails only
  // for a URL the parser refuses.
  Result<std::unique_ptr<HopLists>, TransportError> prepare_hop(void* easy, const HttpRequest& request) const;

 private:
  struct Impl;
  friend TransportError transport_error_of(void* easy, int curl_code, std::string url, const char* errbuf,
                                           bool aborted);
  explicit HttpClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The failure of a transfer that libcurl ended with `curl_code` on `easy`, with the facts the
// explanations read; `aborted` tells that the caller's own callback stopped it.
TransportError transport_error_of(void* easy, int curl_code, std::string url, const char* errbuf, bool aborted);

// The lower-case host of an https:// URL (user information and port dropped), else nullopt.
std::optional<std::string> https_url_host(std::string_view url);

// Parses a URL with the library's parser. Parts are empty when absent; `host` keeps the brackets
// of an IPv6 literal.
struct UrlParts {
  std::string scheme;  // lower case
  std::string user;
  std::string password;
  std::string host;
  std::string port;
  std::string text;  // the normalised URL
};
Result<UrlParts, std::string> parse_url(std::string_view text);
// Resolves a reference (absolute or relative) against a base URL.
Result<UrlParts, std::string> resolve_url(std::string_view base, std::string_view reference);

}  // namespace launcher_core::net
