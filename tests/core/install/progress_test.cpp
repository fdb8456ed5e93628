/*
 * Checks that install progress reports show up as labelled steps of a job, with counts in the
 * message and totals in the snapshot.
 */
#include <gtest/gtest.h>

#include "core/install/progress.h"
#include "core/jobs/jobs_test_support.h"

using namespace jobs_test;
using launcher_core::install::install_progress_report;
using launcher_core::install::InstallProgress;

TEST(InstallProgress, PhasesAsStepsOfTheJob) {
  Fixture f;
  auto h = f.start("install");
  using Kind = InstallProgress::Kind;
  const std::pair<Kind, const char*> downloads[] = {{Kind::GameFiles, "下载原版客户端"},
                                                    {Kind::LoaderInstaller, "下载加载器安装器"},
                                                    {Kind::LoaderLibraries, "下载加载器依赖"}};
  for (auto [kind, label] : downloads) {
    f.clock.advance(std::chrono::seconds(1));
    // The counts 1 and 4 become "1/4" in the message, and 40 is the total of the progress bar.
    h.report(install_progress_report({kind, {1, 4, 10, 40, 10, 0, 0, 0}, 0, 0, ""}));
    auto s = f.snap(h.id());
    EXPECT_EQ(s.steps.back().label, label);
    EXPECT_EQ(s.progress.message, std::string(label) + " 1/4");
    EXPECT_EQ(s.progress.total, 40);
  }

  // Emptied so that the size check below counts this one report. The clock is not moved before it
  // either.
  f.log->clear();
  h.report(install_progress_report({Kind::Processors, {}, 3, 12, "patch"}));
  auto s = f.snap(h.id());
  EXPECT_EQ(s.steps.back().label, "安装加载器 3/12：patch");
  EXPECT_EQ(s.progress.message, "安装加载器 3/12：patch");
  EXPECT_EQ(f.log->size(), 1u);  // sent at once
}
