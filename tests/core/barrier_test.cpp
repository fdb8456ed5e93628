// The exception barrier: values pass through, anything thrown becomes a fault with a fresh
// reference, and the log line carries the same reference and the redacted text.
#include "core/barrier.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "app/log_capture.h"

namespace barrier = launcher_core::barrier;

namespace {

bool is_reference(const std::string& text) {
  if (text.size() != 8) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

TEST(Barrier, PassesValuesThroughAndLogsNothing) {
  orvi_test::LogCapture log;
  auto value = barrier::guard("t", "p", [] { return 42; });
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(*value, 42);
  int ran = 0;
  auto done = barrier::guard("t", "p", [&] { ++ran; });
  EXPECT_TRUE(done.ok());
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(log.records().empty());
}

TEST(Barrier, TurnsWhatIsThrownIntoALoggedRedactedFault) {
  struct Case {
    const char* name;
    std::function<int()> body;
    std::string what;
  };
  const Case cases[] = {
      {"standard exception", [] () -> int { throw std::runtime_error("refresh failed code=abc123"); },
       "refresh failed code=<redacted>"},
      {"logic error", [] () -> int { throw std::out_of_range("vector::at"); }, "vector::at"},
      {"not an exception class", [] () -> int { throw 7; }, "未知异常"},
  };
  for (const auto& c : cases) {
    orvi_test::LogCapture log;
    auto got = barrier::guard("launcher_app_lib::dispatch", "java_list", c.body);
    ASSERT_FALSE(got.ok()) << c.name;
    EXPECT_EQ(got.error().what, c.what) << c.name;
    EXPECT_TRUE(is_reference(got.error().reference)) << c.name << ": " << got.error().reference;
    auto records = log.records();
    ASSERT_EQ(records.size(), 1u) << c.name;
    EXPECT_EQ(records[0].level, launcher_core::log::Level::Error);
    EXPECT_EQ(records[0].target, "launcher_app_lib::dispatch");
    EXPECT_EQ(records[0].message, "操作异常结束");
    EXPECT_EQ(records[0].field("place"), "java_list");
    EXPECT_EQ(records[0].field("reference"), got.error().reference);
    EXPECT_EQ(records[0].field("error"), c.what) << c.name;
  }
}

TEST(Barrier, EveryFaultGetsItsOwnReference) {
  orvi_test::LogCapture log;
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    auto got = barrier::guard("t", "p", [] () -> int { throw std::runtime_error("x"); });
    ASSERT_FALSE(got.ok());
    seen.insert(got.error().reference);
  }
  EXPECT_EQ(seen.size(), 50u);
}
