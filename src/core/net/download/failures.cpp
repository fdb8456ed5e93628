#include "core/net/download/failures.h"

#include <cerrno>

#include "core/net/explain.h"
#include "core/net/failure_texts.h"
#include "core/net/telemetry_recorder.h"

namespace launcher_core::net::download {

using diagnosis::QuickFixAction;

FailureDiagnosis explain_integrity_failure(std::optional<std::string> host, std::string explanation) {
  return {RootCauseKind::IntegrityMismatch, std::move(host), "文件校验未通过（内容被截断或非目标文件）",
          std::move(explanation), QuickFixAction::SwitchOfficialCdnAndRetry, QuickFixAction::EnableDohAndRetry};
}

bool is_disk_full(const std::error_code& e) {
  if (e == std::errc::no_space_on_device) return true;
#ifdef EDQUOT
  if (e.value() == EDQUOT && e.category() == std::generic_category()) return true;
#endif
  return e.value() == 28 || e.value() == 39 || e.value() == 112;
}

FailureDiagnosis explain_disk_error(const std::error_code& e) {
  const std::string text = e.message();
  if (is_disk_full(e))
    return {RootCauseKind::DiskLockedOrFull, std::nullopt, "目标磁盘可用空间不足",
            "写入失败：" + text + "。建议清理缓存或释放磁盘空间后重试。", QuickFixAction::OpenStorageClean, std::nullopt};
  if (e == std::errc::permission_denied || e == std::errc::operation_not_permitted || e.value() == 5 ||
      e.value() == 32 || e.value() == 33)
    return {RootCauseKind::DiskLockedOrFull, std::nullopt, "文件正被杀毒软件或其它程序占用",
            "文件改名/删除被锁定（" + text + "），可降低并发写入压力或在杀毒扫描完成后重试。",
            QuickFixAction::LowerDiskPressureAndRetry, std::nullopt};
  return {RootCauseKind::DiskLockedOrFull, std::nullopt, "本地磁盘读写出错", text,
          QuickFixAction::LowerDiskPressureAndRetry, std::nullopt};
}

AttemptFailure invalid_resume_failure() { return AttemptFailure{"续传位置无效，改为从头下载"}; }

AttemptOutcome unknown_length_cap_outcome(uint64_t cap) {
  return AttemptOutcome::next_source(std::string(failure_texts::kUnknownLengthCapPrefix) + "（" + std::to_string(cap) +
                                     " 字节）");
}

AttemptFailure temp_open_failure(const std::error_code& e) { return disk_failure("无法写入临时文件：" + e.message(), e); }

AttemptFailure disk_failure(std::string message, const std::error_code& e) {
  AttemptFailure f{std::move(message)};
  if (is_disk_full(e)) f.diagnosis = explain_disk_error(e);
  f.disk_error = e;
  return f;
}

namespace {

// The proxy mode a request went out under: following the system while the system names no proxy
// (and no automatic configuration) is a direct connection, not a proxy that failed to answer.
ProxyMode request_proxy_mode(EngineServices& net) {
  const ProxyMode mode = net.proxy_settings().mode;
  if (mode != ProxyMode::System || !net.proxy_watch()) return mode;
  const SystemProxy system = net.proxy_watch()->current();
  const bool names_a_proxy = system.enabled && (system.http || system.https || system.all);
  return names_a_proxy || system.auto_config_url ? mode : ProxyMode::Direct;
}

}  // namespace

AttemptOutcome classify_send_error(const RequestError& error, const std::optional<std::string>& fallback_host,
                                   EngineServices* net) {
  if (!error.transport) return AttemptOutcome::next_source(error.text);
  const TransportError& t = *error.transport;
  std::optional<std::string> host = https_url_host(t.url);
  if (!host) host = fallback_host;
  if (!net) {
    AttemptFailure f{"连接失败：" + t.display()};
    f.skip_source = true;
    return AttemptOutcome::retry(std::move(f));
  }
  if (t.connect && net->rebuild_after_network_change()) {
    AttemptFailure f{"检测到系统代理刚刚切换，已重建连接并重试"};
    f.retry_after = std::chrono::milliseconds(30);
    f.route_retry = true;
    return AttemptOutcome::retry(std::move(f));
  }
  auto resolver = net->download_resolver();
  uint8_t answer = host && resolver ? resolver->classify_connect_failure(*host, t) : 2;
  FailureDiagnosis d = explain_network_error(t, host, resolver.get(), request_proxy_mode(*net));
  if (answer == 0) {
    AttemptFailure f{d.summary, d};
    f.retry_after = std::chrono::milliseconds(80);
    f.route_retry = true;
    f.skip_source = true;
    return AttemptOutcome::retry(std::move(f));
  }
  if (answer == 1) {
    net->telemetry().record_event(telemetry::TelemetryEventKind::SniBypass,
                                  host_label_text(host) + " 握手重置，自动切换备选源", net->clock());
    // The reason says the source was left for another: the card's summary with the switch after it.
    return AttemptOutcome::next_source(d.summary + "（已切换备选源）", d);
  }
  AttemptFailure f{d.summary, d};
  f.skip_source = true;
  return AttemptOutcome::retry(std::move(f));
}

uint64_t retry_after_secs(const std::optional<std::string>& value) {
  if (!value) return 3;
  for (unsigned char c : *value)
    if (!(c == '\t' || (c >= 0x20 && c < 0x7f))) return 3;
  std::string_view v = *value;
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return 3;
  uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return 3;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    if (n > (UINT64_MAX - d) / 10) return 3;
    n = n * 10 + d;
  }
  if (n == 0) return 1;
  return std::min<uint64_t>(n, 60);
}

