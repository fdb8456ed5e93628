// The errors of the HTTP client layer.
//
// TransportError: a request that got no (complete) response: connection, name resolution, proxy,
// TLS, time-out, a refused redirect, a broken transfer. It carries the facts the failure
// explanations read (refused, reset, certificate, connect, timeout) so no caller parses texts.
//
// NetError: what fetches and client builders return, with the user-facing Chinese texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace launcher_core::net {

struct TransportError {
  enum class Kind {
    Connect,      // no connection to the server or the proxy (name resolution included)
    Timeout,      // connect, read or total time-out
    Tls,          // TLS handshake failure other than certificate verification
    Certificate,  // the server's certificate was not accepted
    Redirect,     // a redirect refused by the policy (detail holds the refusal text)
    Io,           // the connection broke while sending or receiving
    Aborted,      // the caller's body sink asked to stop
    TooLarge,     // a body kept in memory passed the client's document cap
    Other,
  };
  Kind kind = Kind::Other;
  std::string url;     // the URL being requested when it failed
  std::string detail;  // the HTTP library's description (or the refusal text)
  int curl_code = 0;   // the HTTP library's code, 0 when none
  int os_errno = 0;    // the operating-system error of the last socket call, 0 when none
  uint16_t status = 0;  // the response status when the head had arrived before the failure
  std::vector<std::pair<std::string, std::string>> headers;  // that response's headers

  // Error-chain facts.
  bool refused = false;      // connection refused
  bool reset = false;        // connection reset or unexpected end of stream
  bool certificate = false;  // certificate verification failed
  bool connect = false;      // no connection came about
  bool timeout = false;

  // "<detail> (<url>)", or the detail alone when no URL is known.
  std::string display() const;
};

struct NetError {
  enum class Kind { Build, InvalidProxy, Request, Status, Decode, AllSourcesFailed };
  Kind kind = Kind::Build;
  std::string text;      // InvalidProxy: host:port; Request/Status/Decode: the URL; AllSourcesFailed: last
  uint16_t status = 0;   // Status only
  std::string source;    // the cause, for logs and error details (Build, Request, Decode)
  std::optional<TransportError> transport;  // Request: the transport failure
  std::vector<NetError> sources;  // AllSourcesFailed: each source's own failure, in the order tried

  static NetError build(std::string source);
  static NetError invalid_proxy(std::string host_and_port);
  static NetError request(std::string url, TransportError error);
  static NetError request(std::string url, std::string source);
  static NetError http_status(uint16_t status, std::string url);
  static NetError decode(std::string url, std::string source);
  static NetError all_sources_failed(std::string last);
  // The text is the last failure's ("没有可用的地址" when none was tried); every failure is kept.
  static NetError all_sources_failed(std::vector<NetError> failures);

  // The text users see (Chinese), exactly as the network layer words it.
  std::string display() const;
};

}  // namespace launcher_core::net
