// The crash hook: a terminate and a fatal signal leave "启动器发生崩溃" on standard error and an
// ERROR record in the day's log, and the process still ends as it would have.
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "app/logging.h"
#include "support/temp_dir.h"

namespace stdfs = std::filesystem;

namespace {

std::string read_logs(const stdfs::path& dir) {
  std::string all;
  for (const auto& e : stdfs::directory_iterator(dir)) all += orvi_test::read_file(e.path());
  return all;
}

void start_logging(const stdfs::path& dir) {
  ::unsetenv(launcher_app::kLogFilterEnv);
  static auto guard = launcher_app::init_logging(dir);  // lives until the process dies
  if (!guard) std::abort();
}

}  // namespace

TEST(CrashHookDeathTest, TerminateIsRecordedWithItsMessage) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child writes into this test's folder
  orvi_test::TempDir tmp;
  EXPECT_DEATH(
      {
        start_logging(tmp / "logs");
        try {
          throw std::runtime_error("boom\nsecond line");
        } catch (...) {
          std::terminate();
        }
      },
      "启动器发生崩溃");
  const std::string log = read_logs(tmp / "logs");
  EXPECT_NE(log.find(" ERROR launcher_app_lib::logging: 启动器发生崩溃 panic=terminate called after throwing "
                     "std::runtime_error:\n    boom\n    second line\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("fatal signal"), std::string::npos) << "the abort after a terminate is not reported twice";
}

TEST(CrashHookDeathTest, FatalSignalIsRecordedAndRaisedAgain) {
  GTEST_FLAG_SET(death_test_style, "fast");
  orvi_test::TempDir tmp;
  EXPECT_EXIT(
      {
        start_logging(tmp / "logs");
        ::raise(SIGSEGV);
      },
      testing::KilledBySignal(SIGSEGV), "启动器发生崩溃：fatal signal SIGSEGV");
  const std::string log = read_logs(tmp / "logs");
  EXPECT_NE(log.find(" ERROR launcher_app_lib::logging: 启动器发生崩溃 panic=fatal signal SIGSEGV (11)\n"),
            std::string::npos)
      << log;
}
