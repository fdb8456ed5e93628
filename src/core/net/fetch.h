// Whole-body GETs of metadata (manifests, version documents, loader profiles, runtime indexes),
// from one URL or from a list of equivalent sources tried in order until one answers.
// Blocking; run them on the blocking pool. Each body is held to the client's document cap and
// deadline (`ClientConfig::document_cap`, `document_deadline`), and a `cancel` token, when given,
// stops the request within about a second and tries no further source.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/net/host_report.h"
#include "core/net/http_client.h"
#include "core/net/net_error.h"
#include "base/result.h"
#include "core/jobs/cancel.h"
#include "core/json/json.h"

namespace launcher_core::net {

// One GET; a status outside 200-299 is NetError::Status, no response NetError::Request. When a
// reporter is given (else the client's own, `ClientConfig::reporter`) and the URL is https, the
// host is reported as answered or as failed.
Result<std::string, NetError> http_get_attempt(const HttpClient& client, std::string_view url,
                                               HostReporter* reporter, const jobs::CancelToken* cancel = nullptr);
Result<std::string, NetError> http_get_once(const HttpClient& client, std::string_view url,
                                            const jobs::CancelToken* cancel = nullptr);

// Tries the candidates in order and returns the first body; every failure is logged (WARN,
// "请求失败，尝试下一个下载源") and the next candidate tried. All failing (or none given):
// NetError::AllSourcesFailed with the last failure's text and each source's failure.
Result<std::string, NetError> http_get_text_with_fallback(const HttpClient& client,
                                                          const std::vector<std::string>& candidates,
                                                          HostReporter* reporter,
                                                          const jobs::CancelToken* cancel = nullptr);

// The same for JSON documents: the first candidate whose body is one JSON object (surrounded by
// nothing but white space; a repeated key keeps its later value) is returned parsed. A failed GET
// or another body is logged (WARN, "请求或解析失败，尝试下一个下载源") and the next candidate tried; a
// body that is no such object counts as NetError::Decode with the parser's message.
Result<nlohmann::json, NetError> http_get_json_with_fallback(const HttpClient& client,
                                                             const std::vector<std::string>& candidates,
                                                             HostReporter* reporter,
                                                             const jobs::CancelToken* cancel = nullptr);
// Reads a body that arrived: nullopt when it was accepted, else the reader's error text.
using BodyReader = std::function<std::optional<std::string>(std::string_view body)>;

// As http_get_text_with_fallback, but a body the reader refuses counts as a failed source
// (NetError::Decode for that URL); each failure is logged (WARN, "请求或解析失败，尝试下一个下载源").
Status<NetError> http_get_read_with_fallback(const HttpClient& client, const std::vector<std::string>& candidates,
                                             HostReporter* reporter, const BodyReader& read,
                                             const jobs::CancelToken* cancel = nullptr);

// The first source whose body reads strictly as a T.
template <class T>
Result<T, NetError> http_get_json_with_fallback(const HttpClient& client, const std::vector<std::string>& candidates,
                                                HostReporter* reporter = nullptr,
                                                const jobs::CancelToken* cancel = nullptr) {
  T value{};
  auto done = http_get_read_with_fallback(client, candidates, reporter, [&](std::string_view body) -> std::optional<std::string> {
    auto parsed = json::from_json<T>(body);
    if (!parsed) return parsed.error().to_string();
    value = std::move(parsed).value();
    return std::nullopt;
  }, cancel);
  if (!done) return err(std::move(done).error());
  return value;
}

}  // namespace launcher_core::net
