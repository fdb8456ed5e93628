// The launch's plan of steps: phase order, the place of a step added next to a named one, and the
// finishes run in reverse (after a failure, given its error; after the end, given none).
#include "core/launch/steps.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace launcher_core::launch::steps;

// The toy launch: what ran, in order.
struct Trace {
  std::vector<std::string> events;
  std::string fail_at;  // the step that fails
  bool skip_optional = false;
};
using Error = std::string;
using TestPlan = Plan<Trace, Error>;
using TestStep = Step<Trace, Error>;
using TestRun = PlanRun<Trace, Error>;

// A step that logs its run and its finish ("-name" / "-name!error" after a failure).
TestStep logged(std::string name, Phase phase, bool with_finish = true) {
  TestStep s;
  s.name = name;
  s.phase = phase;
  s.wording = launcher_core::shown_text("doing " + name, "jobText.step.test");
  s.run = [name](Trace& t) -> launcher_core::Status<Error> {
    if (t.fail_at == name) return launcher_core::err(Error(name + " broke"));
    t.events.push_back("+" + name);
    return launcher_core::ok_unit();
  };
  if (with_finish) {
    s.finish = [name](Trace& t, const Error* failure) { t.events.push_back("-" + name + (failure ? "!" + *failure : "")); };
  }
  return s;
}

// Steps given out of phase order, one of them only when it applies, one without a finish.
TestPlan sample_plan() {
  TestPlan plan;
  EXPECT_TRUE(plan.add(logged("output", Phase::Follow, false)).ok());
  EXPECT_TRUE(plan.add(logged("turn", Phase::Check)).ok());
  EXPECT_TRUE(plan.add(logged("record", Phase::Prepare)).ok());
  EXPECT_TRUE(plan.add(logged("game", Phase::Run)).ok());
  EXPECT_TRUE(plan.add(logged("after", Phase::Exit)).ok());
  EXPECT_TRUE(plan.add(logged("prepare", Phase::Prepare)).ok());
  TestStep optional = logged("optional", Phase::Prepare);
  optional.applies = [](const Trace& t) { return !t.skip_optional; };
  EXPECT_TRUE(plan.add(std::move(optional), Position::before("prepare")).ok());
  return plan;
}

}  // namespace

TEST(LaunchSteps, RunInPhaseOrderAndFinishInReverseWhenTheGameEnds) {
  const TestPlan plan = sample_plan();
  EXPECT_EQ(plan.names(), (std::vector<std::string>{"turn", "record", "optional", "prepare", "game", "output", "after"}));

  for (bool skip : {false, true}) {
    SCOPED_TRACE(skip ? "optional skipped" : "optional taken");
    Trace t;
    t.skip_optional = skip;
    std::vector<std::string> wording;
    TestRun run(plan, [&](const launcher_core::ShownText& w) { wording.push_back(w.words); });
    // The check phase alone (the command), then the rest (the job).
    ASSERT_TRUE(run.run_through(t, Phase::Check).ok());
    EXPECT_EQ(t.events, (std::vector<std::string>{"+turn"}));
    ASSERT_TRUE(run.run_through(t, Phase::Exit).ok());
    EXPECT_FALSE(run.over());
    run.end(t);
    run.end(t);  // nothing twice
    EXPECT_TRUE(run.over());
    std::vector<std::string> want = {"+turn", "+record", "+optional", "+prepare", "+game", "+output", "+after",
                                     "-after", "-game", "-prepare", "-optional", "-record", "-turn"};
    std::vector<std::string> words = {"doing turn", "doing record", "doing optional", "doing prepare",
                                      "doing game", "doing output", "doing after"};
    if (skip) {
      std::erase(want, "+optional");
      std::erase(want, "-optional");
      std::erase(words, "doing optional");
    }
    EXPECT_EQ(t.events, want);
    EXPECT_EQ(wording, words);
  }
}

