// The failure card shown for a failed download or network operation: one root cause, the host
// concerned, a one-line summary, an explanation and up to two one-click fixes. Plain data with
// wire names; the JSON form writes every key, null for a missing host or second fix.
// The records belong to the network module's namespace but sit in a folder of their own, below
// both the network code that makes them and the job center that carries them in its snapshots.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.h"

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

ORVI_JSON_ENUM(RootCauseKind, {RootCauseKind::ProxyUnreachable, "proxyUnreachable"},
               {RootCauseKind::FakeIpStale, "fakeIpStale"}, {RootCauseKind::DnsPoisoned, "dnsPoisoned"},
               {RootCauseKind::SniBlocked, "sniBlocked"}, {RootCauseKind::ClockSkewCert, "clockSkewCert"},
               {RootCauseKind::RateLimited429, "rateLimited429"},
               {RootCauseKind::IntegrityMismatch, "integrityMismatch"},
               {RootCauseKind::DiskLockedOrFull, "diskLockedOrFull"}, {RootCauseKind::AuthDenied, "authDenied"},
               {RootCauseKind::TimeoutOrReset, "timeoutOrReset"}, {RootCauseKind::Unknown, "unknown"})

ORVI_JSON_ENUM(QuickFixAction, {QuickFixAction::EnableDohAndRetry, "enableDohAndRetry"},
               {QuickFixAction::SwitchOfficialCdnAndRetry, "switchOfficialCdnAndRetry"},
               {QuickFixAction::EnableMirrorFallbackRetry, "enableMirrorFallbackRetry"},
               {QuickFixAction::SwitchDirectAndRetry, "switchDirectAndRetry"},
               {QuickFixAction::LowerDiskPressureAndRetry, "lowerDiskPressureAndRetry"},
               {QuickFixAction::LowerConcurrencyAndRetry, "lowerConcurrencyAndRetry"},
               {QuickFixAction::OpenDateTimeSettings, "openDateTimeSettings"},
               {QuickFixAction::OpenStorageClean, "openStorageClean"},
               {QuickFixAction::OpenProxySettings, "openProxySettings"},
               {QuickFixAction::OpenDiagnostics, "openDiagnostics"})

struct FailureDiagnosis {
  RootCauseKind cause = RootCauseKind::Unknown;
  std::optional<std::string> host;
  std::string summary;
  std::string explanation;
  QuickFixAction primary_fix = QuickFixAction::OpenDiagnostics;
  std::optional<QuickFixAction> secondary_fix;
  bool operator==(const FailureDiagnosis&) const = default;
};

// Every key is written, null for a missing host or second fix; a missing or null host or second
// fix reads as none, the other keys are required.
ORVI_JSON_RECORD(FailureDiagnosis, "FailureDiagnosis", ORVI_FIELD(cause, "cause"), ORVI_FIELD(host, "host"),
                 ORVI_FIELD(summary, "summary"), ORVI_FIELD(explanation, "explanation"),
                 ORVI_FIELD(primary_fix, "primaryFix"), ORVI_FIELD(secondary_fix, "secondaryFix"))

// The module path under which the command registry lists the three types.
constexpr std::string_view orvi_registry_module(const RootCauseKind*) { return "launcher_core::net::diagnosis"; }
constexpr std::string_view orvi_registry_module(const QuickFixAction*) { return "launcher_core::net::diagnosis"; }
constexpr std::string_view orvi_registry_module(const FailureDiagnosis*) { return "launcher_core::net::diagnosis"; }

// Wire names ("proxyUnreachable", "rateLimited429", "enableDohAndRetry", ...); parsing accepts
// exactly these strings.
std::string_view to_string(RootCauseKind kind);
std::string_view to_string(QuickFixAction action);
std::optional<RootCauseKind> root_cause_from_string(std::string_view text);
std::optional<QuickFixAction> quick_fix_from_string(std::string_view text);

// Developer text: the record name and the fields in declaration order.
std::string debug_string(const FailureDiagnosis& d);

}  // namespace launcher_core::net::diagnosis
