// The failure card shown for a failed download or network operation: one root cause, the host
// concerned, a one-line summary, an explanation and up to two one-click fixes. Plain data with
// wire names; the JSON form writes every key, null for a missing host or second fix.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace launcher_core::net::diagnosis {

enum class RootCauseKind {
  ProxyUnreachable,
  FakeIpStale,
  DnsPoisoned,
  SniBlocked,
  ClockSkewCert,
  RateLimited429,
  IntegrityMismatch,
  DiskLockedOrFull,
  AuthDenied,
  TimeoutOrReset,
  Unknown,
};

enum class QuickFixAction {
  EnableDohAndRetry,
  SwitchOfficialCdnAndRetry,
  EnableMirrorFallbackRetry,
  SwitchDirectAndRetry,
  LowerDiskPressureAndRetry,
  LowerConcurrencyAndRetry,
  OpenDateTimeSettings,
  OpenStorageClean,
  OpenProxySettings,
  OpenDiagnostics,
};

struct FailureDiagnosis {
  RootCauseKind cause = RootCauseKind::Unknown;
  std::optional<std::string> host;
  std::string summary;
  std::string explanation;
  QuickFixAction primary_fix = QuickFixAction::OpenDiagnostics;
  std::optional<QuickFixAction> secondary_fix;
  bool operator==(const FailureDiagnosis&) const = default;
};

// Wire names ("proxyUnreachable", "rateLimited429", "enableDohAndRetry", ...); parsing accepts
// exactly these strings.
std::string_view to_string(RootCauseKind kind);
std::string_view to_string(QuickFixAction action);
std::optional<RootCauseKind> root_cause_from_string(std::string_view text);
std::optional<QuickFixAction> quick_fix_from_string(std::string_view text);

// Developer text: the record name and the fields in declaration order.
std::string debug_string(const FailureDiagnosis& d);

}  // namespace launcher_core::net::diagnosis
