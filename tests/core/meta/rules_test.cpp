/*
 * Checks whether a list of allow and disallow rules lets an item through in a given environment.
 * Rule lists are written as JSON, parsed by a helper and handed to rules_allow together with a
 * Windows, feature-bearing or Linux environment.
 */
#include "core/meta/rules.h"

#include <gtest/gtest.h>

#include "core/json/json.h"

using namespace launcher_core::meta;
namespace json = launcher_core::json;

namespace {

// The optional matches what rules_allow takes. Text that does not parse fails the test here, since
// the nullopt returned would otherwise count as allowed.
std::optional<std::vector<Rule>> rules(std::string_view text) {
  auto r = json::from_json<std::vector<Rule>>(text);
  EXPECT_TRUE(r) << text;
  return r ? std::optional(*r) : std::nullopt;
}

TEST(RuleMatching, EveryCaseOnTheWindowsProfile) {
  const RuleEnv env = rule_env_windows();
  // The last matching rule decides: allow followed by disallow for windows refuses, and the
  // reverse order allows. A non-empty list with no match refuses, but an empty list allows. The
  // version is a regular expression searched anywhere in the text, so "0" matches, while the
  // malformed "(" matches nothing. A feature required to be false is met by one that is not set.
  struct { const char* rules; bool allowed; } cases[] = {
      {R"([{"action":"allow"}])", true},
      {R"([{"action":"disallow"}])", false},
      {R"([{"action":"allow"},{"action":"disallow","os":{"name":"osx"}}])", true},
      {R"([{"action":"disallow","os":{"name":"windows"}},{"action":"allow"}])", true},
      {R"([{"action":"allow"},{"action":"disallow","os":{"name":"windows"}}])", false},
      {R"([{"action":"allow","os":{"name":"osx"}}])", false},
      {R"([{"action":"allow","os":{}}])", true},
      {R"([{"action":"allow","os":{"name":"Windows"}}])", false},
      {R"([{"action":"allow","os":{"name":"windows","arch":"x86"}}])", false},
      {R"([{"action":"allow","os":{"arch":"x86_64"}}])", true},
      {R"([{"action":"allow","os":{"version":"^10"}}])", true},
      {R"([{"action":"allow","os":{"version":"0"}}])", true},
      {R"([{"action":"allow","os":{"version":"^10\\.0$"}}])", true},
      {R"([{"action":"allow","os":{"version":"^6"}}])", false},
      {R"([{"action":"allow","os":{"version":"("}}])", false},
      {R"([{"action":"allow","features":{"is_demo_user":true}}])", false},
      {R"([{"action":"allow","features":{"is_demo_user":false}}])", true},
      {R"([{"action":"allow","features":{}}])", true},
      {R"([])", true},
  };
  for (const auto& c : cases) EXPECT_EQ(rules_allow(rules(c.rules), env), c.allowed) << c.rules;
  EXPECT_TRUE(rules_allow(std::nullopt, env));
}

TEST(RuleMatching, FeaturesAndHostProfiles) {
  RuleEnv env = rule_env_windows();
  env.features = {{"has_custom_resolution", true}};
  EXPECT_TRUE(rules_allow(rules(R"([{"action":"allow","features":{"has_custom_resolution":true}}])"), env));
  // Every feature named must agree; is_demo_user is not set here, so one match out of two is not
  // enough.
  EXPECT_FALSE(rules_allow(rules(R"([{"action":"allow","features":{"has_custom_resolution":true,"is_demo_user":true}}])"), env));

  // The machine the game runs on: on Linux the rules see "linux" and this kernel's release.
  const RuleEnv linux_env = rule_env_for(launcher_core::HostProfile::linux());
  EXPECT_EQ(linux_env.os_name, "linux");
  EXPECT_TRUE(rules_allow(rules(R"([{"action":"allow","os":{"name":"linux"}}])"), linux_env));
  EXPECT_FALSE(rules_allow(rules(R"([{"action":"allow","os":{"name":"windows"}}])"), linux_env));
#ifndef _WIN32
  EXPECT_EQ(rule_env_host().os_name, "linux");
#endif
}

}  // namespace
