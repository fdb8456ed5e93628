#include "core/net/net_error.h"

namespace launcher_core::net {

std::string TransportError::display() const {
  if (url.empty()) return detail;
  return detail + " (" + url + ")";
}

NetError NetError::build(std::string source) {
  NetError e;
  e.kind = Kind::Build;
  e.source = std::move(source);
  return e;
}

NetError NetError::invalid_proxy(std::string host_and_port) {
  NetError e;
  e.kind = Kind::InvalidProxy;
  e.text = std::move(host_and_port);
  return e;
}

NetError NetError::request(std::string url, TransportError error) {
  NetError e;
  e.kind = Kind::Request;
  e.text = std::move(url);
  e.source = error.display();
  e.transport = std::move(error);
  return e;
}

NetError NetError::request(std::string url, std::string source) {
  NetError e;
  e.kind = Kind::Request;
  e.text = std::move(url);
  e.source = std::move(source);
  return e;
}

NetError NetError::http_status(uint16_t status, std::string url) {
  NetError e;
  e.kind = Kind::Status;
  e.status = status;
  e.text = std::move(url);
  return e;
}

NetError NetError::decode(std::string url, std::string source) {
  NetError e;
  e.kind = Kind::Decode;
  e.text = std::move(url);
  e.source = std::move(source);
  return e;
}

NetError NetError::all_sources_failed(std::string last) {
  NetError e;
  e.kind = Kind::AllSourcesFailed;
  e.text = std::move(last);
  return e;
}

std::string NetError::display() const {
  switch (kind) {
    case Kind::Build: return "无法创建网络客户端";
    case Kind::InvalidProxy: return "自定义代理地址无效：" + text;
    case Kind::Request: return "网络请求失败：" + text;
    case Kind::Status: return "服务器返回 " + std::to_string(status) + "：" + text;
    case Kind::Decode: return "返回的数据格式不对：" + text;
    case Kind::AllSourcesFailed: return "所有下载源都失败了（最后一个错误：" + text + "）";
  }
  return {};
}

}  // namespace launcher_core::net
