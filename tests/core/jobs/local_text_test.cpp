// A job's title, steps and progress line travel with their wording for the interface beside
// their words; the history keeps the wording, and entries written before it read as words only.
// Texts joined from parts carry each part's wording.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/jobs/receipts.h"
#include "core/net/download_progress.h"
#include "core/upgrade/records.h"
#include "jobs_test_support.h"
#include "support/english_text.h"
#include "support/shown_text.h"

using namespace jobs_test;

TEST(JobWording, TravelsWithTitleStepsAndMessageAndGoesWithNewWords) {
  Fixture f;
  const auto title = launcher_core::shown_text("新建实例 Pack", "jobText.title.createInstance", {{"name", "Pack"}});
  auto started = f.center->start_job("instance-create:Pack", title, ProgressUnit::Bytes, {});
  ASSERT_TRUE(started);
  auto h = std::move(started).value();
  EXPECT_EQ(f.log->last().title, "新建实例 Pack");
  EXPECT_EQ(f.log->last().title_text, title.text);

  // A download batch with its wording: the step and the "n/m" line both carry it.
  launcher_core::net::DownloadProgress p;
  p.files_done = 2;
  p.files_total = 5;
  p.bytes_done = 10;
  p.bytes_total = 50;
  h.report(launcher_core::net::download_progress_report(
      launcher_core::shown_text("下载原版客户端", "jobText.step.clientDownload"), p));
  auto s = f.snap(h.id());
  ASSERT_EQ(s.steps.size(), 1u);
  EXPECT_EQ(s.steps[0].label, "下载原版客户端");
  EXPECT_EQ(s.steps[0].text, launcher_core::local_text("jobText.step.clientDownload"));
  EXPECT_EQ(s.progress.message, "下载原版客户端 2/5");
  EXPECT_EQ(s.progress.message_text,
            launcher_core::local_text("jobText.message.batch", {{"stepKey", "jobText.step.clientDownload"}, {"done", "2"}, {"total", "5"}}));

  // New words replace the old wording too, so a stale key never shows.
  f.clock.advance(std::chrono::seconds(1));
  h.set_progress(20, 50, orvi_test::text("别的话"));
  s = f.snap(h.id());
  EXPECT_EQ(s.progress.message, "别的话");
  EXPECT_EQ(s.progress.message_text, orvi_test::text("别的话").text);

  // The snapshot's JSON carries the wording, and a stored entry without it still reads.
  const auto json = launcher_core::json::to_value(s);
  EXPECT_EQ(json["titleText"]["key"], "jobText.title.createInstance");
  EXPECT_EQ(json["steps"][0]["text"]["key"], "jobText.step.clientDownload");
  auto old = json;
  old.erase("titleText");
  old["steps"][0].erase("text");
  old["progress"].erase("messageText");
  auto read = launcher_core::json::from_value<JobSnapshot>(old);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->title, s.title);
  EXPECT_FALSE(read->title_text);
  EXPECT_FALSE(read->steps[0].text);
}

TEST(JobWording, RefetchTitleKeepsTheFirstJobsWording) {
  struct Case {
    const char* what;
    std::optional<launcher_core::LocalText> old_text;
    launcher_core::LocalText expected;
  };
  const launcher_core::LocalText repair = launcher_core::local_text("jobText.title.repair", {{"name", "Pack"}});
  const Case cases[] = {
      {"a worded title", repair,
       launcher_core::local_text("jobText.title.refetch", {{"name", "Pack"}, {"titleKey", "jobText.title.repair"}, {"count", "3"}})},
      {"a retry of a retry",
       launcher_core::local_text("jobText.title.refetch", {{"name", "Pack"}, {"titleKey", "jobText.title.repair"}, {"count", "7"}}),
       launcher_core::local_text("jobText.title.refetch", {{"name", "Pack"}, {"titleKey", "jobText.title.repair"}, {"count", "3"}})},
      {"words only", std::nullopt, launcher_core::local_text("jobText.title.refetch", {{"title", "任务"}, {"count", "3"}})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refetch_title_text(3, refetch_title(7, "任务"), c.old_text), c.expected) << c.what;
  }
}

