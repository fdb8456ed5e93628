#include "core/curseforge/client.h"

#include <cstdlib>

#include "base/error_of.h"
#include "base/log.h"
#include "core/net/known_hosts.h"
#include "core/net/net_error.h"
#include "core/redact.h"
#include "core/text/unicode.h"

namespace launcher_core::curseforge {
namespace {

using content::ContentError;
using CfKind = ContentError::Kind;

std::string cf_client_mib(uint64_t bytes) { return std::to_string(bytes / (1024 * 1024)); }

}  // namespace

std::optional<std::string> resolve_api_key(const char* environment_value,
                                           const std::optional<std::string>& configured) {
  std::string_view chosen;
  if (environment_value != nullptr && text::is_valid_utf8(environment_value)) chosen = environment_value;
  else if (configured && text::is_valid_utf8(*configured)) chosen = *configured;
  const auto trimmed = text::trim(chosen);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

CurseForgeClient curseforge_api_key(ClientSource transport, const std::optional<std::string>& configured) {
  CurseForgeClient client;
  client.transport = std::move(transport);
  client.key = resolve_api_key(std::getenv(std::string(kApiKeyVariable).c_str()), configured);
  if (client.key) redact::register_secret(*client.key);
  else log::info(kLogTarget, kNoKeyNotice);
  return client;
}

std::optional<net::ScopedHeader> curseforge_key_header(const CurseForgeClient& client) {
  if (!client.key) return std::nullopt;
  return net::ScopedHeader{std::string(kApiKeyHeader), *client.key, {std::string(net::hosts::kCurseForgeApi)}};
}

ContentError curseforge_format_error(std::string_view what, const json::Error& error) {
  return error_of<ContentError>(CfKind::CurseForge, &ContentError::text,
                                std::string(what) + "的结果格式不对：" + error.to_string());
}

ContentError curseforge_network_error(std::string last) {
  return error_of<ContentError>(CfKind::Http, &ContentError::text,
                                net::NetError::all_sources_failed(std::move(last)).display());
}

Result<std::string, ContentError> curseforge_send_raw(const CurseForgeClient& client, const Request& request) {
  if (!client.key) return err(error_of<ContentError>(CfKind::NoCurseForgeKey));
  net::ClientHandle http = client.transport ? client.transport() : nullptr;
  const std::string url = client.base + request.path;
  if (!http) return err(curseforge_network_error(url + "：连不上：没有可用的网络客户端"));

  net::HttpRequest req;
  req.method = request.method == Method::Post ? "POST" : "GET";
  req.url = url;
  req.headers.push_back({"Accept", "application/json"});
  req.scoped = curseforge_key_header(client);
  if (request.method == Method::Post && request.body) {
    req.headers.push_back({"Content-Type", "application/json"});
    req.body = *request.body;
  }
  // The body is kept here, up to the request's cap, whatever the status.
  std::string body;
  bool too_large = false;
  req.on_body = [&](std::string_view piece) {
    if (body.size() + piece.size() > request.body_cap) {
      too_large = true;
      return false;
    }
    body.append(piece);
    return true;
  };
  auto sent = http->send(req);
  if (!sent) {
    const auto& failure = sent.error();
    if (too_large)
      return err(curseforge_network_error(url + "：读取响应失败：响应超过 " + cf_client_mib(request.body_cap) + " MiB"));
    // A failure after the head arrived broke the body; before it, the request never got through.
    const bool reading = failure.status != 0;
    return err(curseforge_network_error(url + (reading ? "：读取响应失败：" : "：连不上：") +
                                        redact::redact(failure.detail)));
  }
  const uint16_t status = sent.value().status;
  if (status >= 200 && status <= 299) return body;
  if (status == 400 || status == 404 || status == 410)
    return err(error_of<ContentError>(CfKind::CurseForge, &ContentError::text,
                                      request.what + "失败：CurseForge 返回 HTTP " + std::to_string(status)));
  if (status == 401 || status == 403) {
    log::warn(kLogTarget, "CurseForge 拒绝了请求", {{"what", request.what}, {"status", std::to_string(status)}});
    return err(error_of<ContentError>(CfKind::CurseForgeDenied, &ContentError::text, request.what));
  }
  return err(curseforge_network_error(url + "：HTTP " + std::to_string(status)));
}

}  // namespace launcher_core::curseforge
