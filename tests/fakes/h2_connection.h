// One server-side HTTP/2 connection for the fakes (nghttp2 underneath): reads frames through
// `read`, answers every complete request through `respond`, writes frames through `write`, and
// returns when the peer closes or a read or write fails. Used by FakeHttpServer when a TLS client
// negotiates "h2".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace orvi_test {

struct H2Request {
  std::string method;
  std::string path;
  std::string authority;
  std::vector<std::pair<std::string, std::string>> headers;  // regular headers, in order
  std::string body;
};

struct H2Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool send_body = true;  // false for HEAD and bodiless statuses
};

// `read` returns the bytes read (0 or less at the end); `write` returns false on failure.
void serve_h2_connection(const std::function<long(uint8_t*, size_t)>& read,
                         const std::function<bool(const uint8_t*, size_t)>& write,
                         const std::function<H2Response(const H2Request&)>& respond);

}  // namespace orvi_test