TEST(JobWording, JoinedTextsKeepTheWordsAndWordEachPart) {
  using launcher_core::JoinStyle;
  using launcher_core::shown_text;
  const auto added = shown_text("新增 3", "jobText.part.added", {{"added", "3"}});
  const auto kept = shown_text("保留修改 1", "jobText.part.kept", {{"kept", "1"}});
  struct Case {
    const char* what;
    std::vector<launcher_core::ShownText> parts;
    JoinStyle style;
    std::string words;
    std::string key;
  };
  const Case cases[] = {
      {"none", {}, JoinStyle::Dots, "", "jobText.join.0"},
      {"one", {added}, JoinStyle::Dots, "新增 3", "jobText.join.1"},
      {"two with dots", {added, kept}, JoinStyle::Dots, "新增 3 · 保留修改 1", "jobText.join.2"},
      {"two as a list", {added, kept}, JoinStyle::List, "新增 3；保留修改 1", "jobText.list.2"},
  };
  for (const auto& c : cases) {
    const auto joined = launcher_core::joined_text(c.parts, c.style);
    EXPECT_EQ(joined.words, c.words) << c.what;
    EXPECT_EQ(joined.text.key, c.key) << c.what;
  }
  const auto both = launcher_core::joined_text({added, kept});
  EXPECT_EQ(both.text.args, (std::map<std::string, std::string>{{"a", "新增 3"},
                                                                 {"aKey", "jobText.part.added"},
                                                                 {"added", "3"},
                                                                 {"b", "保留修改 1"},
                                                                 {"bKey", "jobText.part.kept"},
                                                                 {"kept", "1"}}));
  // More parts than the catalogue has slots for: the first ones are kept.
  const std::vector<launcher_core::ShownText> many(launcher_core::kMaxJoinedParts + 2, added);
  EXPECT_EQ(launcher_core::joined_text(many).text.key, "jobText.join." + std::to_string(launcher_core::kMaxJoinedParts));
}

// Names go as a list: the Chinese words join them with "、", the English wording with ", ", also
// inside a joined text and after a trip through the saved history; a row saved with the names
// joined in one value still reads.
TEST(JobWording, ListsOfNamesAreJoinedByTheLanguageThatShowsThem) {
  launcher_core::upgrade::UpgradeOutcome upgraded;
  upgraded.upgraded_mods = 2;
  upgraded.left_out = {"Alpha", "Beta"};
  const struct {
    const char* what;
    launcher_core::ShownText text;
    std::string words;
    std::string english;
  } cases[] = {
      {"a notice", launcher_core::listed_text("复制时这些存档正被别的启动器的游戏使用，可能不完整：", "jobText.notice.worldsInUse", "names", {"W1", "W2"}),
       "复制时这些存档正被别的启动器的游戏使用，可能不完整：W1、W2",
       "These worlds were in use by the other launcher's game during the copy and may be incomplete: W1, W2"},
      {"a part of a joined text", launcher_core::upgrade::upgrade_summary(upgraded),
       "升级 2 个模组 · 没有升级检查后被移除或改动的 Alpha、Beta",
       "not upgraded, removed or changed since the check: Alpha, Beta"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.text.words, c.words);
    const auto saved = launcher_core::json::from_value<launcher_core::LocalText>(launcher_core::json::to_value(c.text.text));
    ASSERT_TRUE(saved);
    const std::string english = orvi_test::english_text(*saved, c.text.words);
    EXPECT_NE(english.find(c.english), std::string::npos) << english;
    EXPECT_FALSE(orvi_test::has_chinese(english)) << english;
  }
  auto old = launcher_core::json::to_value(cases[0].text.text);
  old.erase("lists");
  const auto read = launcher_core::json::from_value<launcher_core::LocalText>(old);
  ASSERT_TRUE(read);
  EXPECT_NE(orvi_test::english_text(*read).find(": W1、W2"), std::string::npos);
}
