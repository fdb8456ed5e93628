// How a game session opens and finishes its launch record: the slot, the saved record and the
// event "launch-record-saved", once per run.
#include <gtest/gtest.h>

#include "app/events.h"
#include "app/log_capture.h"
#include "app/recording_sink.h"
#include "app/services/records.h"
#include "support/temp_dir.h"

namespace {

namespace record = launcher_core::launch::record;
using launcher_core::launch::log::LogLevel;

TEST(RecordsService, OpenFeedFinishOnceWithTheEvent) {
  orvi_test::TempDir game;
  launcher_app::AppState state;
  auto registry = std::make_shared<launcher_app::events::EventRegistry>(launcher_app::events::EventRegistry::standard());
  auto sink = std::make_shared<orvi_test::RecordingSink>();
  state.events = std::make_shared<launcher_app::events::EventEmitter>(registry, sink);

  record::RecorderSlot slot;
  auto rec = record::new_launch_record(1700000000000, "1.20.1", std::nullopt, std::nullopt, {});
  const std::string id = rec.id;
  orvi_test::LogCapture logs;
  ASSERT_TRUE(launcher_app::services::open_launch_record("pack", game.path(), rec, slot));
  EXPECT_EQ(slot.record_id(), id);
  EXPECT_TRUE(slot.with([](record::LaunchRecorder& r) { r.record_log_lines({{LogLevel::Info, "main", "hi"}}); }));

  record::RecordEnding ending;
  ending.outcome = record::LaunchOutcome::Failed;
  ending.error = "启动失败";
  EXPECT_EQ(launcher_app::services::finish_launch_record(state, "pack", slot, ending), id);
  EXPECT_FALSE(launcher_app::services::finish_launch_record(state, "pack", slot, ending));
  EXPECT_FALSE(slot.with([](record::LaunchRecorder&) {}));
  ASSERT_EQ(sink->events().size(), 1u);
  EXPECT_EQ(sink->events()[0].first, "launch-record-saved");
  EXPECT_EQ(sink->events()[0].second, R"({"instanceId":"pack","recordId":")" + id + R"("})");

  auto listed = record::list_launch_records(game.path(), std::nullopt);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].outcome, record::LaunchOutcome::Failed);
  EXPECT_EQ(listed[0].error, "启动失败");
  EXPECT_EQ(listed[0].log_lines, 1u);

  // A game directory where the record folder cannot be made: the launch goes on without one.
  orvi_test::write_file(game / "blocked/Orvi", "a file in the way");
  EXPECT_FALSE(launcher_app::services::open_launch_record("pack", game / "blocked", rec, slot));
  bool warned = false;
  for (const auto& r : logs.records()) warned |= r.message == "开不了启动记录，这一次不记";
  EXPECT_TRUE(warned);
}

}  // namespace
