#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/setup/module.h"

using launcher_app::kEveryOtherStep;
using launcher_app::Module;
using launcher_app::SetupStep;

namespace {

launcher_core::Status<std::string> nothing(launcher_app::SetupContext&) { return launcher_core::ok_unit(); }

SetupStep step(std::string_view name, std::vector<std::string_view> needs = {}) {
  return SetupStep{name, std::move(needs), &nothing};
}

std::string names(const std::vector<const SetupStep*>& order) {
  std::string out;
  for (const SetupStep* s : order) out += (out.empty() ? "" : " ") + std::string(s->name);
  return out;
}

}  // namespace

// The order comes from the needs: each step after what it needs, the earliest given first among
// those ready; a step needing every other one runs last wherever it stands.
TEST(SetupOrder, FollowsTheDeclaredNeeds) {
  struct Case {
    const char* what;
    std::vector<SetupStep> steps;
    std::string order;
  } cases[] = {
      {"no needs keep their order", {step("a"), step("b"), step("c")}, "a b c"},
      {"a need moves a step after it",
       {step("accounts", {"network"}), step("launcher"), step("network", {"settings"}), step("settings", {"launcher"})},
       "launcher settings network accounts"},
      {"several needs", {step("sessions", {"java", "accounts"}), step("java"), step("accounts", {"java"})},
       "java accounts sessions"},
      {"every other step", {step("shortcuts", {kEveryOtherStep}), step("b", {"a"}), step("a")}, "a b shortcuts"},
      {"nothing to order", {}, ""},
  };
  for (const auto& c : cases) {
    auto order = launcher_app::order_setup_steps(c.steps);
    ASSERT_TRUE(order.ok()) << c.what << ": " << order.error();
    EXPECT_EQ(names(order.value()), c.order) << c.what;
  }
}

// A need no step provides, needs in a loop, or a name given twice stop the start-up with a message
// naming them.
TEST(SetupOrder, AMissingNeedOrALoopStopsTheStart) {
  struct Case {
    const char* what;
    std::vector<SetupStep> steps;
    std::string error;
  } cases[] = {
      {"missing", {step("launcher"), step("accounts", {"launcher", "network"})},
       R"(setup step "accounts" needs "network", which no module provides)"},
      {"loop of two", {step("a", {"b"}), step("b", {"a"})}, "setup steps need each other in a loop: a -> b -> a"},
      {"loop behind a ready step", {step("x"), step("y", {"z"}), step("z", {"w"}), step("w", {"y"}), step("v", {"y"})},
       "setup steps need each other in a loop: y -> z -> w -> y"},
      {"itself", {step("a", {"a"})}, "setup steps need each other in a loop: a -> a"},
      {"through every other step", {step("last", {kEveryOtherStep}), step("b", {"last"})},
       "setup steps need each other in a loop: last -> b -> last"},
      {"twice", {step("a"), step("a")}, R"(setup step "a" is declared more than once)"},
  };
  for (const auto& c : cases) {
    auto order = launcher_app::order_setup_steps(c.steps);
    ASSERT_FALSE(order.ok()) << c.what;
    EXPECT_EQ(order.error(), c.error) << c.what;
  }
}

// The program's own modules: every need is met, the launcher comes first and the hand-over of
// later starts last, and each service is built after what it reads.
TEST(SetupOrder, TheProgramsModulesOrderWithoutAMissingNeedOrALoop) {
  const std::vector<Module> modules = launcher_app::all_modules();
  const std::vector<SetupStep> steps = launcher_app::setup_steps_of(modules);
  auto order = launcher_app::order_setup_steps(steps);
  ASSERT_TRUE(order.ok()) << order.error();
  std::vector<std::string> got;
  for (const SetupStep* s : order.value()) got.emplace_back(s->name);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.front(), "launcher");
  EXPECT_EQ(got.back(), "shortcuts");
  auto at = [&](const std::string& name) { return std::find(got.begin(), got.end(), name) - got.begin(); };
  for (auto [before, after] : std::vector<std::pair<std::string, std::string>>{
           {"settings", "game_directory"}, {"game_directory", "network"}, {"network", "accounts"},
           {"game_directory", "instances"}, {"accounts", "sessions"}}) {
    EXPECT_LT(at(before), at(after)) << before << " before " << after;
  }
}
