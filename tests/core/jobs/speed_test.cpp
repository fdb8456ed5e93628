#include <gtest/gtest.h>

#include "core/jobs/speed.h"

using namespace launcher_core::jobs;
using namespace std::chrono;

namespace {
steady_clock::time_point at(int ms) { return steady_clock::time_point(milliseconds(ms)); }
}  // namespace

TEST(SpeedEstimator, WindowRules) {
  struct Sample {
    int at_ms;
    double amount;
    std::optional<double> speed;
  };
  struct Case {
    const char* name;
    std::vector<Sample> samples;
  };
  const std::vector<Case> cases = {
      {"first sample gives nothing", {{0, 10, std::nullopt}}},
      {"too young until 0.3 s",
       {{0, 0, std::nullopt}, {200, 100, std::nullopt}, {300, 300, 1000.0}}},
      {"constant amount gives no rate", {{0, 50, std::nullopt}, {1000, 50, std::nullopt}}},
      {"a drop starts over",
       {{0, 0, std::nullopt}, {1000, 1000, 1000.0}, {1100, 500, std::nullopt},
        {1500, 900, 1000.0}}},
      {"samples older than 5 s leave the window",
       {{0, 0, std::nullopt}, {1000, 0, std::nullopt}, {6000, 5000, 1000.0},
        {7000, 10000, 5000.0}}},
      {"a sample exactly 5 s old stays",
       {{0, 0, std::nullopt}, {1000, 1000, 1000.0}, {5000, 2000, 400.0}}},
  };
  for (const auto& c : cases) {
    RateWindow w;
    for (const auto& s : c.samples) {
      auto r = push_speed_sample(w, at(s.at_ms), s.amount, false, 0);
      ASSERT_EQ(r.speed.has_value(), s.speed.has_value()) << c.name << " at " << s.at_ms;
      if (s.speed) {
        EXPECT_DOUBLE_EQ(*r.speed, *s.speed) << c.name << " at " << s.at_ms;
      }
      EXPECT_FALSE(r.eta) << c.name;
    }
  }
}

TEST(SpeedEstimator, KeepsAtLeastTwoSamplesAndGivesEta) {
  RateWindow w;
  push_speed_sample(w, at(0), 0, true, 100);
  auto r = push_speed_sample(w, at(10000), 100, true, 50);  // 10 s apart: both stay
  EXPECT_EQ(w.size(), 2u);
  ASSERT_TRUE(r.speed);
  EXPECT_DOUBLE_EQ(*r.speed, 10.0);
  EXPECT_DOUBLE_EQ(*r.eta, 5.0);
  r = push_speed_sample(w, at(11000), 200, true, -20);  // done beyond total: eta 0
  EXPECT_DOUBLE_EQ(*r.eta, 0.0);
  EXPECT_EQ(w.size(), 2u);
}
