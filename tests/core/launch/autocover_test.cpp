// The automatic-cover task: captures only while the game is in a world, on its delays, driven by
// a scripted state channel and a manual clock.
#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

#include "app/log_capture.h"
#include "core/launch/autocover/autocover.h"

namespace {

using namespace launcher_core::launch::autocover;

// A scripted session: at second `at` the state becomes in-world or not, or the channel closes.
struct Step {
  int64_t at;
  enum { World, Menu, Close } what;
};

struct Session {
  explicit Session(std::deque<Step> s) : script(std::move(s)) {}
  std::deque<Step> script;
  int64_t now = 0;
  bool enabled = true;
  std::deque<CaptureOutcome> outcomes;  // empty: Stored; front first
  bool throw_once = false;
  std::vector<std::pair<int64_t, uint64_t>> captures;  // (second, entered_at ms)

  AutoCoverDeps deps() {
    AutoCoverDeps d;
    d.next = [this](std::optional<std::chrono::seconds> wait) {
      if (!script.empty() && script.front().at <= now) return pop();
      if (wait && (script.empty() || now + wait->count() < script.front().at)) {
        now += wait->count();
        return StateEvent{StateEvent::Kind::TimedOut};
      }
      if (script.empty()) return StateEvent{StateEvent::Kind::Closed};
      now = script.front().at;
      return pop();
    };
    d.enabled = [this] { return enabled; };
    d.capture = [this](uint64_t entered) {
      captures.emplace_back(now, entered);
      if (throw_once) {
        throw_once = false;
        throw std::runtime_error("boom");
      }
      if (outcomes.empty()) return CaptureOutcome::Stored;
      auto o = outcomes.front();
      outcomes.pop_front();
      return o;
    };
    d.now_ms = [this] { return static_cast<uint64_t>(now) * 1000; };
    return d;
  }
  StateEvent pop() {
    Step s = script.front();
    script.pop_front();
    if (s.what == Step::Close) return StateEvent{StateEvent::Kind::Closed};
    return StateEvent{StateEvent::Kind::Changed, s.what == Step::World};
  }
};

using Captures = std::vector<std::pair<int64_t, uint64_t>>;

TEST(AutoCover, CapturesOnlyWhileInAWorld) {
  Session never({{0, Step::Menu}, {10, Step::Menu}, {5000, Step::Close}});
  run_auto_cover(never.deps());
  EXPECT_TRUE(never.captures.empty());

  // In a world from 30 s: first capture a minute later, NotNow retried after 20 s, then 180 s;
  // back to the menu and in again within a delay drops the pending capture; a repeated in-world
  // value restarts the wait from its full length.
  Session s({{0, Step::Menu}, {30, Step::World}, {300, Step::Menu}, {320, Step::World}, {400, Step::World},
             {700, Step::Close}});
  s.outcomes = {CaptureOutcome::NotNow};
  run_auto_cover(s.deps());
  EXPECT_EQ(s.captures, (Captures{{90, 30000}, {110, 30000}, {290, 30000}, {380, 320000}, {580, 320000}}));

  // A shorter first wait (test runs) moves only the first capture of each stay.
  Session quick({{0, Step::World}, {100, Step::Menu}, {200, Step::World}, {215, Step::Close}});
  AutoCoverDeps d = quick.deps();
  d.first_delay = std::chrono::seconds(1);
  run_auto_cover(d);
  EXPECT_EQ(quick.captures, (Captures{{1, 0}, {201, 200000}}));
}

TEST(AutoCover, SettingOffAndFailedCaptures) {
  Session off({{0, Step::World}, {400, Step::Close}});
  off.enabled = false;
  auto deps = off.deps();
  int looks = 0;
  deps.enabled = [&] { return ++looks > 1; };  // switched on after the first wake-up
  run_auto_cover(deps);
  EXPECT_EQ(off.captures, (Captures{{240, 0}}));

  orvi_test::LogCapture logs;
  Session failing({{0, Step::World}, {300, Step::Close}});
  failing.throw_once = true;
  run_auto_cover(failing.deps());
  EXPECT_EQ(failing.captures, (Captures{{60, 0}, {240, 0}}));
  size_t warned = 0;
  for (const auto& r : logs.records()) warned += r.message == "自动封面的后台任务出错" && r.field("error") == "boom";
  EXPECT_EQ(warned, 1u);
}

}  // namespace
