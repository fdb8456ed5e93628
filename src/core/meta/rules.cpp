/*
 * Evaluates rules against an environment the caller passes in. The rule_env functions build that
 * environment from a host profile, rules_allow walks a rule list in order, and rule_matches tests
 * one rule, where every condition given must hold.
 */
#include "core/meta/rules.h"

#include "core/text/regex.h"

namespace launcher_core::meta {

RuleEnv rule_env_for(const HostProfile& profile) {
  return RuleEnv{profile.os_name, profile.os_arch, profile.os_version, {}};
}

RuleEnv rule_env_windows() { return rule_env_for(HostProfile::windows()); }

RuleEnv rule_env_host() { return rule_env_for(HostProfile::host()); }

bool rule_matches(const Rule& rule, const RuleEnv& env) {
  if (rule.os) {
    if (rule.os->name && *rule.os->name != env.os_name) return false;
    if (rule.os->arch && *rule.os->arch != env.os_arch) return false;
    if (rule.os->version) {
      // Compiled anew for each evaluation: patterns come from downloaded files and are rare.
      auto pattern = text::Regex::compile(*rule.os->version);
      if (!pattern) return false;
      auto found = pattern->is_match(env.os_version);
      if (!found || !*found) return false;
    }
  }
  if (rule.features) {
    for (const auto& [name, wanted] : *rule.features) {
      auto it = env.features.find(name);
      // A flag that is absent and one held as false are equal here, so a rule wanting false
      // matches both.
      const bool have = it != env.features.end() && it->second;
      if (have != wanted) return false;
    }
  }
  return true;
}

bool rules_allow(const std::optional<std::vector<Rule>>& rules, const RuleEnv& env) {
  if (!rules || rules->empty()) return true;
  // Starts refused, so a lone allow for "osx" refuses "windows". With a plain allow followed by a
  // disallow for "osx", "windows" is allowed and "osx" refused, so the order of rules matters.
  bool allowed = false;
  for (const Rule& rule : *rules) {
    if (rule_matches(rule, env)) allowed = rule.action == RuleAction::Allow;
  }
  return allowed;
}

}  // namespace launcher_core::meta
