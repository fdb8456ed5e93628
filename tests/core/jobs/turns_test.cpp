#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "core/jobs/turns.h"
#include "jobs_test_support.h"
#include "support/temp_dir.h"

using namespace jobs_test;
using namespace std::chrono_literals;

namespace {
void wait_until(const std::function<bool()>& cond) {
  for (int i = 0; i < 400 && !cond(); ++i) std::this_thread::sleep_for(5ms);
}
}  // namespace

TEST(GameDirTurns, FreeTurnAndTryLock) {
  Fixture f;
  orvi_test::TempDir dir;
  GameDirTurns turns;
  auto job = f.start("a");
  auto g = turns.take(dir.path(), job);
  ASSERT_TRUE(g);
  EXPECT_TRUE(f.snap(job.id()).steps.empty());  // no queue step for a free turn

  auto lock = turns.get(dir.path());
  EXPECT_FALSE(lock->try_lock());  // busy, without joining the queue
  EXPECT_EQ(lock->waiting(), 0u);
  g->reset();
  EXPECT_TRUE(lock->try_lock());

  // Two directories at once.
  orvi_test::TempDir other;
  auto g1 = turns.take(dir.path(), job);
  auto job2 = f.start("b");
  auto g2 = turns.take(other.path(), job2);
  EXPECT_TRUE(g1 && g2);
}

TEST(GameDirTurns, WaitersAreServedInOrder) {
  Fixture f;
  orvi_test::TempDir dir;
  GameDirTurns turns;
  auto holder = turns.lock(dir.path());

  std::mutex m;
  std::vector<int> order;
  auto j1 = f.start("one");
  auto j2 = f.start("two");
  auto w1 = std::async(std::launch::async, [&] {
    auto g = turns.take(dir.path(), j1);
    std::lock_guard l(m);
    order.push_back(1);
    return g.has_value();
  });
  wait_until([&] { return turns.get(dir.path())->waiting() == 1; });
  auto w2 = std::async(std::launch::async, [&] {
    auto g = turns.take(dir.path(), j2);
    std::lock_guard l(m);
    order.push_back(2);
    return g.has_value();
  });
  wait_until([&] { return turns.get(dir.path())->waiting() == 2; });
  auto s1 = f.snap(j1.id());
  EXPECT_EQ(s1.steps.back().label, std::string(kTurnQueueStep));
  EXPECT_EQ(s1.progress.message, std::string(kTurnQueueStep));

  holder.reset();
  EXPECT_TRUE(w1.get());  // its guard is dropped on return: the next one follows
  EXPECT_TRUE(w2.get());
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(GameDirTurns, CancelledWaiterGivesUpItsPlace) {
  Fixture f;
  orvi_test::TempDir dir;
  GameDirTurns turns;
  auto holder = turns.lock(dir.path());
  auto j1 = f.start("one");
  auto j2 = f.start("two");
  auto w1 = std::async(std::launch::async, [&] { return turns.take(dir.path(), j1).has_value(); });
  wait_until([&] { return turns.get(dir.path())->waiting() == 1; });
  std::promise<bool> second;
  turns.take_async(dir.path(), j2, [&](std::optional<TurnGuard> g) { second.set_value(g.has_value()); });
  EXPECT_EQ(turns.get(dir.path())->waiting(), 2u);

  f.center->cancel(j1.id());
  EXPECT_FALSE(w1.get());  // at once, without the turn
  EXPECT_EQ(turns.get(dir.path())->waiting(), 1u);
  holder.reset();
  EXPECT_TRUE(second.get_future().get());  // the one after it still gets the turn

  // Cancelled before asking: none, and no registry entry is made.
  GameDirTurns fresh;
  auto j3 = f.start("three");
  f.center->cancel(j3.id());
  EXPECT_FALSE(fresh.take(dir.path(), j3));
  EXPECT_EQ(fresh.size(), 0u);
}

TEST(GameDirTurns, PathSpellingsShareOneTurn) {
  orvi_test::TempDir dir;
  GameDirTurns turns;
  auto a = turns.get(dir.path());
  EXPECT_EQ(turns.get(dir.path().string() + "/"), a);
  EXPECT_EQ(turns.get(dir.path() / "." / "sub" / ".."), a);
  // A directory that does not exist yet is keyed by the path as given; separators do not matter.
  auto missing = turns.get("C:\\Games\\mc\\");
  EXPECT_EQ(turns.get("C:/Games/mc"), missing);
  EXPECT_NE(missing, a);

  std::vector<std::filesystem::path> active = {dir.path().string() + "/"};
  EXPECT_TRUE(dir_has_running_game(active, dir.path()));
  EXPECT_FALSE(dir_has_running_game(active, "/elsewhere"));
}
