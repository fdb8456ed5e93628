// Whole-body GETs of metadata (manifests, version documents, loader profiles, runtime indexes),
// from one URL or from a list of equivalent sources tried in order until one answers.
// Blocking; run them on the blocking pool.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/net/host_report.h"
#include "core/net/http_client.h"
#include "core/net/net_error.h"
#include "base/result.h"

namespace launcher_core::net {

// One GET; a status outside 200-299 is NetError::Status, no response NetError::Request. When a
// reporter is given and the URL is https, the host is reported as answered or as failed.
Result<std::string, NetError> http_get_attempt(const HttpClient& client, std::string_view url,
                                               HostReporter* reporter);
Result<std::string, NetError> http_get_once(const HttpClient& client, std::string_view url);

// Tries the candidates in order and returns the first body; every failure is logged (WARN,
// "请求失败，尝试下一个下载源") and the next candidate tried. All failing (or none given):
// NetError::AllSourcesFailed with the last failure's text.
Result<std::string, NetError> http_get_text_with_fallback(const HttpClient& client,
                                                          const std::vector<std::string>& candidates,
                                                          HostReporter* reporter);

}  // namespace launcher_core::net
