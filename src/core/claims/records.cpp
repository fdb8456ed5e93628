/*
 * Folds the last four bytes of a name to lower case, so "Mod.JAR" passes and "a.jar.part" fails.
 */
#include "core/claims/records.h"

namespace launcher_core::claims {

bool is_claim_candidate_name(std::string_view name) {
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  for (char& c : tail)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return tail == ".jar" || tail == ".zip";
}

}  // namespace launcher_core::claims
