#include <gtest/gtest.h>

#include <chrono>

#include "core/jobs/jobs_test_support.h"
#include "core/net/download_progress.h"
#include "support/shown_text.h"

using namespace jobs_test;
using namespace std::chrono_literals;
using launcher_core::net::download_progress_report;
using launcher_core::net::DownloadProgress;

TEST(DownloadProgress, CountersAndFallbacksReachTheJob) {
  Fixture f;
  auto h = f.start("dl");
  f.log->clear();
  DownloadProgress p{1, 10, 100, 1000, 100, 3, 0, 0};
  h.report(download_progress_report(orvi_test::text("下载资源"), p));
  auto s = f.snap(h.id());
  EXPECT_EQ(s.steps.back().label, "下载资源");
  EXPECT_EQ(s.progress.message, "下载资源 1/10");
  EXPECT_EQ(s.progress.total, 1000);
  EXPECT_EQ(s.fallbacks, 3u);

  p.fallbacks = 2;  // within one batch only a higher count counts
  p.reused_bytes = 4096;
  p.reused_files = 2;
  size_t before = f.log->size();
  h.report(download_progress_report(orvi_test::text("下载资源"), p));
  s = f.snap(h.id());
  EXPECT_EQ(s.fallbacks, 3u);
  EXPECT_EQ(s.reused_bytes, 4096);
  EXPECT_EQ(s.reused_files, 2u);
  EXPECT_EQ(f.log->size(), before + 1);  // the reused change goes out at once

  p.fallbacks = 2;  // the next batch adds to the earlier ones
  h.report(download_progress_report(orvi_test::text("下载依赖"), p));
  EXPECT_EQ(f.snap(h.id()).fallbacks, 5u);

  // Speed comes from the network bytes, the eta from the done amount.
  f.clock.advance(500ms);
  DownloadProgress q{2, 10, 600, 1000, 300, 2, 4096, 2};
  h.report(download_progress_report(orvi_test::text("下载依赖"), q));
  s = f.snap(h.id());
  ASSERT_TRUE(s.speed);
  EXPECT_DOUBLE_EQ(*s.speed, 400.0);
  EXPECT_DOUBLE_EQ(*s.eta, 0.4);
}
