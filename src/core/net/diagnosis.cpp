/*
 * Translates root causes and quick fixes to and from their wire names and renders a diagnosis as
 * developer text. Both directions use the same two tables, indexed by enumerator value, so a name
 * that is written can be read back.
 */
#include "core/net/diagnosis.h"

#include <array>

namespace launcher_core::net::diagnosis {
namespace {

// The order must follow `RootCauseKind`: entry 5 is "rateLimited429" because `RateLimited429` has
// value 5. A new enumerator needs its name at the same position and a larger array size.
constexpr std::array<std::string_view, 11> kCauses = {
    "proxyUnreachable", "fakeIpStale",       "dnsPoisoned",      "sniBlocked",
    "clockSkewCert",    "rateLimited429",    "integrityMismatch", "diskLockedOrFull",
    "authDenied",       "timeoutOrReset",    "unknown"};

// Tied to the order of `QuickFixAction` in the same way.
constexpr std::array<std::string_view, 10> kFixes = {
    "enableDohAndRetry",        "switchOfficialCdnAndRetry", "enableMirrorFallbackRetry",
    "switchDirectAndRetry",     "lowerDiskPressureAndRetry", "lowerConcurrencyAndRetry",
    "openDateTimeSettings",     "openStorageClean",          "openProxySettings",
    "openDiagnostics"};

}  // namespace

// The index is not checked, so the value must be a declared enumerator.
std::string_view to_string(RootCauseKind kind) { return kCauses[static_cast<size_t>(kind)]; }
std::string_view to_string(QuickFixAction action) { return kFixes[static_cast<size_t>(action)]; }

// Unrecognised text gives no value, which differs from the text "unknown", which gives `Unknown`.
// Case matters.
std::optional<RootCauseKind> root_cause_from_string(std::string_view text) {
  for (size_t i = 0; i < kCauses.size(); ++i)
    if (kCauses[i] == text) return static_cast<RootCauseKind>(i);
  return std::nullopt;
}

std::optional<QuickFixAction> quick_fix_from_string(std::string_view text) {
  for (size_t i = 0; i < kFixes.size(); ++i)
    if (kFixes[i] == text) return static_cast<QuickFixAction>(i);
  return std::nullopt;
}

// Texts are inserted without escaping, so the result is for reading, not parsing. A missing host
// prints as None without quotes, a present one in quotes.
std::string debug_string(const FailureDiagnosis& d) {
  std::string out = "FailureDiagnosis { cause: " + std::string(to_string(d.cause)) + ", host: ";
  out += d.host ? "\"" + *d.host + "\"" : "None";
  out += ", summary: \"" + d.summary + "\", explanation: \"" + d.explanation + "\", primary_fix: ";
  out += std::string(to_string(d.primary_fix)) + ", secondary_fix: ";
  out += d.secondary_fix ? std::string(to_string(*d.secondary_fix)) : "None";
  return out + " }";
}

}  // namespace launcher_core::net::diagnosis
