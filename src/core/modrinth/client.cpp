/*
 * Carries each Modrinth request through one send function that sorts the outcome into an answer, a
 * refusal or a failure. GET and hash POST helpers sit on top and turn those outcomes into content
 * errors with a readable text. The body is collected by callbacks during the transfer, and the
 * status and size they note down decide afterwards how a broken-off transfer is reported.
 */
#include "core/modrinth/client.h"

#include <nlohmann/json.hpp>

#include "base/error_of.h"

namespace launcher_core::modrinth {

namespace {

bool client_status_ok(uint16_t status) { return status >= 200 && status <= 299; }
bool client_status_refused(uint16_t status) { return status == 400 || status == 404 || status == 410; }

// A cancelled request gets a fixed text; otherwise the transport's detail wins and its general
// display text is the fallback.
std::string client_error_text(const net::TransportError& e) {
  if (e.kind == net::TransportError::Kind::Aborted) return "请求已取消";
  return e.detail.empty() ? e.display() : e.detail;
}

SendError client_failed(std::string message) {
  SendError e;
  e.message = std::move(message);
  return e;
}

Result<std::string, SendError> client_by_status(uint16_t status, std::string body) {
  if (client_status_ok(status)) return body;
  // A refusal carries only its status and leaves `message` empty, so callers build their text from
  // the number.
  if (client_status_refused(status)) return err(SendError{SendError::Kind::Refused, status, {}, false});
  return err(client_failed("HTTP " + std::to_string(status)));
}

}  // namespace

Result<std::string, SendError> modrinth_send(const ModrinthClient& client, std::string_view method,
                                             const std::string& url, const std::optional<std::string>& body) {
  if (!client.http) return err(client_failed("连不上：没有可用的网络连接"));
  net::HttpRequest request;
  request.method = std::string(method);
  request.url = url;
  request.headers.push_back({"Accept", "application/json"});
  if (body) {
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = *body;
  }
  request.cancelled = client.cancelled;
  // The body is kept only for an answer; a refusal's or failure's body is not read at all, and an
  // answer past the cap stops the transfer.
  std::string received;
  uint16_t head_status = 0;
  bool oversized = false;
  // A declared length above the cap is noted here, before any body byte, and the first chunk then
  // ends the transfer. The length of a non-2xx answer is ignored, so a large error page still
  // counts by its status.
  request.on_head = [&](uint16_t status, std::optional<uint64_t> length) {
    head_status = status;
    if (client_status_ok(status) && length && *length > kAnswerCap) oversized = true;
  };
  request.on_body = [&](std::string_view chunk) {
    if (!client_status_ok(head_status)) return false;
    // `received` never grows past the cap, so the unsigned subtraction can't wrap. With 16,777,000
    // bytes held, 216 remain: a chunk of 216 is taken and one of 217 stops the transfer. Adding
    // the sizes up after appending would already have stored the excess.
    if (oversized || chunk.size() > kAnswerCap - received.size()) {
      oversized = true;
      received.clear();
      return false;
    }
    received.append(chunk);
    return true;
  };
  auto sent = client.http->send(request);
  if (sent) return client_by_status(sent->status, std::move(received));
  const auto& failure = sent.error();
  // Tested before the status: an oversized answer has a 2xx head, so further down it would be
  // reported as a read failure and lose `too_large`.
  if (oversized) {
    SendError e = client_failed("回答超过 16 MiB");
    e.too_large = true;
    return err(std::move(e));
  }
  // The status seen by `on_head` wins; the one in the transport error serves when no head arrived.
  // Zero means no status is known at all.
  const uint16_t status = head_status != 0 ? head_status : failure.status;
  const bool cancelled = client.cancelled && client.cancelled();
  // Stopping the body of a 404 in `on_body` can surface as a transport error, and this turns it
  // back into a refusal with status 404. After a cancel the status is not trusted to explain the
  // failure, so the texts below are used.
  if (status != 0 && !client_status_ok(status) && !cancelled) return client_by_status(status, {});
  if (status != 0) return err(client_failed("读取响应失败：" + client_error_text(failure)));
  return err(client_failed("连不上：" + client_error_text(failure)));
}

ContentError api_error(std::string text) {
  return error_of<ContentError>(ContentError::Kind::Api, &ContentError::text, std::move(text));
}

ContentError http_error(std::string last) {
  return error_of<ContentError>(ContentError::Kind::Http, &ContentError::text,
                                "所有下载源都失败了（最后一个错误：" + last + "）");
}

// A refusal and an oversized answer become `Api` errors, since the service did reply; other
// failures become `Http` with the address in the text.
Result<std::string, ContentError> get_text(const ModrinthClient& client, const std::vector<std::string>& urls) {
  if (urls.empty()) return err(api_error("没有要问的地址"));
  const std::string& url = urls.front();
  auto sent = modrinth_send(client, "GET", url, std::nullopt);
  if (sent) return std::move(*sent);
  const SendError& e = sent.error();
  if (e.kind == SendError::Kind::Refused) return err(api_error("Modrinth 返回 HTTP " + std::to_string(e.status)));
  if (e.too_large) return err(api_error("Modrinth 返回的数据太大（超过 16 MiB）"));
  return err(http_error(url + "：" + e.message));
}

// Unlike `get_text`, each failure here is an `Api` error that starts with `label`, even when no
// connection was made. An answer that doesn't decode as a whole map is an error too, not an empty
// map.
Result<std::map<std::string, Version>, ContentError> post_hashes(const ModrinthClient& client, std::string_view path,
                                                                 const nlohmann::json& body, std::string_view label) {
  const std::string text = json::generic_to_text(body);  // nlohmann objects keep their keys sorted
  const std::string url = client.endpoints.api + "/" + std::string(path);
  auto sent = modrinth_send(client, "POST", url, text);
  if (!sent) {
    const SendError& e = sent.error();
    if (e.kind == SendError::Kind::Refused)
      return err(api_error(std::string(label) + "失败：Modrinth 返回 HTTP " + std::to_string(e.status)));
    return err(api_error(std::string(label) + "失败：" + e.message));
  }
  auto decoded = json::from_json<std::map<std::string, Version>>(*sent);
  if (!decoded) return err(api_error(std::string(label) + "结果格式不对：" + decoded.error().to_string()));
  return std::move(*decoded);
}

}  // namespace launcher_core::modrinth
