// Network changes: a changed system proxy counts only while the launcher follows it, a jump
// between the wall clock and the monotonic clock counts always, and each change is reported once.
#include "core/net/network_change.h"

#include <gtest/gtest.h>

using namespace launcher_core;
using namespace launcher_core::net;

TEST(NetworkChange, ProxyChangesAndClockJumps) {
  ManualClock clock;
  ProxyWatch watch(SystemProxy{}, clock);
  SystemProxy current;
  auto read = [&] { return current; };

  EXPECT_FALSE(poll_network_change(watch, ProxyMode::System, clock, read));
  current.enabled = true;
  current.all = "http://127.0.0.1:7890";
  EXPECT_FALSE(poll_network_change(watch, ProxyMode::Direct, clock, read));  // stored, not reported
  EXPECT_EQ(watch.current(), current);
  EXPECT_EQ(watch.epoch(), 1u);

  current.enabled = false;
  auto change = poll_network_change(watch, ProxyMode::System, clock, read);
  ASSERT_TRUE(change);
  EXPECT_EQ(change->epoch, 2u);
  EXPECT_FALSE(change->clock_jump);
  EXPECT_FALSE(poll_network_change(watch, ProxyMode::System, clock, read));  // once

  clock.set_unix_ms(clock.now_unix_ms() + 30000);  // slept 30 s: the wall clock moved alone
  change = poll_network_change(watch, ProxyMode::Direct, clock, read);
  ASSERT_TRUE(change);
  EXPECT_TRUE(change->clock_jump);
  clock.set_unix_ms(clock.now_unix_ms() + 10000);  // an adjustment of 10 s is no jump
  EXPECT_FALSE(poll_network_change(watch, ProxyMode::Direct, clock, read));
}
