#include "core/net/fetch.h"

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "core/json/json.h"

namespace launcher_core::net {

Result<std::string, NetError> http_get_attempt(const HttpClient& client, std::string_view url,
                                               HostReporter* reporter, const jobs::CancelToken* cancel) {
  if (!reporter) reporter = client.config().reporter.get();
  auto host = reporter ? https_url_host(url) : std::nullopt;
  HttpRequest request;
  request.url = std::string(url);
  if (cancel) request.cancelled = [cancel] { return cancel->is_cancelled(); };
  auto resp = client.send(request);
  if (!resp) {
    // A failure after the response head (a broken body) still means the host answered; a cancel
    // says nothing about the host.
    const bool stopped = resp.error().kind == TransportError::Kind::Aborted;
    if (host && !stopped && resp.error().status != 0) reporter->forget_host_dns(*host);
    else if (host && !stopped) reporter->classify_connect_failure(*host, resp.error());
    return err(NetError::request(std::string(url), std::move(resp).error()));
  }
  if (host) reporter->forget_host_dns(*host);
  if (resp->status < 200 || resp->status > 299)
    return err(NetError::http_status(resp->status, std::string(url)));
  return std::move(resp->body);
}

Result<std::string, NetError> http_get_once(const HttpClient& client, std::string_view url,
                                            const jobs::CancelToken* cancel) {
  return http_get_attempt(client, url, nullptr, cancel);
}

Result<std::string, NetError> http_get_text_with_fallback(const HttpClient& client,
                                                          const std::vector<std::string>& candidates,
                                                          HostReporter* reporter,
                                                          const jobs::CancelToken* cancel) {
  std::vector<NetError> failed;
  for (const auto& url : candidates) {
    if (cancel && cancel->is_cancelled()) break;
    auto body = http_get_attempt(client, url, reporter, cancel);
    if (body) return body;
    log::warn("launcher_core::net::http", "请求失败，尝试下一个下载源", {{"url", url}, {"error", body.error().display()}});
    failed.push_back(std::move(body).error());
  }
  return err(NetError::all_sources_failed(std::move(failed)));
}

Result<nlohmann::json, NetError> http_get_json_with_fallback(const HttpClient& client,
                                                             const std::vector<std::string>& candidates,
                                                             HostReporter* reporter,
                                                          const jobs::CancelToken* cancel) {
  std::vector<NetError> failed;
  for (const auto& url : candidates) {
    if (cancel && cancel->is_cancelled()) break;
    auto body = http_get_attempt(client, url, reporter, cancel);
    if (body) {
      auto parsed = json::from_json<nlohmann::json>(*body);
      if (parsed && parsed->is_object()) return std::move(parsed).value();
      const std::string reason =
          parsed ? "invalid type: expected a JSON object" : parsed.error().to_string();
      body = err(NetError::decode(url, reason));
    }
    log::warn("launcher_core::net::http", "请求或解析失败，尝试下一个下载源", {{"url", url}, {"error", body.error().display()}});
    failed.push_back(std::move(body).error());
  }
  return err(NetError::all_sources_failed(std::move(failed)));
}

Status<NetError> http_get_read_with_fallback(const HttpClient& client, const std::vector<std::string>& candidates,
                                             HostReporter* reporter, const BodyReader& read,
                                             const jobs::CancelToken* cancel) {
  std::vector<NetError> failed;
  for (const auto& url : candidates) {
    if (cancel && cancel->is_cancelled()) break;
    auto body = http_get_attempt(client, url, reporter, cancel);
    NetError failure;
    if (body) {
      auto refused = read(*body);
      if (!refused) return ok_unit();
      failure = NetError::decode(url, std::move(*refused));
    } else {
      failure = std::move(body).error();
    }
    log::warn("launcher_core::net::http", "请求或解析失败，尝试下一个下载源", {{"url", url}, {"error", failure.display()}});
    failed.push_back(std::move(failure));
  }
  return err(NetError::all_sources_failed(std::move(failed)));
}

}  // namespace launcher_core::net
