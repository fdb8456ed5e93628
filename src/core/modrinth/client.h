// The Modrinth API client. Every question to Modrinth is one exchange through `modrinth_send`:
// `Accept: application/json` (and `Content-Type` with a body), 2xx is an answer, 400/404/410 the
// API's refusal, everything else a failure with a complete Chinese message. Nothing is retried or
// cached, no time-out of its own is set (the client's apply), and an answer is capped at 16 MiB.
// `get_json` reads a GET answer strictly into a record; `post_hashes` posts a body to a path
// below the API base and reads the answer as a map from file hash to `Version`. Failures are the
// content library's `Api` (shown after "Modrinth 返回的数据有问题：") and `Http` ("网络请求失败").
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"
#include "core/content/records.h"
#include "core/json/json.h"
#include "core/modrinth/endpoints.h"
#include "core/modrinth/records.h"
#include "core/net/http_client.h"

namespace launcher_core::modrinth {

using content::ContentError;

// Largest answer read; a bigger one is a broken or hostile server.
inline constexpr uint64_t kAnswerCap = 16ull * 1024 * 1024;

// What every Modrinth operation is handed: the shared HTTP client its caller chose, where Modrinth
// lives, and an optional question asked while a request runs (true stops it).
struct ModrinthClient {
  net::ClientHandle http;
  ModrinthEndpoints endpoints;
  std::function<bool()> cancelled;
};

struct SendError {
  enum class Kind { Refused, Failed };
  Kind kind = Kind::Failed;
  uint16_t status = 0;   // Refused
  std::string message;   // Failed: "连不上：…", "读取响应失败：…", "HTTP 503"
  bool too_large = false;  // Failed: the answer passed kAnswerCap
};

// One exchange; `body` is a JSON document sent with POST.
Result<std::string, SendError> modrinth_send(const ModrinthClient& client, std::string_view method,
                                             const std::string& url, const std::optional<std::string>& body);

ContentError api_error(std::string text);
// `Http` whose cause is "所有下载源都失败了（最后一个错误：{last}）".
ContentError http_error(std::string last);

// GET the first address of `urls` and hand back its body (the errors of `get_json`).
Result<std::string, ContentError> get_text(const ModrinthClient& client, const std::vector<std::string>& urls);

template <class T>
Result<T, ContentError> decode_answer(std::string_view body) {
  auto decoded = json::from_json<T>(body);
  if (!decoded) return err(api_error("Modrinth 返回的数据格式不对：" + decoded.error().to_string()));
  return std::move(*decoded);
}

template <class T>
Result<T, ContentError> get_json(const ModrinthClient& client, const std::vector<std::string>& urls) {
  ORVI_TRY(body, get_text(client, urls));
  return decode_answer<T>(body);
}

// POST `body` (written compact with its keys sorted) to `api/path`; `label` names the purpose
// ("识别已装文件", "检查更新") in every failure text.
Result<std::map<std::string, Version>, ContentError> post_hashes(const ModrinthClient& client, std::string_view path,
                                                                 const nlohmann::json& body, std::string_view label);

}  // namespace launcher_core::modrinth