std::string status_text(uint16_t status) {
  const char* r = nullptr;
  switch (status) {
    case 100: r = "Continue"; break;
    case 200: r = "OK"; break;
    case 201: r = "Created"; break;
    case 202: r = "Accepted"; break;
    case 204: r = "No Content"; break;
    case 206: r = "Partial Content"; break;
    case 300: r = "Multiple Choices"; break;
    case 301: r = "Moved Permanently"; break;
    case 302: r = "Found"; break;
    case 303: r = "See Other"; break;
    case 304: r = "Not Modified"; break;
    case 307: r = "Temporary Redirect"; break;
    case 308: r = "Permanent Redirect"; break;
    case 400: r = "Bad Request"; break;
    case 401: r = "Unauthorized"; break;
    case 402: r = "Payment Required"; break;
    case 403: r = "Forbidden"; break;
    case 404: r = "Not Found"; break;
    case 405: r = "Method Not Allowed"; break;
    case 406: r = "Not Acceptable"; break;
    case 407: r = "Proxy Authentication Required"; break;
    case 408: r = "Request Timeout"; break;
    case 409: r = "Conflict"; break;
    case 410: r = "Gone"; break;
    case 411: r = "Length Required"; break;
    case 412: r = "Precondition Failed"; break;
    case 413: r = "Payload Too Large"; break;
    case 414: r = "URI Too Long"; break;
    case 415: r = "Unsupported Media Type"; break;
    case 416: r = "Range Not Satisfiable"; break;
    case 417: r = "Expectation Failed"; break;
    case 418: r = "I'm a teapot"; break;
    case 421: r = "Misdirected Request"; break;
    case 422: r = "Unprocessable Entity"; break;
    case 423: r = "Locked"; break;
    case 424: r = "Failed Dependency"; break;
    case 425: r = "Too Early"; break;
    case 426: r = "Upgrade Required"; break;
    case 428: r = "Precondition Required"; break;
    case 429: r = "Too Many Requests"; break;
    case 431: r = "Request Header Fields Too Large"; break;
    case 451: r = "Unavailable For Legal Reasons"; break;
    case 500: r = "Internal Server Error"; break;
    case 501: r = "Not Implemented"; break;
    case 502: r = "Bad Gateway"; break;
    case 503: r = "Service Unavailable"; break;
    case 504: r = "Gateway Timeout"; break;
    case 505: r = "HTTP Version Not Supported"; break;
    case 506: r = "Variant Also Negotiates"; break;
    case 507: r = "Insufficient Storage"; break;
    case 508: r = "Loop Detected"; break;
    case 510: r = "Not Extended"; break;
    case 511: r = "Network Authentication Required"; break;
    default: break;
  }
  return std::to_string(status) + " " + (r ? r : "<unknown status code>");
}

std::optional<FailureDiagnosis> refusal_diagnosis_for_status(bool refused, const std::optional<std::string>& host,
                                                             const std::string& message) {
  if (!refused) return std::nullopt;
  return explain_source_refused(host, message);
}

std::optional<FailureDiagnosis> diagnose_request_error(const NetError& error, EngineServices* net) {
  using K = NetError::Kind;
  if (error.kind != K::Request && error.kind != K::Status && error.kind != K::AllSourcesFailed) return std::nullopt;
  // Every source failed: the sources' own failures speak, the first with a known cause before the
  // rest; sources that were all missing the document (or sent a bad one) give no card.
  if (error.kind == K::AllSourcesFailed && !error.sources.empty()) {
    std::optional<FailureDiagnosis> first;
    for (const auto& source : error.sources) {
      auto card = diagnose_request_error(source, net);
      if (card && card->cause != RootCauseKind::Unknown) return card;
      if (card && !first) first = std::move(card);
    }
    return first;
  }
  // Of the answers only a refusal or a rate limit is the network's; a missing document is not.
  if (error.kind == K::Status && error.status != 401 && error.status != 403 && error.status != 429) return std::nullopt;
  std::optional<std::string> host = error.transport ? https_url_host(error.transport->url) : std::nullopt;
  if (!host && error.kind != K::AllSourcesFailed) host = https_url_host(error.text);
  auto resolver = net ? net->download_resolver() : nullptr;
  return explain_network_error(error, std::move(host), resolver.get(), net ? request_proxy_mode(*net) : ProxyMode::Direct);
}

std::string host_label_text(const std::optional<std::string>& host) { return host ? *host : "下载源"; }

void set_active_diagnosis(EngineServices& net, std::optional<FailureDiagnosis> diagnosis) {
  net.telemetry().set_active_diagnosis(std::move(diagnosis));
}

}  // namespace launcher_core::net::download
