/*
 * Hides personal parts of a log, posts the rest as a form and reads back the links. upload_log
 * works only on what prepare_upload_text returns, so the raw input never reaches the request. It
 * then tests in turn for a transport failure, unreadable JSON, a refusal and a missing link; the
 * first that applies becomes the error.
 */
#include "core/net/mclogs.h"

#include "core/redact.h"
#include "core/text/regex.h"
#include "core/text/replace.h"
#include "core/text/unicode.h"
#include "core/text/url.h"

namespace launcher_core::net::mclogs {

namespace {

using text::replace_all;

// Group 1 keeps the prefix and group 2 takes one path segment, so C:\Users\Ann\x.log becomes
// C:\Users\<user>\x.log. It is compiled once, on first use.
const text::Regex& windows_user_path() {
  static const text::Regex re = [] {
    auto r = text::Regex::compile(R"(([A-Z]:\\Users\\)([^\\/\r\n"'\s]+))", {.caseless = true});
    if (!r) std::abort();  // 用户路径脱敏正则必须合法
    return std::move(r).value();
  }();
  return re;
}

const text::Regex& linux_user_path() {
  static const text::Regex re = [] {
    auto r = text::Regex::compile(R"((/home/)([^\\/\r\n"'\s]+))");
    if (!r) std::abort();  // 用户路径脱敏正则必须合法
    return std::move(r).value();
  }();
  return re;
}

// "${1}" puts the matched prefix back in front of the placeholder. When the regex gives no new
// text, the input is returned as it came.
std::string replace_user(const text::Regex& re, std::string text) {
  auto replaced = re.replace_all(text, "${1}<user>");
  if (replaced && replaced.value()) return std::move(*replaced.value());
  return text;
}

}  // namespace

std::string MclogsError::to_string() const {
  switch (kind) {
    case Kind::Empty: return "日志内容为空，无法上传";
    case Kind::Http: return "网络请求失败：" + reason;
    case Kind::Service: return std::string(kServiceName) + " 服务返回异常：" + reason;
  }
  return {};
}

std::string prepare_upload_text(std::string_view input, const std::optional<std::filesystem::path>& home) {
  std::string out = redact::redact(input);
  // A home of "/" is left out because replacing it would turn every slash into "<home>". This step
  // runs before the patterns, so /home/ann/x becomes <home>/x and not /home/<user>/x.
  if (home && !home->empty() && *home != "/" && text::is_valid_utf8(home->string())) {
    out = replace_all(out, home->string(), "<home>");
  }
  out = replace_user(windows_user_path(), std::move(out));
  out = replace_user(linux_user_path(), std::move(out));
  // The text goes as it stands (white space included), its last 2 MiB when it is longer.
  if (out.size() > kUploadLimit) {
    // The cut comes after the redaction, so it cannot part a user name from the prefix the
    // patterns need. The loop skips UTF-8 continuation bytes: a cut on the second byte of a
    // three-byte character moves on by two.
    size_t at = out.size() - kUploadLimit;
    while (at < out.size() && (static_cast<unsigned char>(out[at]) & 0xC0) == 0x80) ++at;
    return std::string(kCutMarker) + out.substr(at);
  }
  return out;
}

Result<MclogsUpload, MclogsError> upload_log(const ClientHandle& client, std::string_view input,
                                             const UploadOptions& options) {
  const std::string out = prepare_upload_text(input, options.home);
  if (out.empty()) return err(MclogsError{MclogsError::Kind::Empty, {}});
  HttpRequest request;
  request.method = "POST";
  request.url = options.base + "/1/log";
  request.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
  request.body = "content=" + text::url_encode(out);
  auto sent = client->send(request);
  if (!sent) return err(MclogsError{MclogsError::Kind::Http, sent.error().display()});
  const HttpResponse& response = sent.value();
  // Parsed before the status is looked at, so an error page that is not JSON is reported as a
  // parse failure, without its HTTP code.
  auto reply = json::from_json<MclogsResponse>(response.body);
  if (!reply) return err(MclogsError{MclogsError::Kind::Service, "解析返回数据失败：" + reply.error().to_string()});
  const bool accepted = response.status >= 200 && response.status <= 299 && reply->success;
  if (!accepted) {
    // A 200 reply with success false and no error text gives "HTTP 200".
    std::string reason = reply->error ? *reply->error : "HTTP " + std::to_string(response.status);
    return err(MclogsError{MclogsError::Kind::Service, std::move(reason)});
  }
  if (!reply->url) return err(MclogsError{MclogsError::Kind::Service, "未返回日志链接"});
  return MclogsUpload{*reply->url, reply->raw.value_or(*reply->url)};
}

}  // namespace launcher_core::net::mclogs
