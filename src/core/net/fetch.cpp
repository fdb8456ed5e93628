#include "core/net/fetch.h"

#include "base/log.h"

namespace launcher_core::net {

Result<std::string, NetError> http_get_attempt(const HttpClient& client, std::string_view url,
                                               HostReporter* reporter) {
  auto host = reporter ? https_url_host(url) : std::nullopt;
  auto resp = client.get(std::string(url));
  if (!resp) {
    // A failure after the response head (a broken body) still means the host answered.
    if (host && resp.error().status != 0) reporter->forget_host_dns(*host);
    else if (host) reporter->classify_connect_failure(*host, resp.error());
    return err(NetError::request(std::string(url), std::move(resp).error()));
  }
  if (host) reporter->forget_host_dns(*host);
  if (resp->status < 200 || resp->status > 299)
    return err(NetError::http_status(resp->status, std::string(url)));
  return std::move(resp->body);
}

Result<std::string, NetError> http_get_once(const HttpClient& client, std::string_view url) {
  return http_get_attempt(client, url, nullptr);
}

Result<std::string, NetError> http_get_text_with_fallback(const HttpClient& client,
                                                          const std::vector<std::string>& candidates,
                                                          HostReporter* reporter) {
  std::string last = "没有可用的地址";
  for (const auto& url : candidates) {
    auto body = http_get_attempt(client, url, reporter);
    if (body) return body;
    last = body.error().display();
    log::warn("launcher_core::net::http", "请求失败，尝试下一个下载源", {{"url", url}, {"error", last}});
  }
  return err(NetError::all_sources_failed(std::move(last)));
}

}  // namespace launcher_core::net
