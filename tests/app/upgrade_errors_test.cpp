// The version switch's refusals reach the interface as every mapped error does: the variant's text
// as message, the chain as detail, and one "命令失败" line in the log; a cancel has no detail.
#include <gtest/gtest.h>

#include <string>

#include "app/log_capture.h"
#include "app/services/upgrade.h"
#include "core/upgrade/records.h"

namespace {

namespace up = launcher_core::upgrade;

TEST(UpgradeErrors, RefusalsAreMappedWithTheirDetailAndLogged) {
  using K = up::UpgradeError::Kind;
  struct Case {
    K kind;
    std::string code;
  } cases[] = {{K::Linked, "upgrade.linked"},
               {K::Unchanged, "upgrade.unchanged"},
               {K::NotFound, "instance.not_found"},
               {K::NameEmpty, "instance.name_empty"}};
  for (const auto& c : cases) {
    orvi_test::LogCapture logs;
    const up::UpgradeError error = up::UpgradeError::of(c.kind);
    const auto mapped = launcher_app::services::app_error_from_upgrade_error(error);
    EXPECT_EQ(mapped.code, c.code);
    EXPECT_EQ(mapped.message, error.to_string()) << c.code;
    EXPECT_EQ(mapped.detail, error.to_string()) << c.code;
    int logged = 0;
    for (const auto& r : logs.records()) logged += r.message == "命令失败" && r.field("code") == c.code;
    EXPECT_EQ(logged, 1) << c.code;
  }
  orvi_test::LogCapture logs;
  const auto cancelled = launcher_app::services::app_error_from_upgrade_error(up::UpgradeError::of(K::Cancelled));
  EXPECT_EQ(cancelled.code, "upgrade.cancelled");
  EXPECT_EQ(cancelled.message, "已取消");
  EXPECT_FALSE(cancelled.detail);
  EXPECT_TRUE(logs.records().empty());
}

}  // namespace
