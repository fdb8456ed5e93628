/*
 * Exercises the change history of a game directory on temporary directories: what the reader
 * accepts, what it drops with a warning, and how appending, trimming and viewing order the
 * entries. Each reading case writes a file, installs a log sink that collects warnings, reads,
 * then compares both the entry count and the warning. The append test feeds each returned list
 * back through the file, so the next append starts from what was written.
 */
#include "core/content/history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "base/log.h"
#include "support/temp_dir.h"

namespace content = launcher_core::content;
using orvi_test::TempDir;
using orvi_test::write_file;

namespace {

// The warnings of the content library while it lives.
class HistoryWarnings {
 public:
  // The sink captures this, so the object must stay at one address while installed; the sink it
  // replaces is kept for the destructor.
  HistoryWarnings() {
    previous_ = launcher_core::log::set_sink([this](launcher_core::log::Level, std::string_view target,
                                                    std::string_view message, const auto&) {
      if (target != "launcher_core::content") return;
      std::lock_guard lock(mutex_);
      messages_.emplace_back(message);
    });
  }
  // Putting the old sink back here, before the members are destroyed, keeps later log calls from
  // reaching a dead mutex and vector.
  ~HistoryWarnings() { launcher_core::log::set_sink(previous_); }
  std::vector<std::string> messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  launcher_core::log::Sink previous_;
  std::mutex mutex_;  // guards: messages_
  std::vector<std::string> messages_;
};

}  // namespace

TEST(ContentHistory, ReadingIsLenientOnlyWhereItMayBe) {
  struct Case {
    std::string name;
    std::optional<std::string> file;  // none: no history.json
    size_t entries;
    bool warned;
  };
  const Case cases[] = {
      {"no file", std::nullopt, 0, false},
      {"an entry without rolledBack",
       R"([{"id":"a","at":1.0,"action":"install","summary":"s","changes":[]}])", 0, true},
      {"an unknown action", R"([{"id":"a","at":1,"action":"move","summary":"s","changes":[],"rolledBack":false}])", 0,
       true},
      {"a key given twice",
       R"([{"id":"a","id":"b","at":1,"action":"install","summary":"s","changes":[],"rolledBack":false}])", 0, true},
      {"not JSON", "[", 0, true},
      {"integer time, unknown keys, missing removed and record, array forms",
       R"([{"id":"a","at":5,"action":"remove","summary":"s","extra":1,"changes":[
            {"kind":"mod","added":{"fileName":"x.jar","sha1":"ab","disabled":false,"enabled":true}},
            ["shader",["y.zip","cd",false,true,null],null]],"rolledBack":false},
           ["b",6.5,"restore","t",[],true]])",
       2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.file) write_file(content::history_path(dir.path()), *c.file);
    // Installed after the file is written and before the read, so the messages belong to this case
    // alone.
    HistoryWarnings warnings;
    const auto list = content::read_history(dir.path());
    EXPECT_EQ(list.size(), c.entries);
    const auto messages = warnings.messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "改动历史读不了，按空处理") > 0, c.warned);
    if (c.entries == 2) {
      EXPECT_EQ(list[0].at, 5.0);
      ASSERT_EQ(list[0].changes.size(), 2u);
      EXPECT_FALSE(list[0].changes[0].removed);
      EXPECT_FALSE(list[0].changes[0].added->record);
      // In the array form of a change the slot after the kind is the removed file and the last is
      // the added one: y.zip lands in removed, null in added.
      EXPECT_EQ(list[0].changes[1].removed->file_name, "y.zip");
      EXPECT_TRUE(list[1].rolled_back);
    }
  }
}

TEST(ContentHistory, TheNewestHundredNewestFirst) {
  TempDir dir;
  launcher_core::ManualClock clock(1000);
  std::vector<content::HistoryEntry> list;
  for (int i = 0; i < 101; ++i) {
    // The number of changes cycles 0, 1, 2, so entry 100 has one (100 % 3) and entry 99 has none;
    // the view counts below rely on this.
    std::vector<content::Change> changes(static_cast<size_t>(i % 3));
    list = content::append_history_entry(dir.path(), content::HistoryAction::Install, "改 " + std::to_string(i),
                                         std::move(changes), clock);
    // Every entry at the same time: the order is the file's.
    write_file(content::history_path(dir.path()), launcher_core::json::to_json_pretty(list) + "\n");
  }
  // 101 appends against a limit of 100 drop the oldest, "改 0", leaving "改 1" in front.
  ASSERT_EQ(list.size(), content::kHistoryLimit);
  EXPECT_EQ(list.front().summary, "改 1");
  EXPECT_EQ(list.back().summary, "改 100");
  EXPECT_EQ(list.back().id.size(), 32u);
  EXPECT_NE(list.back().id, list.front().id);
  EXPECT_EQ(list.back().at, 1000.0);

  const auto views = content::history_view_list(dir.path());
  ASSERT_EQ(views.size(), 100u);
  EXPECT_EQ(views[0].summary, "改 100");
  EXPECT_EQ(views[0].count, 1u);
  EXPECT_EQ(views[1].summary, "改 99");
  EXPECT_EQ(views[1].count, 0u);
  EXPECT_EQ(content::find_history_entry(list, list[3].id), std::optional<size_t>(3));
  // The changed first character keeps the length at 32, so the miss comes from comparing the text.
  EXPECT_EQ(content::find_history_entry(list, "X" + list[3].id.substr(1)), std::nullopt);
}
