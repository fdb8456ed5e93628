// The main window's lifecycle against a recording host: the ready handshake and the forced show,
// the release to the tray and its undo, the restore rules by phase and owner, rebuilds (also one
// that fails), and the exit rule.
#include "app/window/lifecycle.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

using launcher_app::window::MainWindow;
using launcher_app::window::Phase;
using launcher_core::err;
using launcher_core::ok_unit;
using Status = launcher_core::Status<std::string>;

class FakeHost final : public launcher_app::window::WindowHost {
 public:
  bool window = true;
  bool tray_visible = false;
  bool tray_fails = false, save_fails = false, destroy_fails = false, build_fails = false;
  bool report_destroy = true;  // the destruction is reported at once (as GTK does)
  int shows = 0, saves = 0, destroys = 0, builds = 0;
  MainWindow* lifecycle = nullptr;
  std::deque<std::function<void()>> timers;
  std::deque<std::function<void()>> posted;

  bool has_window() override { return window; }
  Status show_tray() override {
    if (tray_fails) return err(std::string("no tray"));
    tray_visible = true;
    return ok_unit();
  }
  Status hide_tray() override {
    tray_visible = false;
    return ok_unit();
  }
  Status save_window_state() override {
    ++saves;
    return save_fails ? Status(err(std::string("disk full"))) : Status(ok_unit());
  }
  Status destroy_window() override {
    ++destroys;
    if (destroy_fails) return err(std::string("refused"));
    window = false;
    if (report_destroy) lifecycle->on_destroyed();
    return ok_unit();
  }
  void build_window(std::function<void(Status)> done) override {
    ++builds;
    if (!build_fails) window = true;
    posted.push_back([done, fails = build_fails] { done(fails ? Status(err(std::string("no entry"))) : Status(ok_unit())); });
  }
  void show_window() override { ++shows; }
  void after(std::chrono::milliseconds delay, std::function<void()> fn) override {
    EXPECT_EQ(delay, MainWindow::kReadyTimeout);
    timers.push_back(std::move(fn));
  }
  void run_posted() {
    while (!posted.empty()) {
      auto fn = std::move(posted.front());
      posted.pop_front();
      fn();
    }
  }
  void fire_timers() {
    while (!timers.empty()) {
      auto fn = std::move(timers.front());
      timers.pop_front();
      fn();
    }
  }
};

struct Fixture {
  FakeHost host;
  std::atomic<bool> ready{false};
  std::vector<bool> listening;
  MainWindow lifecycle{host, ready, [this](bool l) { listening.push_back(l); }};
  Fixture() { host.lifecycle = &lifecycle; }
  // A window that reported ready, released by the game holding `owner`.
  void release_ready(std::uint64_t owner) {
    ready = true;
    lifecycle.release(owner);
  }
};

TEST(WindowLifecycle, ReadyTimerShowsAnUnreadyWindowOnceAndOnlyForItsGeneration) {
  {
    Fixture f;
    f.lifecycle.arm_ready_timeout();
    f.host.fire_timers();
    EXPECT_EQ(f.host.shows, 1);
  }
  {
    Fixture f;  // app_ready came first
    f.lifecycle.arm_ready_timeout();
    f.ready = true;
    f.host.fire_timers();
    EXPECT_EQ(f.host.shows, 0);
  }
  {
    Fixture f;  // a rebuild began before the first timer ran out: that timer does nothing
    f.lifecycle.arm_ready_timeout();
    f.release_ready(7);
    f.lifecycle.restore(false, 0);
    EXPECT_EQ(f.lifecycle.phase(), Phase::Rebuilding);
    EXPECT_FALSE(f.ready);
    auto stale = std::move(f.host.timers.front());
    f.host.timers.pop_front();
    stale();
    EXPECT_EQ(f.host.shows, 0);
    f.host.run_posted();  // the rebuilt window arms a timer of its own
    ASSERT_EQ(f.host.timers.size(), 1u);
    f.host.fire_timers();
    EXPECT_EQ(f.host.shows, 1);
  }
}

TEST(WindowLifecycle, ReleaseDestroysTheWindowBehindATrayIconAndHoldsTheExit) {
  Fixture f;
  f.release_ready(3);
  EXPECT_EQ(f.lifecycle.phase(), Phase::Released);
  EXPECT_TRUE(f.host.tray_visible);
  EXPECT_EQ(f.host.saves, 1);
  EXPECT_EQ(f.listening, std::vector<bool>{false});
  EXPECT_TRUE(f.lifecycle.state_is_set());
  EXPECT_FALSE(f.lifecycle.allow_exit(std::nullopt));  // the last window went: refused
  EXPECT_TRUE(f.lifecycle.allow_exit(0));               // a restart goes through

  // The game ends: a new window, the tray icon hidden, a fresh ready timer.
  f.lifecycle.restore(true, 3);
  f.host.run_posted();
  EXPECT_EQ(f.lifecycle.phase(), Phase::Shown);
  EXPECT_EQ(f.lifecycle.generation(), 1u);
  EXPECT_FALSE(f.host.tray_visible);
  EXPECT_EQ(f.host.timers.size(), 1u);
  EXPECT_TRUE(f.lifecycle.allow_exit(std::nullopt));
}

