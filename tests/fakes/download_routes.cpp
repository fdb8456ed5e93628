/*
 * Builds the handlers a fake HTTP server runs for download tests, along with repeatable file
 * contents and their SHA-1. A handler only fills in a FakeResponse; slicing, cutting and stalling
 * happen later in the server. failing_first combines two of the pieces: a failure maker answers
 * the first requests, then serve_file takes over.
 */
#include "fakes/download_routes.h"

#include <openssl/evp.h>

namespace orvi_test {

RouteHandler serve_file(std::string body, std::string content_type) {
  FakeResponse r;
  r.shared_body = std::make_shared<const std::string>(std::move(body));
  r.ranges = true;
  r.headers.emplace_back("Content-Type", std::move(content_type));
  return [r](const RecordedRequest&) { return r; };
}

RouteHandler failing_first(int n, std::function<FakeResponse(const std::string&)> failure, std::string body,
                           std::shared_ptr<std::atomic<int>> calls) {
  if (!calls) calls = std::make_shared<std::atomic<int>>(0);
  auto ok = serve_file(body);
  return [=](const RecordedRequest& req) {
    // fetch_add returns the count before this request: with n = 1 the first request sees 0 and
    // fails, the second sees 1 and is served.
    int k = calls->fetch_add(1);
    if (k < n) return failure(body);
    return ok(req);
  };
}

std::function<FakeResponse(const std::string&)> cut_after(size_t bytes) {
  return [bytes](const std::string& body) {
    FakeResponse r;
    r.body = body;
    // With ranges on, the cut applies to the slice: cut_after(500) on 2000 bytes answers
    // bytes=1800- with all 200 bytes, then resets.
    r.ranges = true;
    r.cut_after = bytes;
    return r;
  };
}

std::function<FakeResponse(const std::string&)> status_with_retry_after(int status, std::string retry_after) {
  return [status, retry_after](const std::string&) {
    FakeResponse r = FakeResponse::text("busy", status);
    if (!retry_after.empty()) r.headers.emplace_back("Retry-After", retry_after);
    return r;
  };
}

std::function<FakeResponse(const std::string&)> stall_after_head(std::chrono::milliseconds stall) {
  return [stall](const std::string& body) {
    FakeResponse r;
    r.body = body;
    r.stall_after_headers = stall;
    return r;
  };
}

RouteHandler ignore_range(std::string body) {
  return [body](const RecordedRequest&) {
    FakeResponse r;
    r.body = body;
    return r;
  };
}

RouteHandler wrong_range_start(std::string body) {
  return [body](const RecordedRequest& req) {
    FakeResponse r;
    r.body = body;
    // ranges stays false, so the server passes this status and header through unchanged.
    if (req.has_header("Range")) {
      r.status = 206;
      r.headers.emplace_back("Content-Range", "bytes 0-" + std::to_string(body.size() - 1) + "/" +
                                                  std::to_string(body.size()));
    }
    return r;
  };
}

std::string file_bytes(size_t length, unsigned seed) {
  std::string out(length, '\0');
  uint32_t x = 2463534242u ^ (seed * 2654435761u);
  for (size_t i = 0; i < length; ++i) {
    // Xorshift steps: with the same seed, a shorter file is a prefix of a longer one.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = static_cast<char>(x & 0xff);
  }
  return out;
}

std::string sha1_hex(const std::string& bytes) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), d, &n, EVP_sha1(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < n; ++i) {
    out += hex[d[i] >> 4];
    out += hex[d[i] & 15];
  }
  return out;
}

}  // namespace orvi_test
