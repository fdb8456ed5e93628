// Route handlers for download tests on top of FakeHttpServer: a file served with byte ranges, a
// file whose first answers fail (cut short, an error status with retry-after, a stall) before it is
// served properly, and servers that ignore a range or answer one from the wrong offset.
//
//   server.route("/a.jar", serve_file(body));
//   server.route("/b.jar", failing_first(1, cut_after(500), body));
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "fakes/http_server.h"

namespace orvi_test {

// The body with "Accept-Ranges" and a correct 206 / 416 for a single range.
RouteHandler serve_file(std::string body, std::string content_type = "application/octet-stream");
// The first `n` requests get `failure(request)`; later ones are served by serve_file. `calls`
// counts every request.
RouteHandler failing_first(int n, std::function<FakeResponse(const std::string& body)> failure, std::string body,
                           std::shared_ptr<std::atomic<int>> calls = nullptr);

// Failures for failing_first.
std::function<FakeResponse(const std::string&)> cut_after(size_t bytes);
std::function<FakeResponse(const std::string&)> status_with_retry_after(int status, std::string retry_after);
std::function<FakeResponse(const std::string&)> stall_after_head(std::chrono::milliseconds stall);

// Always the whole body with 200, whatever the Range header says.
RouteHandler ignore_range(std::string body);
// A 206 to every ranged request that starts at 0 instead of the offset asked for.
RouteHandler wrong_range_start(std::string body);

// Deterministic bytes of a given length (different for each seed).
std::string file_bytes(size_t length, unsigned seed = 1);
// SHA-1 of bytes, 40 lowercase hex digits.
std::string sha1_hex(const std::string& bytes);

}  // namespace orvi_test