TEST(LaunchSteps, AFailingStepRunsTheFinishesOfTheStepsBeforeItInReverse) {
  struct Case {
    std::string fail_at;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      {"turn", {}},
      {"record", {"+turn", "-turn!record broke"}},
      {"prepare", {"+turn", "+record", "+optional", "-optional!prepare broke", "-record!prepare broke", "-turn!prepare broke"}},
      {"output",
       {"+turn", "+record", "+optional", "+prepare", "+game", "-game!output broke", "-prepare!output broke",
        "-optional!output broke", "-record!output broke", "-turn!output broke"}},
  };
  const TestPlan plan = sample_plan();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fail_at);
    Trace t;
    t.fail_at = c.fail_at;
    TestRun run(plan);
    auto checked = run.run_through(t, Phase::Check);
    auto rest = checked.ok() ? run.run_through(t, Phase::Exit) : launcher_core::Status<Error>(launcher_core::ok_unit());
    const auto& failed = checked.ok() ? rest : checked;
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), c.fail_at + " broke");
    EXPECT_TRUE(run.over());
    // Once over, nothing more runs or finishes.
    EXPECT_TRUE(run.run_through(t, Phase::Exit).ok());
    run.end(t);
    EXPECT_EQ(t.events, c.events);
  }
}

TEST(LaunchSteps, AStepAddedNextToANamedStepRunsThere) {
  TestPlan plan = sample_plan();
  // A subsystem's steps: one before preparation, one right after the record, one at a phase's end.
  ASSERT_TRUE(plan.add(logged("modpack check", Phase::Prepare), Position::before("prepare")).ok());
  ASSERT_TRUE(plan.add(logged("backup", Phase::Prepare), Position::after("record")).ok());
  ASSERT_TRUE(plan.add(logged("restore", Phase::Exit)).ok());
  EXPECT_EQ(plan.names(), (std::vector<std::string>{"turn", "record", "backup", "optional", "modpack check", "prepare",
                                                    "game", "output", "after", "restore"}));
  Trace t;
  TestRun run(plan);
  ASSERT_TRUE(run.run_through(t, Phase::Exit).ok());
  run.end(t);
  EXPECT_EQ(t.events, (std::vector<std::string>{"+turn", "+record", "+backup", "+optional", "+modpack check", "+prepare",
                                                "+game", "+output", "+after", "+restore", "-restore", "-after", "-game",
                                                "-prepare", "-modpack check", "-optional", "-backup", "-record", "-turn"}));

  // Refused: no name, a taken name, an unknown anchor, an anchor of another phase; nothing added.
  EXPECT_FALSE(plan.add(logged("", Phase::Run)).ok());
  EXPECT_FALSE(plan.add(logged("record", Phase::Prepare)).ok());
  EXPECT_FALSE(plan.add(logged("late", Phase::Prepare), Position::after("nowhere")).ok());
  EXPECT_FALSE(plan.add(logged("early", Phase::Check), Position::before("prepare")).ok());
  EXPECT_EQ(plan.steps().size(), 10u);

  // A replaced step keeps its place; one of another phase or unknown name is not put anywhere.
  TestStep other = logged("prepare", Phase::Prepare);
  other.run = [](Trace& t) -> launcher_core::Status<Error> {
    t.events.push_back("+other prepare");
    return launcher_core::ok_unit();
  };
  EXPECT_TRUE(plan.replace(std::move(other)));
  EXPECT_FALSE(plan.replace(logged("prepare", Phase::Run)));
  EXPECT_FALSE(plan.replace(logged("unknown", Phase::Run)));
  Trace again;
  TestRun second(plan);
  ASSERT_TRUE(second.run_through(again, Phase::Prepare).ok());
  EXPECT_EQ(again.events.back(), "+other prepare");
}

TEST(LaunchSteps, EachStepThatRanHasItsTime) {
  const TestPlan plan = sample_plan();
  Trace t;
  t.skip_optional = true;
  t.fail_at = "output";
  TestRun run(plan);
  // A clock that moves 1 ms at each reading: each step reads it once before and once after.
  auto at = std::make_shared<std::chrono::steady_clock::time_point>();
  run.set_clock([at] {
    *at += std::chrono::milliseconds(1);
    return *at;
  });
  EXPECT_FALSE(run.run_through(t, Phase::Exit).ok());
  std::vector<std::string> names;
  for (const auto& s : run.times()) names.push_back(s.name);
  // The skipped step has no time; the failing one has.
  EXPECT_EQ(names, (std::vector<std::string>{"turn", "record", "prepare", "game", "output"}));
  for (const auto& s : run.times()) EXPECT_EQ(s.took, std::chrono::milliseconds(1)) << s.name;
}
