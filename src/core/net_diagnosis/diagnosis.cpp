/*
 * Turns the failure card's enums into their wire names and back through the tables declared beside
 * them, and prints a whole card as one line of developer text.
 */
#include "core/net_diagnosis/diagnosis.h"

namespace launcher_core::net::diagnosis {

std::string_view to_string(RootCauseKind kind) { return json::enum_to_string(kind); }
std::string_view to_string(QuickFixAction action) { return json::enum_to_string(action); }

std::optional<RootCauseKind> root_cause_from_string(std::string_view text) {
  return json::enum_from_string<RootCauseKind>(text);
}

std::optional<QuickFixAction> quick_fix_from_string(std::string_view text) {
  return json::enum_from_string<QuickFixAction>(text);
}

// Texts go between the quotes unescaped, so the result is for reading, not parsing; a missing host
// or second fix prints as None.
std::string debug_string(const FailureDiagnosis& d) {
  std::string out = "FailureDiagnosis { cause: " + std::string(to_string(d.cause)) + ", host: ";
  out += d.host ? "\"" + *d.host + "\"" : "None";
  out += ", summary: \"" + d.summary + "\", explanation: \"" + d.explanation + "\", primary_fix: ";
  out += std::string(to_string(d.primary_fix)) + ", secondary_fix: ";
  out += d.secondary_fix ? std::string(to_string(*d.secondary_fix)) : "None";
  return out + " }";
}

}  // namespace launcher_core::net::diagnosis
