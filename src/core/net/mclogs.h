// Log sharing (`launcher_core::net::mclogs`): a launch's log posted to the public log paste
// service as the form field "content" of POST <base>/1/log, answered with the links of the pasted
// page and its raw text. Before anything leaves the computer the text is redacted (credentials,
// the user's name in Windows profile paths and in Linux home paths, the home folder itself),
// and cut to the service's 2 MiB limit (the end is kept, the cut marked on top).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/json/json.h"
#include "core/net/http_client.h"

namespace launcher_core::net::mclogs {

// The service: its API base (https) and the name shown in messages.
inline constexpr std::string_view kServiceBase = "https://api.mclo.gs";
inline constexpr std::string_view kServiceName = "mclo.gs";
inline constexpr size_t kUploadLimit = 2097152;
inline constexpr std::string_view kCutMarker = "...(trimmed earlier lines to fit 2 MiB upload limit)...\n";

struct MclogsUpload {
  std::string url;
  std::string raw;
  bool operator==(const MclogsUpload&) const = default;
};
ORVI_JSON_RECORD(MclogsUpload, "MclogsUpload", ORVI_FIELD(url, "url"), ORVI_FIELD(raw, "raw"))
constexpr std::string_view orvi_registry_module(const MclogsUpload*) { return "launcher_core::net::mclogs"; }
constexpr std::string_view orvi_registry_doc(const MclogsUpload*) { return " 分享出去的日志：url 页面链接，raw 纯文本链接。"; }

struct MclogsResponse {
  bool success = false;
  std::optional<std::string> url;
  std::optional<std::string> raw;
  std::optional<std::string> error;
};
ORVI_JSON_RECORD(MclogsResponse, "MclogsResponse", ORVI_FIELD(success, "success"), ORVI_FIELD(url, "url"),
                 ORVI_FIELD(raw, "raw"), ORVI_FIELD(error, "error"))

struct MclogsError {
  enum class Kind { Empty, Http, Service };
  Kind kind = Kind::Empty;
  std::string reason;  // Http: the client's error text; Service: the reason
  // "日志内容为空，无法上传", "网络请求失败：…" or "mclo.gs 服务返回异常：…".
  std::string to_string() const;
};

struct UploadOptions {
  std::string base{kServiceBase};
  // The user's home folder, replaced by "<home>" (none: not known).
  std::optional<std::filesystem::path> home;
};

// The text exactly as it would be sent (before percent-encoding): redacted, user paths hidden,
// and cut (white space is kept). Empty means nothing to send.
std::string prepare_upload_text(std::string_view text, const std::optional<std::filesystem::path>& home);

// Blocking: run it on the blocking pool.
Result<MclogsUpload, MclogsError> upload_log(const ClientHandle& client, std::string_view text,
                                             const UploadOptions& options = {});

}  // namespace launcher_core::net::mclogs
