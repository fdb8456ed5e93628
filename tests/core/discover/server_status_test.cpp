// The server answers of the discover page: one entry per address without case or spaces, served
// for 30 seconds (offline ones too), a fresh call that stores what it got, the purge of a large
// map, and at most eight queries at once.
#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "core/discover/server_status.h"

using namespace launcher_core;
using namespace launcher_core::discover;
using net::status::OfflineReason;
using net::status::OnlineStatus;

namespace {

ServerStatus online_with(uint32_t players) {
  OnlineStatus o;
  o.players_online = players;
  return ServerStatus{o, OfflineReason::BadReply};
}

}  // namespace

TEST(ServerStatusCache, ServesAnswersForThirtySeconds) {
  ManualClock clock;
  ServerStatusCache cache(clock);
  std::vector<std::string> asked;
  uint32_t players = 0;
  auto query = [&](const std::string& a) {
    asked.push_back(a);
    return a.starts_with("down") ? ServerStatus::offline(OfflineReason::Refused) : online_with(++players);
  };

  EXPECT_EQ(cache.status("  Play.Example.NET:25565 ", false, query), online_with(1));
  EXPECT_EQ(cache.status("play.example.net:25565", false, query), online_with(1));
  EXPECT_EQ(cache.status("down.example", false, query), ServerStatus::offline(OfflineReason::Refused));
  clock.advance(std::chrono::milliseconds(29'999));
  EXPECT_EQ(cache.status("DOWN.example", false, query), ServerStatus::offline(OfflineReason::Refused));
  EXPECT_EQ(asked, (std::vector<std::string>{"play.example.net:25565", "down.example"}));

  // A fresh call queries and stores; the next plain call sees that answer.
  EXPECT_EQ(cache.status("play.example.net:25565", true, query), online_with(2));
  clock.advance(std::chrono::milliseconds(1));  // the first answer of down.example is 30 s old now
  EXPECT_EQ(cache.status("play.example.net:25565", false, query), online_with(2));
  cache.status("down.example", false, query);
  EXPECT_EQ(asked.size(), 4u);

  // Stale entries stay until a store finds 257 or more.
  clock.advance(std::chrono::seconds(30));
  for (int i = 0; i < 255; ++i) cache.status("s" + std::to_string(i), false, query);
  EXPECT_EQ(cache.size(), 257u);
  EXPECT_FALSE(cache.cached("down.example"));
  cache.status("one.more", false, query);
  EXPECT_EQ(cache.size(), 256u);  // the two stale ones went, the new one came
}

TEST(ServerStatusCache, AtMostEightQueriesAtOnce) {
  ServerStatusCache cache;
  std::mutex mu;  // guards: running, most, entered, open
  std::condition_variable changed;
  int running = 0, most = 0, entered = 0;
  bool open = false;
  auto query = [&](const std::string&) {
    std::unique_lock lock(mu);
    ++entered;
    most = std::max(most, ++running);
    changed.notify_all();
    changed.wait(lock, [&] { return open; });
    --running;
    return online_with(1);
  };
  std::vector<std::thread> callers;
  for (int i = 0; i < 9; ++i) callers.emplace_back([&, i] { cache.status("s" + std::to_string(i), false, query); });
  {
    std::unique_lock lock(mu);
    changed.wait(lock, [&] { return entered == 8; });
    open = true;
    changed.notify_all();
    changed.wait(lock, [&] { return entered == 9; });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(most, 8);
}
