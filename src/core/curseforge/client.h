// The launcher's only road to the CurseForge API (version 1). The client owns the API key (from
// QORN_CURSEFORGE_KEY, else the configured key; without one CurseForge is off and nothing is
// sent), sends each request with the key in `x-api-key` to the API host only, reads the answer's
// `data` member and turns every failure into one of four content errors with fixed texts:
// no key, refused (401/403), bad answer (400/404/410 or an unreadable body) and network failure
// (everything else). Nothing is retried, cached or remembered between requests. Answers are
// held in memory up to a cap per kind of request. The key is registered with the log redactor
// when the client is made, so it never reaches a log line or an error detail.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/content/records.h"
#include "core/curseforge/records.h"
#include "core/json/json.h"
#include "core/net/http_client.h"

namespace launcher_core::curseforge {

inline constexpr std::string_view kApiKeyVariable = "QORN_CURSEFORGE_KEY";
inline constexpr std::string_view kApiKeyHeader = "x-api-key";
inline constexpr std::string_view kLogTarget = "launcher_core::content::curseforge";
inline constexpr std::string_view kNoKeyNotice = "未配置 CurseForge API Key：CurseForge 在线服务暂不启用（Modrinth 正常可用）";

// Body caps: a batch answer (up to 500 full records) and every other answer.
inline constexpr uint64_t kBatchBodyCap = 16ull * 1024 * 1024;
inline constexpr uint64_t kAnswerBodyCap = 4ull * 1024 * 1024;

// The current HTTP client of the network stack (taken per request; it may change while the
// launcher runs, for example when the proxy settings change).
using ClientSource = std::function<net::ClientHandle()>;

struct CurseForgeClient {
  std::optional<std::string> key;  // none: CurseForge is off
  ClientSource transport;
  std::string base = "https://api.curseforge.com/v1";
};

// The key from the environment value (nullptr when the variable is not set) or the configured
// key: the variable wins when set and valid UTF-8, even when blank (then there is no key); the
// result is trimmed of Unicode white space, and empty means none.
std::optional<std::string> resolve_api_key(const char* environment_value, const std::optional<std::string>& configured);

// The client, with the key read from QORN_CURSEFORGE_KEY or `configured`. A key is registered
// with the redactor; without one the info notice is logged.
CurseForgeClient curseforge_api_key(ClientSource transport, const std::optional<std::string>& configured);

// The header that carries the key: sent to the API host only (the file hosts never get it).
// None without a key.
std::optional<net::ScopedHeader> curseforge_key_header(const CurseForgeClient& client);

enum class Method { Get, Post };

struct Request {
  Method method = Method::Get;
  std::string path;                 // begins with '/', query included
  std::optional<std::string> body{};  // JSON text (POST only)
  std::string what;                 // short Chinese label naming the operation
  uint64_t body_cap = kAnswerBodyCap;
};

// Sends one request and returns the body of a 2xx answer; every failure as its content error.
Result<std::string, content::ContentError> curseforge_send_raw(const CurseForgeClient& client, const Request& request);

// The content error of an answer that does not read: "{what}的结果格式不对：{reader message}".
content::ContentError curseforge_format_error(std::string_view what, const json::Error& error);
// The network failure of a request: `Http`, the text being the all-sources-failed detail of `last`.
content::ContentError curseforge_network_error(std::string last);

// Sends one request and decodes the answer's `data` as T.
template <class T>
Result<T, content::ContentError> curseforge_send(const CurseForgeClient& client, const Request& request) {
  ORVI_TRY(body, curseforge_send_raw(client, request));
  auto decoded = json::from_json<Envelope<T>>(body);
  if (!decoded) return err(curseforge_format_error(request.what, decoded.error()));
  return std::move(decoded.value().data);
}

}  // namespace launcher_core::curseforge
