// Rule matching: whether a library or a conditional launch argument applies on a computer. The
// rule environment is plain data handed in by the caller (built from the HostProfile of the
// machine the game runs on, or pinned in tests); nothing here reads the running system. A list
// applies when it is absent or empty, or when its last matching rule allows.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/host_profile.h"
#include "core/meta/library.h"

namespace launcher_core::meta {

struct RuleEnv {
  std::string os_name;     // compared exactly with a rule's os.name
  std::string os_arch;     // compared exactly with a rule's os.arch
  std::string os_version;  // searched by a rule's os.version pattern
  std::map<std::string, bool> features;  // a flag not held counts as false
};

// The environment of a host profile: its OS name, architecture and version, no features.
RuleEnv rule_env_for(const HostProfile& profile);
// "windows", "x86_64", "10.0", no features.
RuleEnv rule_env_windows();
// The environment of the machine this program runs on.
RuleEnv rule_env_host();

// Whether the rule's condition holds (its action is not looked at). A version pattern that does
// not compile never matches.
bool rule_matches(const Rule& rule, const RuleEnv& env);
// Whether an entry with these rules applies: absent or empty allows; otherwise the last matching
// rule decides, and no matching rule refuses.
bool rules_allow(const std::optional<std::vector<Rule>>& rules, const RuleEnv& env);

}  // namespace launcher_core::meta
