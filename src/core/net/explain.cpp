#include "core/net/explain.h"

namespace launcher_core::net {

using diagnosis::FailureDiagnosis;
using diagnosis::QuickFixAction;
using diagnosis::RootCauseKind;

namespace {

// The facts of the error chain and its display text; nullopt facts when not a transport failure.
struct Facts {
  bool refused = false, reset = false, certificate = false, connect = false, timeout = false;
  std::string text;
};

FailureDiagnosis card(std::optional<std::string> host, RootCauseKind cause, std::string summary,
                      std::string explanation, QuickFixAction primary, std::optional<QuickFixAction> secondary) {
  return {cause, std::move(host), std::move(summary), std::move(explanation), primary, secondary};
}

FailureDiagnosis explain(std::optional<uint16_t> status, const Facts& f, std::optional<std::string> host,
                         SniBlockCheck* doh, ProxyMode mode) {
  // 1. The source answered with a refusal or a rate limit.
  if (status && (*status == 401 || *status == 403))
    return explain_source_refused(std::move(host), "服务器返回 HTTP " + std::to_string(*status));
  if (status && *status == 429) return explain_rate_limited(host ? *host : std::string("下载源"));

  // 2. The resolver saw the TLS handshake of this host cut off on two nodes in a row.
  if (host && doh && doh->is_sni_blocked(*host)) {
    return card(host, RootCauseKind::SniBlocked, "直连 " + *host + " 遭遇 TLS 握手阻断（10054 RST）",
                "连续 2 个节点在 TLS 握手期断连，属链路级 SNI 阻断，DoH 无法绕过。可优先切换官方 CDN 或使用可用代理。",
                QuickFixAction::SwitchOfficialCdnAndRetry, QuickFixAction::OpenProxySettings);
  }
  // 4. Certificate check failed.
  if (f.certificate) {
    return card(host, RootCauseKind::ClockSkewCert, "HTTPS 证书校验未通过（可能系统时间不准或节点异常）",
                "请核对 Windows 系统日期、时间与时区是否准确；若时间正常，可能是网络存在 TLS 劫持。",
                QuickFixAction::OpenDateTimeSettings, QuickFixAction::OpenDiagnostics);
  }
  // 5. Through a proxy and nothing connected.
  if (mode != ProxyMode::Direct && (f.connect || f.refused)) {
    bool custom = mode == ProxyMode::Custom;
    return card(host, RootCauseKind::ProxyUnreachable, "代理服务器未响应或端口不可达",
                "当前处于代理模式，无法连通代理出口或目标地址（" + f.text + "）。",
                custom ? QuickFixAction::SwitchDirectAndRetry : QuickFixAction::OpenProxySettings,
                custom ? QuickFixAction::OpenProxySettings : QuickFixAction::SwitchDirectAndRetry);
  }
  // 6. Reset by the remote side.
  if (f.reset) {
    return card(host, RootCauseKind::SniBlocked, "TLS 握手阶段连接被远端重置",
                "建立安全连接被重置（" + f.text + "），建议切换官方 CDN 或启用代理后重试。",
                QuickFixAction::SwitchOfficialCdnAndRetry, QuickFixAction::OpenProxySettings);
  }
  // 7. No connection came about (name resolution included).
  if (f.connect) {
    return card(host, RootCauseKind::DnsPoisoned, "目标服务器建连失败或域名解析异常",
                "无法稳定连接到下载节点（" + f.text + "），可开启 DoH 解析或运行网络诊断检查出口连通性。",
                QuickFixAction::EnableDohAndRetry, QuickFixAction::OpenDiagnostics);
  }
  // 8. Time-out.
  if (f.timeout) {
    return card(host, RootCauseKind::TimeoutOrReset, "网络请求超时或传输意外中断",
                f.text, QuickFixAction::LowerConcurrencyAndRetry, QuickFixAction::OpenDiagnostics);
  }
  // 9. Anything else.
  return card(host, RootCauseKind::Unknown, "网络传输意外中断", f.text, QuickFixAction::OpenDiagnostics,
              std::nullopt);
}

Facts facts_of(const TransportError& e) {
  return {e.refused, e.reset, e.certificate, e.connect, e.timeout, e.display()};
}

}  // namespace

FailureDiagnosis explain_network_error(const TransportError& error, std::optional<std::string> host,
                                       SniBlockCheck* doh, ProxyMode mode) {
  return explain(std::nullopt, facts_of(error), std::move(host), doh, mode);
}

FailureDiagnosis explain_network_error(const NetError& error, std::optional<std::string> host,
                                       SniBlockCheck* doh, ProxyMode mode) {
  std::optional<uint16_t> status;
  if (error.kind == NetError::Kind::Status) status = error.status;
  Facts f;
  if (error.transport) f = facts_of(*error.transport);
  else f.text = error.display();
  return explain(status, f, std::move(host), doh, mode);
}

FailureDiagnosis explain_source_refused(std::optional<std::string> host, std::string explanation) {
  return card(std::move(host), RootCauseKind::AuthDenied, "下载源拒绝了请求（HTTP 401/403 或禁止分发）",
              std::move(explanation), QuickFixAction::OpenProxySettings, QuickFixAction::OpenDiagnostics);
}

FailureDiagnosis explain_rate_limited(std::string_view host) {
  std::optional<std::string> h;
  if (!host.empty()) h = std::string(host);
  return card(std::move(h), RootCauseKind::RateLimited429, std::string(host) + " 限流（HTTP 429），已自动退避",
              "并发连接过高触发下载源限流，可降低最大并发数与分段数后重试。",
              QuickFixAction::LowerConcurrencyAndRetry, QuickFixAction::SwitchOfficialCdnAndRetry);
}

}  // namespace launcher_core::net
