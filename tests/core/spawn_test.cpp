// run_all: results in task order whatever order the tasks end in, every task ends before a
// failure is rethrown, and without a spawner the tasks run here, one after another; for_each_index
// hands every index out once, and a stop leaves no gap below it.
#include "base/spawn.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/fs/sha1.h"
#include "support/thread_spawner.h"

using launcher_core::for_each_index;
using launcher_core::run_all;

TEST(RunAll, ResultsInTaskOrderWhenTasksEndInReverse) {
  // Task i waits for task i + 1, so the last task ends first.
  constexpr int kTasks = 4;
  std::promise<void> ended[kTasks];
  std::vector<std::function<int()>> tasks;
  for (int i = 0; i < kTasks; ++i)
    tasks.emplace_back([&, i] {
      if (i + 1 < kTasks) ended[i + 1].get_future().wait();
      ended[i].set_value();
      return i * 10;
    });
  EXPECT_EQ(run_all(orvi_test::thread_spawner(), std::move(tasks)), (std::vector<int>{0, 10, 20, 30}));
}

TEST(RunAll, AFailingTaskIsRethrownAfterTheOthersEnd) {
  std::atomic<int> finished{0};
  std::promise<void> failed;
  std::vector<std::function<std::string()>> tasks;
  tasks.emplace_back([&]() -> std::string {
    failed.set_value();
    throw std::runtime_error("first");
  });
  tasks.emplace_back([&] {
    failed.get_future().wait();  // ends only after the failure
    ++finished;
    return std::string("b");
  });
  EXPECT_THROW(run_all(orvi_test::thread_spawner(), std::move(tasks)), std::runtime_error);
  EXPECT_EQ(finished.load(), 1);
}

TEST(RunAll, WithoutASpawnerTheTasksRunHereInOrder) {
  const auto caller = std::this_thread::get_id();
  std::vector<int> order;
  std::vector<std::function<bool()>> tasks;
  for (int i = 0; i < 3; ++i)
    tasks.emplace_back([&, i] {
      order.push_back(i);
      return std::this_thread::get_id() == caller;
    });
  EXPECT_EQ(run_all({}, std::move(tasks)), (std::vector<bool>{true, true, true}));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(ForEachIndex, EveryIndexOnceAndAStopLeavesNoGapBelowIt) {
  EXPECT_GE(launcher_core::fs::hash_workers(), 1u);
  EXPECT_LE(launcher_core::fs::hash_workers(), 8u);
  for (unsigned workers : {1u, 3u, 8u, 100u}) {
    std::vector<std::atomic<int>> runs(1000);
    std::mutex mutex;
    std::set<unsigned> seen_workers;
    for_each_index(orvi_test::thread_spawner(), runs.size(), workers, [&](unsigned worker, size_t i) {
      ++runs[i];
      std::lock_guard lock(mutex);
      seen_workers.insert(worker);
    });
    for (const auto& r : runs) ASSERT_EQ(r.load(), 1);
    EXPECT_LT(*seen_workers.rbegin(), workers);
  }
  for_each_index(orvi_test::thread_spawner(), 0, 4, [](unsigned, size_t) { FAIL(); });

  // Work that fails at index 300 stops the hand-out: later indices may be skipped, earlier never.
  std::vector<std::atomic<int>> runs(1000);
  std::atomic<bool> stop{false};
  for_each_index(orvi_test::thread_spawner(), runs.size(), 4, [&](unsigned, size_t i) {
    ++runs[i];
    if (i == 300) stop = true;
  }, &stop);
  for (size_t i = 0; i <= 300; ++i) ASSERT_EQ(runs[i].load(), 1) << i;
  int after = 0;
  for (size_t i = 301; i < runs.size(); ++i) after += runs[i].load();
  EXPECT_LT(after, 699);
}
