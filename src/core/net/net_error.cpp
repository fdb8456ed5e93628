/*
 * Builds NetError values and words them for users. Each factory fills the fields its kind needs,
 * and display chooses the sentence by kind and adds text or status to it. The cause in source is
 * left out of that sentence, so a caller that wants it in a log must read the field itself.
 */
#include "core/net/net_error.h"

#include "base/error_of.h"

namespace launcher_core::net {

std::string TransportError::display() const {
  if (url.empty()) return detail;
  return detail + " (" + url + ")";
}

NetError NetError::build(std::string source) {
  return error_of<NetError>(Kind::Build, &NetError::source, std::move(source));
}

NetError NetError::invalid_proxy(std::string host_and_port) {
  return error_of<NetError>(Kind::InvalidProxy, &NetError::text, std::move(host_and_port));
}

// Keeps the failure as text in source and whole in transport, where display looks for the TooLarge
// kind.
NetError NetError::request(std::string url, TransportError error) {
  return error_of<NetError>(Kind::Request,
                            &NetError::text, std::move(url),
                            &NetError::source, error.display(),
                            &NetError::transport, std::move(error));
}

// Leaves transport empty, so display gives these errors the general request wording.
NetError NetError::request(std::string url, std::string source) {
  return error_of<NetError>(Kind::Request,
                            &NetError::text, std::move(url),
                            &NetError::source, std::move(source));
}

NetError NetError::http_status(uint16_t status, std::string url) {
  return error_of<NetError>(Kind::Status, &NetError::status, status, &NetError::text, std::move(url));
}

NetError NetError::decode(std::string url, std::string source) {
  return error_of<NetError>(Kind::Decode,
                            &NetError::text, std::move(url),
                            &NetError::source, std::move(source));
}

NetError NetError::all_sources_failed(std::string last) {
  return error_of<NetError>(Kind::AllSourcesFailed, &NetError::text, std::move(last));
}

NetError NetError::all_sources_failed(std::vector<NetError> failures) {
  // Worded before the vector is moved from, as the last entry is gone afterwards. A last failure
  // with status 404 is nested as "服务器返回 404：<url>" inside the outer message.
  std::string last = failures.empty() ? std::string("没有可用的地址") : failures.back().display();
  return error_of<NetError>(Kind::AllSourcesFailed, &NetError::text, std::move(last), &NetError::sources,
                            std::move(failures));
}

std::string NetError::display() const {
  switch (kind) {
    case Kind::Build: return "无法创建网络客户端";
    case Kind::InvalidProxy: return "自定义代理地址无效：" + text;
    case Kind::Request:
      // transport is tested first because one of the request overloads never sets it.
      if (transport && transport->kind == TransportError::Kind::TooLarge)
        return "服务器返回的内容过大，已停止读取：" + text;
      return "网络请求失败：" + text;
    case Kind::Status: return "服务器返回 " + std::to_string(status) + "：" + text;
    case Kind::Decode: return "返回的数据格式不对：" + text;
    case Kind::AllSourcesFailed: return "所有下载源都失败了（最后一个错误：" + text + "）";
  }
  return {};
}

}  // namespace launcher_core::net
