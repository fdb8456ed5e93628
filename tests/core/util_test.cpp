/*
 * Checks the small base types by their visible results: the shape and uniqueness of random UUIDs,
 * errors passed up through nested Results, a clock moved by hand, and the fixed values of the host
 * profiles.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/clock.h"
#include "base/host_profile.h"
#include "base/result.h"
#include "base/uuid.h"

using namespace launcher_core;

TEST(Uuid, FormsAndVersionBits) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    auto b = uuid::random_v4();
    auto simple = uuid::to_simple(b);
    auto hyph = uuid::to_hyphenated(b);
    ASSERT_EQ(simple.size(), 32u);
    ASSERT_EQ(hyph.size(), 36u);
    EXPECT_EQ(simple[12], '4');                                   // version 4
    // This digit holds the top bits of byte 8, which are fixed at binary 10, so just 8, 9, a and b
    // can occur.
    EXPECT_NE(std::string("89ab").find(simple[16]), std::string::npos);  // RFC 4122 variant
    std::string stripped;
    for (char c : hyph) if (c != '-') stripped += c;
    EXPECT_EQ(stripped, simple);
    EXPECT_TRUE(uuid::is_uuid_text(simple));
    EXPECT_TRUE(uuid::is_uuid_text(hyph));
    seen.insert(simple);
  }
  EXPECT_EQ(seen.size(), 200u);
  EXPECT_FALSE(uuid::is_uuid_text("not-a-uuid"));
  // The length is right but g is no hex digit, so length alone must not pass.
  EXPECT_FALSE(uuid::is_uuid_text(std::string(32, 'g')));
}

TEST(Result, ValueErrorAndPropagation) {
  auto half = [](int x) -> Result<int, std::string> {
    if (x % 2) return err(std::string("odd"));
    return x / 2;
  };
  // ORVI_TRY hands an error straight back and otherwise binds the value: 8 gives 4, then 2; 6
  // gives 3, which fails in the second call; 5 fails in the first.
  auto quarter = [&](int x) -> Result<int, std::string> {
    ORVI_TRY(h, half(x));
    return half(h);
  };
  EXPECT_EQ(*quarter(8), 2);
  EXPECT_EQ(quarter(6).error(), "odd");
  EXPECT_EQ(quarter(5).error(), "odd");
  Status<int> st = ok_unit();
  EXPECT_TRUE(st.ok());
}

TEST(ManualClock, MovesOnlyWhenTold) {
  ManualClock c(1000);
  auto s0 = c.now_steady();
  EXPECT_EQ(c.now_unix_ms(), 1000u);
  c.advance(std::chrono::milliseconds(250));
  EXPECT_EQ(c.now_unix_ms(), 1250u);
  EXPECT_EQ(c.now_steady() - s0, std::chrono::milliseconds(250));
  // The bound lies in September 2020, so a clock that returned seconds would fail.
  EXPECT_GT(system_clock().now_unix_ms(), 1'600'000'000'000u);
}

TEST(HostProfile, WindowsAndLinuxValues) {
  auto w = HostProfile::windows();
  EXPECT_EQ(w.os_name, "windows");
  EXPECT_EQ(w.os_version, "10.0");
  EXPECT_EQ(w.natives_folder, "natives-windows-x86_64");
  EXPECT_EQ(w.runtime_key, "windows-x64");
  EXPECT_EQ(w.java_executable, "bin\\java.exe");
  EXPECT_EQ(w.path_list_separator, ';');
  auto l = HostProfile::linux();
  EXPECT_EQ(l.os_name, "linux");
  EXPECT_FALSE(l.os_version.empty());
  EXPECT_EQ(l.natives_folder, "natives-linux-x86_64");
  EXPECT_EQ(l.runtime_key, "linux");
  EXPECT_EQ(l.java_executable, "bin/java");
  EXPECT_EQ(l.path_list_separator, ':');
  // Holds when the tests run on Linux.
  EXPECT_EQ(HostProfile::host().os_name, "linux");
}