TEST(WindowLifecycle, ReleaseIsDroppedOrUndoneWhenItCannotHappen) {
  {
    Fixture f;  // not ready yet
    f.lifecycle.release(1);
    EXPECT_EQ(f.lifecycle.phase(), Phase::Shown);
    EXPECT_EQ(f.host.destroys, 0);
    f.lifecycle.restore(true, 1);  // the session's exit then finds Shown
    EXPECT_EQ(f.host.shows, 0);
  }
  {
    Fixture f;  // no tray: the interface stays
    f.host.tray_fails = true;
    f.release_ready(1);
    EXPECT_EQ(f.lifecycle.phase(), Phase::Shown);
    EXPECT_EQ(f.host.destroys, 0);
    EXPECT_TRUE(f.listening.empty());
  }
  {
    Fixture f;  // the geometry cannot be saved: the release goes on
    f.host.save_fails = true;
    f.release_ready(1);
    EXPECT_EQ(f.lifecycle.phase(), Phase::Released);
  }
  {
    Fixture f;  // the destroy fails: all undone
    f.host.destroy_fails = true;
    f.release_ready(1);
    EXPECT_EQ(f.lifecycle.phase(), Phase::Shown);
    EXPECT_FALSE(f.host.tray_visible);
    EXPECT_EQ(f.listening, (std::vector<bool>{false, true}));
  }
}

TEST(WindowLifecycle, RestoreFollowsPhaseAndOwner) {
  struct Case {
    const char* name;
    bool release;         // released by owner 5 first
    bool pending_destroy;  // the destruction not reported yet
    bool only_if_owner;
    std::uint64_t owner;
    Phase after;
    int shows;
  };
  const Case cases[] = {
      {"shown, tray click", false, false, false, 0, Phase::Shown, 1},
      {"shown, a game's exit", false, false, true, 5, Phase::Shown, 0},
      {"releasing, its game ends", true, true, true, 5, Phase::RestorePending, 0},
      {"releasing, another game ends", true, true, true, 6, Phase::Releasing, 0},
      {"releasing, tray click", true, true, false, 0, Phase::RestorePending, 0},
      {"released, its game ends", true, false, true, 5, Phase::Rebuilding, 0},
      {"released, another game ends", true, false, true, 6, Phase::Released, 0},
      {"released, tray click", true, false, false, 0, Phase::Rebuilding, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.host.report_destroy = !c.pending_destroy;
    if (c.release) f.release_ready(5);
    f.lifecycle.restore(c.only_if_owner, c.owner);
    EXPECT_EQ(f.lifecycle.phase(), c.after);
    EXPECT_EQ(f.host.shows, c.shows);
  }
}

TEST(WindowLifecycle, AGameThatEndsBeforeTheDestructionIsReportedRebuildsAfterIt) {
  Fixture f;
  f.host.report_destroy = false;
  f.release_ready(2);
  EXPECT_EQ(f.lifecycle.phase(), Phase::Releasing);
  f.lifecycle.restore(true, 2);
  EXPECT_EQ(f.lifecycle.phase(), Phase::RestorePending);
  f.lifecycle.restore(false, 0);  // stays
  EXPECT_EQ(f.host.builds, 0);
  f.lifecycle.on_destroyed();
  EXPECT_EQ(f.lifecycle.phase(), Phase::Rebuilding);
  EXPECT_EQ(f.host.builds, 1);
  f.lifecycle.restore(false, 0);  // a tray click while rebuilding does nothing
  EXPECT_EQ(f.host.builds, 1);
  f.host.run_posted();
  EXPECT_EQ(f.lifecycle.phase(), Phase::Shown);
}

TEST(WindowLifecycle, AFailedRebuildLeavesTheTrayForAnotherTry) {
  Fixture f;
  f.release_ready(1);
  f.host.build_fails = true;
  f.lifecycle.restore(false, 0);
  f.host.run_posted();
  EXPECT_EQ(f.lifecycle.phase(), Phase::Released);
  EXPECT_TRUE(f.host.tray_visible);
  f.host.build_fails = false;
  f.lifecycle.restore(false, 0);
  f.host.run_posted();
  EXPECT_EQ(f.lifecycle.phase(), Phase::Shown);
  EXPECT_EQ(f.lifecycle.generation(), 2u);
}

TEST(WindowLifecycle, TwoGamesOnlyTheFirstReleasesAndOnlyItsExitRestores) {
  Fixture f;
  f.release_ready(10);
  f.lifecycle.release(11);  // the second game's release is dropped
  EXPECT_EQ(f.host.destroys, 1);
  f.lifecycle.restore(true, 11);  // the second game ends first
  EXPECT_EQ(f.lifecycle.phase(), Phase::Released);
  f.lifecycle.restore(true, 10);
  f.host.run_posted();
  EXPECT_EQ(f.lifecycle.phase(), Phase::Shown);
}

TEST(WindowLifecycle, ClosingTheShownWindowEndsTheProcess) {
  Fixture f;
  f.host.window = false;
  f.lifecycle.on_destroyed();
  EXPECT_EQ(f.lifecycle.phase(), Phase::Shown);
  EXPECT_TRUE(f.lifecycle.allow_exit(std::nullopt));
}

}  // namespace
